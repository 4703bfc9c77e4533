/*
 * Holds the one table of settings a printer may override and applies a submitted form to a
 * printer's stored values. apply() walks the table rather than the form, decides for each field
 * whether to keep, erase or replace it, and passes a replacement through checkValue(), which looks
 * the name up in the same table again. A setting added to the table is therefore accepted without
 * further code, unless it needs a new kind of check. Values are judged one at a time; nothing here
 * compares two settings.
 */
#include "app/SettingsForm.h"

#include <strings.h>

#include "job/PrintSettings.h"

using VQ::SNMP_Printing::Status;

namespace {

Status refused(const std::string& sentence) { return Status::failure(Status::Kind::invalidSetting, sentence); }

// The unsigned loop variable matters: bytes from 0x80 up, as in UTF-8 text, pass, where a signed
// char would make them negative and refuse them. Tabs and line breaks are refused, and
// SettingsFile::write() could not store the latter.
bool printable(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

namespace SettingsForm {

// Built on the first call and kept until the program ends, so the pointers find() returns into it
// stay valid. The order here is also the order in which apply() reports the first bad field.
const std::vector<Field>& fields() {
    using std::chrono::seconds;
    static const std::vector<Field> all = {
        {"VQIP_SNMP_VERSION", "SNMP version", Kind::choice, {"1", "3"}, seconds(0)},
        {"VQIP_SNMP_COMMUNITY", "SNMP community", Kind::secret, {}, seconds(0)},
        {"VQIP_SNMP_USER", "SNMPv3 user", Kind::text, {}, seconds(0)},
        {"VQIP_SNMP_AUTH", "SNMPv3 authentication protocol", Kind::choice, {"SHA", "SHA-256", "SHA-512", "MD5"},
         seconds(0)},
        {"VQIP_SNMP_AUTH_PASSPHRASE", "SNMPv3 authentication passphrase", Kind::secret, {}, seconds(0)},
        {"VQIP_SNMP_PRIV", "SNMPv3 privacy protocol", Kind::choice, {"AES", "AES-256"}, seconds(0)},
        {"VQIP_SNMP_PRIV_PASSPHRASE", "SNMPv3 privacy passphrase", Kind::secret, {}, seconds(0)},
        {"VQIP_CONNECT_TIMEOUT", "Connect timeout (seconds)", Kind::seconds, {}, PrintSettings::kLongestConnectLimit},
        {"VQIP_PRINTER_TIMEOUT", "Printer timeout (seconds)", Kind::seconds, {}, PrintSettings::kLongestResponseLimit},
        {"VQIP_FINISH_TIMEOUT", "Finish timeout (seconds)", Kind::seconds, {}, PrintSettings::kLongestFinishLimit},
        {"VQIP_FOLLOW", "Follow a moved printer", Kind::onOff, {"on", "off"}, seconds(0)},
        {"VQIP_SEND_DOCUMENTS_UNCHANGED", "PostScript and PDF unchanged to a printer that speaks them", Kind::onOff,
         {"on", "off"}, seconds(0)},
    };
    return all;
}

const Field* find(const std::string& name) {
    for (const Field& field : fields())
        if (name == field.name) return &field;
    return nullptr;
}

// VQIP_SNMP_COMMUNITY gives VQIP_SNMP_COMMUNITY_CLEAR; no setting in the table may bear such a
// name itself.
std::string clearField(const std::string& name) { return name + "_CLEAR"; }

Status checkValue(const std::string& name, const std::string& value) {
    const Field* field = find(name);
    if (!field) return refused(name + " is not a printer's setting");
    if (value.empty()) return refused(name + " is empty");
    if (value.size() > kMaxValue) return refused(name + " is longer than " + std::to_string(kMaxValue) + " bytes");
    if (!printable(value)) return refused(name + " holds a control character");
    switch (field->kind) {
        case Kind::seconds:
            if (!parseSeconds(value, field->most))
                return refused(name + " must be a whole number of seconds up to " +
                               std::to_string(field->most.count()));
            break;
        case Kind::onOff:
            if (strcasecmp(value.c_str(), "on") != 0 && strcasecmp(value.c_str(), "off") != 0)
                return refused(name + " must be on or off");
            break;
        case Kind::choice: {
            bool known = false;
            // Compared exactly, unlike on and off above: "SHA" is taken, "sha" is refused with the
            // list of choices.
            for (const char* choice : field->choices) known = known || value == choice;
            if (!known) {
                std::string list;
                for (const char* choice : field->choices) list += (list.empty() ? "" : ", ") + std::string(choice);
                return refused(name + " must be one of " + list);
            }
            break;
        }
        case Kind::text:
        case Kind::secret:
            break;
    }
    return Status::success();
}

Status apply(const std::map<std::string, std::string>& own, const std::map<std::string, std::string>& form,
             std::map<std::string, std::string>& updated) {
    // Works on a copy, so a refusal halfway leaves `updated` alone, and stored names that are not
    // in the table are carried over.
    std::map<std::string, std::string> result = own;
    for (const Field& field : fields()) {
        const auto given = form.find(field.name);
        const std::string value = given == form.end() ? std::string() : given->second;
        if (field.kind == Kind::secret) {
            // Only the field's presence counts, not its value, as a browser sends a checkbox only
            // when it is ticked. With the box ticked and no new value the secret is erased; with
            // neither, the stored one stays.
            const bool clear = form.count(clearField(field.name)) != 0;
            if (clear && !value.empty())
                return refused(std::string(field.name) + " is both given and to be cleared");
            if (clear) result.erase(field.name);
            if (value.empty()) continue;
        } else {
            // Absent and empty differ here: absent keeps the stored value, empty erases it so that
            // the default applies again.
            if (given == form.end()) continue;
            if (value.empty()) {
                result.erase(field.name);
                continue;
            }
        }
        const Status checked = checkValue(field.name, value);
        if (!checked.ok()) return checked;
        result[field.name] = value;
    }
    updated = std::move(result);
    return Status::success();
}

}  // namespace SettingsForm
