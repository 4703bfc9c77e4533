// Prints a printer's input trays as PrinterInputTable reads them, for the
// simulated network's tests: one line per tray, "source<TAB>name<TAB>size<TAB>paper",
// then "ready<TAB>" and the ready sizes, comma-separated; "no answer" and
// status 2 when the agent does not answer.
//     sim_input_trays 10.1.0.11 [PORT]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "snmp/SnmpPlusPlus.h"
#include "snmp/SnmpSettings.h"
#include "status/PrinterInputTable.h"

using namespace VQ::SNMP_Printing;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sim_input_trays HOST [PORT]\n");
        return 1;
    }
    const int port = argc > 2 ? std::atoi(argv[2]) : 161;
    // The simulated printers answer the default community.
    SnmpPlusPlus snmp(1, kDefaultSnmpCommunity, IPAddress(), 1);
    const auto trays = PrinterInputTable(snmp, argv[1], port).read();
    if (!trays) {
        std::printf("no answer\n");
        return 2;
    }
    const char* paper[] = {"loaded", "empty", "unknown"};
    for (const InputTray& tray : *trays)
        std::printf("%s\t%s\t%s\t%s\n", tray.source.c_str(), tray.name.c_str(), tray.mediaSize.c_str(),
                    paper[static_cast<int>(tray.paper)]);
    std::string ready;
    for (const std::string& size : readyMediaSizes(*trays)) ready += (ready.empty() ? "" : ",") + size;
    std::printf("ready\t%s\n", ready.c_str());
    return 0;
}
