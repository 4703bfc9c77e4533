#include "app/SettingsPage.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "app/PrinterRegistry.h"
#include "app/PrinterRename.h"
#include "app/SettingsForm.h"

namespace {

const char* const kTitle = "Settings";

// The posted form. Its values are not wiped in place: libcups keeps option
// values in its shared string pool, where the same text may stand for a
// printer's name or an attribute (wiping "front desk" there would blank the
// printer's name). The copies made here are wiped.
class PostedForm {
public:
    explicit PostedForm(pappl_client_t* client) : count_(papplClientGetForm(client, &form_)) {}
    ~PostedForm() { cupsFreeOptions(count_, form_); }
    PostedForm(const PostedForm&) = delete;
    PostedForm& operator=(const PostedForm&) = delete;

    int count() const { return count_; }
    cups_option_t* options() const { return form_; }
    std::map<std::string, std::string> values() const {
        std::map<std::string, std::string> values;
        for (int i = 0; i < count_; ++i) values[form_[i].name] = form_[i].value;
        return values;
    }

private:
    cups_option_t* form_ = nullptr;
    int count_ = 0;
};

// Whether the request's body is a URL-encoded form of bounded, declared size.
bool acceptableBody(pappl_client_t* client) {
    http_t* http = papplClientGetHTTP(client);
    const char* type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    const char* length = httpGetField(http, HTTP_FIELD_CONTENT_LENGTH);
    if (!type || std::strcmp(type, "application/x-www-form-urlencoded") != 0) return false;
    if (!length || !*length) return false;
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(length, &end, 10);
    return end && *end == '\0' && bytes <= SettingsForm::kMaxFormBytes;
}

void wipe(std::map<std::string, std::string>& values) {
    for (auto& [name, value] : values) explicit_bzero(value.data(), value.size());
}

void showField(pappl_client_t* client, const SettingsForm::Field& field,
               const std::map<std::string, std::string>& own) {
    const auto found = own.find(field.name);
    const std::string value = found == own.end() ? std::string() : found->second;
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s:</label></th><td>", field.name, field.label);
    switch (field.kind) {
        case SettingsForm::Kind::secret:
            // Never the value: whether one is set, a field for a new one, a box to clear it.
            papplClientHTMLPrintf(client,
                                  "<input type=\"password\" name=\"%s\" id=\"%s\" value=\"\" maxlength=\"%d\" "
                                  "autocomplete=\"new-password\"> <span class=\"secret-state\">%s</span> "
                                  "<label><input type=\"checkbox\" name=\"%s\" value=\"1\"> Clear</label>",
                                  field.name, field.name, static_cast<int>(SettingsForm::kMaxValue),
                                  value.empty() ? "Not set" : "Set", SettingsForm::clearField(field.name).c_str());
            break;
        case SettingsForm::Kind::choice:
        case SettingsForm::Kind::onOff:
            papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\"><option value=\"\">Default</option>",
                                  field.name, field.name);
            // On and off are taken in any case: "ON" shows as "on", so saving keeps it.
            for (const char* choice : field.choices) {
                const bool chosen = field.kind == SettingsForm::Kind::onOff ? strcasecmp(value.c_str(), choice) == 0
                                                                            : value == choice;
                papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", choice,
                                      chosen ? " selected" : "", choice);
            }
            papplClientHTMLPuts(client, "</select>");
            break;
        case SettingsForm::Kind::text:
        case SettingsForm::Kind::seconds:
            papplClientHTMLPrintf(client,
                                  "<input type=\"text\" name=\"%s\" id=\"%s\" value=\"%s\" maxlength=\"%d\" "
                                  "placeholder=\"default\">",
                                  field.name, field.name, value.c_str(), static_cast<int>(SettingsForm::kMaxValue));
            break;
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
}

