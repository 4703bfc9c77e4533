// Serves arbitrary agent answers as a printer's input table and checks the
// trays read from it: at most kMaxTrays, names and media texts short and
// free of control characters, every size either unknown or a PWG name with
// plausible sides (shorter first), a source for every tray.
//
// The input is a list of variables, each: a column byte (of prtInputEntry),
// a row byte, a kind byte (bit 0: OCTET STRING, else INTEGER), a length
// byte and that many value bytes (an INTEGER's value is their decimal text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "status/PrinterInputTable.h"
#include "tests/support/MibView.h"

using namespace VQ::SNMP_Printing;

namespace {

void checkText(const std::string& text) {
    if (text.size() > 63) std::abort();
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vqip_test::MibView view;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const int column = 1 + data[at] % 25;
        const int row = data[at + 1] % 40;
        const bool octets = data[at + 2] & 1;
        const std::size_t length = data[at + 3];
        at += 4;
        const std::string value(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
        at += value.size();
        const std::string oid = "1.3.6.1.2.1.43.8.2.1." + std::to_string(column) + ".1." + std::to_string(row);
        if (octets) {
            view.set(oid, value);
        } else {
            // Any 64-bit value, negative ones included.
            unsigned long bits = 0;
            for (char c : value) bits = bits * 31 + static_cast<unsigned char>(c);
            view.setInteger(oid, static_cast<long>(bits));
        }
    }
    vqip_test::MibViewSnmp snmp(view);
    const auto trays = PrinterInputTable(snmp, "127.0.0.1", 161).read();
    if (!trays) return 0;
    if (trays->size() > PrinterInputTable::kMaxTrays) std::abort();
    for (const InputTray& tray : *trays) {
        checkText(tray.name);
        checkText(tray.description);
        checkText(tray.mediaName);
        checkText(tray.mediaType);
        if (tray.source.empty() || tray.name.empty()) std::abort();
        if (tray.mediaSize.empty() != (tray.width == 0) || tray.width > tray.length) std::abort();
        if (!tray.mediaSize.empty() && (tray.width < 1000 || tray.length > 1000000)) std::abort();
    }
    for (const std::string& ready : readyMediaSizes(*trays))
        if (ready.empty()) std::abort();
    return 0;
}
