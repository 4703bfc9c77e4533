#ifndef VQIP_RENAME_COMMAND_H
#define VQIP_RENAME_COMMAND_H

#include <string>
#include <vector>

// The `rename` sub-command: the server renames one of its printers.
//     vqip-printer-app rename -d front-desk reception
// PAPPL's main loop takes one sub-command of the program's own (`settings`)
// and would read NEW as a file to print, so the program hands this one its
// arguments itself. The server does the work (PrinterRename), told by a
// vendor IPP operation on its local socket.
namespace RenameCommand {

inline constexpr const char* kName = "rename";

struct Arguments {
    std::string printer;  // -d OLD (also --printer OLD, -dOLD)
    std::string newName;  // the one other argument
};

// The arguments after "rename"; false with a sentence when they are not
// "-d OLD NEW" in some order.
bool parse(const std::vector<std::string>& args, Arguments& out, std::string& error);

// The whole sub-command; returns its exit status.
int run(const char* baseName, const std::vector<std::string>& args);

}  // namespace RenameCommand

#endif