void showPage(pappl_client_t* client, pappl_printer_t* printer, const std::string& banner, bool failed) {
    char path[1024];
    papplPrinterGetPath(printer, "settings", path, sizeof path);
    std::map<std::string, std::string> own = PrinterRegistry::instance().ownValues(papplPrinterGetName(printer));
    papplClientHTMLPrinterHeader(client, printer, kTitle, 0, nullptr, nullptr);
    if (!banner.empty())
        papplClientHTMLPrintf(client, "<div class=\"banner%s\">%s</div>\n", failed ? " error" : "", banner.c_str());
    papplClientHTMLPuts(client, "      <div class=\"row\">\n        <div class=\"col-12\">\n"
                                "          <h2 class=\"title\">Connection and SNMP</h2>\n");
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"save\">\n"
                                "<table class=\"form\"><tbody>\n");
    for (const SettingsForm::Field& field : SettingsForm::fields()) showField(client, field, own);
    papplClientHTMLPuts(client,
                        "</tbody><tfoot><tr><th></th><td>An empty value or Default is the application's own "
                        "setting; an empty passphrase keeps the one set.<br>"
                        "<input type=\"submit\" value=\"Save Changes\"></td></tr></tfoot></table></form>\n"
                        "          <h2 class=\"title\">Rename</h2>\n");
    wipe(own);
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"rename\">\n"
                          "<table class=\"form\"><tbody><tr><th><label for=\"new-name\">New name:</label></th>"
                          "<td><input type=\"text\" name=\"new-name\" id=\"new-name\" value=\"%s\" maxlength=\"127\">"
                          "</td></tr></tbody><tfoot><tr><th></th><td>The printer's address changes with its name; "
                          "its jobs so far stay behind, and a printer with active jobs is not renamed.<br>"
                          "<input type=\"submit\" value=\"Rename Printer\"></td></tr></tfoot></table></form>\n"
                          "        </div>\n      </div>\n",
                          papplPrinterGetName(printer));
    papplClientHTMLPrinterFooter(client);
}

bool serve(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    if (!papplClientHTMLAuthorize(client)) return true;
    std::string banner;
    bool failed = true;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!acceptableBody(client)) {
            httpSetKeepAlive(papplClientGetHTTP(client), HTTP_KEEPALIVE_OFF);
            papplClientRespond(client, HTTP_STATUS_REQUEST_TOO_LARGE, nullptr, nullptr, 0, 0);
            return true;
        }
        const PostedForm form(client);
        std::map<std::string, std::string> values = form.values();
        if (form.count() == 0) {
            banner = "Invalid form data.";
        } else if (!papplClientIsValidForm(client, form.count(), form.options())) {
            banner = "Invalid form submission.";
        } else if (values["action"] == "rename") {
            // A rename deletes the printer of this very page, as PAPPL's own
            // delete page does: `printer` is not used once it succeeded.
            std::string error;
            if (pappl_printer_t* renamed =
                    PrinterRename::rename(papplClientGetSystem(client), printer, values["new-name"], error)) {
                char path[1024];
                papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER,
                                           papplPrinterGetPath(renamed, "settings", path, sizeof path));
                wipe(values);
                return true;
            }
            banner = error;
        } else {
            PrinterRegistry& registry = PrinterRegistry::instance();
            const std::string name = papplPrinterGetName(printer);
            std::map<std::string, std::string> own = registry.ownValues(name);
            std::map<std::string, std::string> updated;
            VQ::SNMP_Printing::Status done = SettingsForm::apply(own, values, updated);
            if (done.ok()) done = registry.setOwnValues(name, updated);
            if (done.ok()) {
                if (const char* uri = papplPrinterGetDeviceURI(printer)) registry.settingsChanged(name, uri);
                papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer's settings changed.");
                banner = "Changes saved.";
                failed = false;
            } else {
                // The sentence names a setting, never a value.
                banner = done.sentence();
            }
            wipe(own);
            wipe(updated);
        }
        wipe(values);
    }
    showPage(client, printer, banner, failed);
    return true;
}

}  // namespace

namespace SettingsPage {

// Registered as PAPPL registers a printer's own pages, and at the same
// point: papplPrinterCreate calls the creation callback after it has added
// the printer to the system and released the system's lock, and goes on to
// add its own resources and links the same way (papplSystemAddResourceCallback
// takes the system's write lock, papplPrinterAddLink the printer's), so no
// lock is held here that either call could wait on. Under NAME/, the page
// goes with the printer: PAPPL removes a deleted printer's resources by
// that prefix.
void add(pappl_printer_t* printer) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    if (!(papplSystemGetOptions(system) & PAPPL_SOPTIONS_WEB_INTERFACE)) return;
    char path[1024];
    if (!papplPrinterGetPath(printer, "settings", path, sizeof path)) return;
    papplSystemAddResourceCallback(system, path, "text/html", &serve, printer);
    papplPrinterAddLink(printer, kTitle, path, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

}  // namespace SettingsPage
