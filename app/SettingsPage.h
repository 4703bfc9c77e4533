#ifndef VQIP_SETTINGS_PAGE_H
#define VQIP_SETTINGS_PAGE_H

#include <pappl/pappl.h>

// Each printer's settings page in the web interface, NAME/settings: the
// values the `settings` sub-command sets (SettingsForm's fields), stored and
// applied as it does, and a form to rename the printer (PrinterRename). It
// is administration: PAPPL's papplClientHTMLAuthorize asks the server's
// guard (AdminGuard) as PAPPL's own configuration pages do, each post
// carries PAPPL's CSRF token, and a form larger than
// SettingsForm::kMaxFormBytes is refused unread. A stored secret is never
// written into the page, only whether one is set.
//     SettingsPage::add(printer);   // from the printer-creation callback
namespace SettingsPage {

void add(pappl_printer_t* printer);

}  // namespace SettingsPage

#endif
