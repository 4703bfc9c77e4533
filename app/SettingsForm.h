#ifndef VQIP_SETTINGS_FORM_H
#define VQIP_SETTINGS_FORM_H

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "foundation/Status.h"

// The settings a printer may have of its own, as the web page and the
// `settings` sub-command take them: each value checked alone here (a number
// of seconds in range, on or off, one of a list, printable text of bounded
// length), then the whole set by PrinterRegistry::setOwnValues, which reads
// them as the backend does. The page's form changes a printer's own values:
// a field left out keeps its value, an empty one goes back to the default;
// a secret (passphrases and the community) is never shown, so an empty
// secret field keeps the stored one and only its "clear" box removes it.
//     std::map<std::string, std::string> updated;
//     Status done = SettingsForm::apply(registry.ownValues(name), form, updated);
namespace SettingsForm {

enum class Kind { text, secret, choice, seconds, onOff };

struct Field {
    const char* name;   // the setting's name, also the form field's
    const char* label;  // the page's words
    Kind kind;
    std::vector<const char*> choices;  // Kind::choice
    std::chrono::seconds most;         // Kind::seconds
};

// Longer values are refused (PAPPL cuts form values at 2047 bytes unseen).
inline constexpr std::size_t kMaxValue = 255;
// A larger form is refused unread.
inline constexpr std::size_t kMaxFormBytes = 16 * 1024;

const std::vector<Field>& fields();
const Field* find(const std::string& name);
// The form field that removes secret `name`.
std::string clearField(const std::string& name);

// One value for setting `name` (never an empty one: empty means the
// default). The failure's sentence names the setting, never the value.
VQ::SNMP_Printing::Status checkValue(const std::string& name, const std::string& value);

// `own` changed by the submitted `form` (fields by setting name; unknown
// fields are ignored) into `updated`; on failure `updated` is untouched.
VQ::SNMP_Printing::Status apply(const std::map<std::string, std::string>& own,
                                const std::map<std::string, std::string>& form,
                                std::map<std::string, std::string>& updated);

}  // namespace SettingsForm

#endif
