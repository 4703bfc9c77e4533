#ifndef VQIP_PRINTER_AUTO_ADD_H
#define VQIP_PRINTER_AUTO_ADD_H

#include <set>
#include <string>
#include <vector>

#include "discovery/DiscoveryListener.h"

// Printers made by themselves: every supported printer discovery finds gets
// a queue, once. A printer is its interface index, MAC address and model
// (the device URI's parameters and model), not its address, so a printer
// that moved keeps the queue it has, and one whose queue an administrator
// deleted is not made again (the identities made are kept in the state
// folder). The queue is named after the printer's system name, else its
// model; its device ID comes from its agent, its location from sysLocation.
// The queues are made as an administrator makes them, by IPP Create-Printer
// on the server's own local socket, so the server's threads stay PAPPL's
// and nothing here outlives the server's objects.
//     PrinterAutoAdd adder("/var/run/vqip-printer-app.sock", stateDirectory);
//     adder.add(DeviceDiscovery::discover(settings.snmp));
class PrinterAutoAdd {
public:
    PrinterAutoAdd(std::string serverSocket, std::string stateDirectory);

    // Makes a queue for each of `found` not made before; returns how many.
    int add(const std::vector<DiscoveredPrinter>& found) const;

    // "params\nmodel" of a device URI, or empty when it names no printer.
    static std::string identity(const std::string& deviceURI);
    // The queue's name for a printer: its system name, else its model,
    // without characters PAPPL would have to replace, at most 127 bytes.
    static std::string printerName(const DiscoveredPrinter& printer);

private:
    std::set<std::string> madeBefore() const;
    void remember(const std::set<std::string>& identities) const;

    const std::string socket_;
    const std::string file_;
};

#endif
