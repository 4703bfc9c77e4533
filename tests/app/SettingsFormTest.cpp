/*
 * Checks the settings a web form may change: first each value on its own, then a whole form
 * applied to the stored values. Applying yields a complete new set in a separate map, and a form
 * with a fault in it leaves that map as it was. Secrets follow rules of their own, since an empty
 * secret field means no change and not removal.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/SettingsForm.h"

using Values = std::map<std::string, std::string>;

TEST(SettingsForm, EachValueIsCheckedAloneWithoutEchoingIt) {
    struct Case {
        const char* name;
        std::string value;
        bool ok;
    };
    // Several rows sit on either side of a limit: 86400 passes and 86401 does not, and a
    // passphrase may have 255 bytes but not 256. A line break is refused even in a passphrase, and
    // a name that is not one of these settings is refused whatever its value.
    const Case cases[] = {
        {"VQIP_CONNECT_TIMEOUT", "300", true},
        {"VQIP_CONNECT_TIMEOUT", "0", true},
        {"VQIP_CONNECT_TIMEOUT", "soon", false},
        {"VQIP_CONNECT_TIMEOUT", "-5", false},
        {"VQIP_CONNECT_TIMEOUT", "99999999999", false},
        {"VQIP_PRINTER_TIMEOUT", "86400", true},
        {"VQIP_PRINTER_TIMEOUT", "86401", false},
        {"VQIP_FINISH_TIMEOUT", "3601", false},
        {"VQIP_FOLLOW", "off", true},
        {"VQIP_FOLLOW", "ON", true},
        {"VQIP_FOLLOW", "maybe", false},
        {"VQIP_SEND_DOCUMENTS_UNCHANGED", "yes", false},
        {"VQIP_SNMP_VERSION", "3", true},
        {"VQIP_SNMP_VERSION", "2c", false},
        {"VQIP_SNMP_AUTH", "SHA-256", true},
        {"VQIP_SNMP_AUTH", "sha", false},
        {"VQIP_SNMP_PRIV", "DES", false},
        {"VQIP_SNMP_USER", "lab", true},
        {"VQIP_SNMP_AUTH_PASSPHRASE", "secret\nVQIP_FOLLOW=off", false},
        {"VQIP_SNMP_PRIV_PASSPHRASE", std::string(256, 'p'), false},
        {"VQIP_SNMP_PRIV_PASSPHRASE", std::string(255, 'p'), true},
        {"VQIP_SNMP_COMMUNITY", "", false},
        {"CUPS_CACHEDIR", "/tmp", false},
    };
    for (const Case& c : cases) {
        const auto status = SettingsForm::checkValue(c.name, c.value);
        EXPECT_EQ(status.ok(), c.ok) << c.name << "=" << c.value;
        if (!status.ok()) {
            EXPECT_NE(status.sentence().find(c.name), std::string::npos) << status.sentence();
            // A short value such as -5 or DES could occur in the message for another reason, and
            // an empty one is found in any text, so only longer values are looked for.
            if (c.value.size() > 3) {
                EXPECT_EQ(status.sentence().find(c.value), std::string::npos) << status.sentence();
            }
        }
    }
}

TEST(SettingsForm, AFormChangesWhatItGivesAndSecretsOnlyByValueOrClear) {
    const Values own = {{"VQIP_SNMP_VERSION", "3"},
                        {"VQIP_SNMP_USER", "lab"},
                        {"VQIP_SNMP_AUTH_PASSPHRASE", "stored-auth"},
                        {"VQIP_SNMP_PRIV_PASSPHRASE", "stored-priv"},
                        {"VQIP_CONNECT_TIMEOUT", "30"}};
    struct Case {
        const char* what;
        Values form;
        Values expected;
    };
    // Each expected map is the full result, not the difference. In the second row
    // VQIP_CONNECT_TIMEOUT is missing from it because going back to the default means storing
    // nothing.
    const Case cases[] = {
        {"an empty secret field keeps the stored one; unknown fields are ignored",
         {{"VQIP_SNMP_AUTH_PASSPHRASE", ""}, {"session", "x"}, {"action", "save"}},
         own},
        {"a field left out keeps its value; an empty one goes back to the default",
         {{"VQIP_CONNECT_TIMEOUT", ""}, {"VQIP_FOLLOW", "off"}},
         {{"VQIP_SNMP_VERSION", "3"},
          {"VQIP_SNMP_USER", "lab"},
          {"VQIP_SNMP_AUTH_PASSPHRASE", "stored-auth"},
          {"VQIP_SNMP_PRIV_PASSPHRASE", "stored-priv"},
          {"VQIP_FOLLOW", "off"}}},
        {"a new secret replaces, clear removes",
         {{"VQIP_SNMP_AUTH_PASSPHRASE", "new-auth-pass"}, {"VQIP_SNMP_PRIV_PASSPHRASE_CLEAR", "1"}},
         {{"VQIP_SNMP_VERSION", "3"},
          {"VQIP_SNMP_USER", "lab"},
          {"VQIP_SNMP_AUTH_PASSPHRASE", "new-auth-pass"},
          {"VQIP_CONNECT_TIMEOUT", "30"}}},
    };
    for (const Case& c : cases) {
        Values updated;
        ASSERT_TRUE(SettingsForm::apply(own, c.form, updated).ok()) << c.what;
        EXPECT_EQ(updated, c.expected) << c.what;
    }

    // The first form pairs a bad value with a good one, so the good one must not be taken alone.
    // The second both sets and clears the same secret, which leaves no single meaning.
    const Values refused[] = {
        {{"VQIP_CONNECT_TIMEOUT", "later"}, {"VQIP_FOLLOW", "off"}},
        {{"VQIP_SNMP_AUTH_PASSPHRASE", "both"}, {"VQIP_SNMP_AUTH_PASSPHRASE_CLEAR", "1"}},
        {{"VQIP_SNMP_USER", "lab\r"}},
    };
    for (const Values& form : refused) {
        // A marker that no form contains, to show that a refusal neither empties nor fills the
        // map.
        Values updated = {{"untouched", "yes"}};
        EXPECT_FALSE(SettingsForm::apply(own, form, updated).ok()) << form.begin()->first;
        EXPECT_EQ(updated, (Values{{"untouched", "yes"}})) << "a refused form changes nothing";
    }
}
