// Feeds arbitrary bytes to the device-ID reader, which reads what a printer
// says about itself: it must never crash, keep every value within its bound,
// read no further than its limit, and call a printer supported only when its
// manufacturer is this family's and it names a language the application speaks.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "pcl/PrinterLanguages.h"

using namespace VQ::SNMP_Printing;

namespace {

bool same(const PrinterDescription& a, const PrinterDescription& b) {
    const PrinterLanguages& x = a.languages;
    const PrinterLanguages& y = b.languages;
    return a.manufacturer == b.manufacturer && a.model == b.model && a.deviceClass == b.deviceClass &&
           a.colourHint == b.colourHint && x.pcl == y.pcl && x.pjl == y.pjl && x.pclXl == y.pclXl &&
           x.postScript == y.postScript && x.pdf == y.pdf;
}

bool isFamily(const std::string& manufacturer) {
    const std::string family = kFamilyManufacturer;
    if (manufacturer.size() != family.size()) return false;
    for (std::size_t i = 0; i < family.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(manufacturer[i])) != family[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PrinterDescription printer = describePrinter(text);
    if (printer.manufacturer.size() > kDeviceIdValueMax || printer.model.size() > kDeviceIdValueMax ||
        printer.deviceClass.size() > kDeviceIdValueMax) {
        std::abort();
    }
    if (!same(printer, describePrinter(text.substr(0, kDeviceIdMax)))) std::abort();
    if (printerIsSupported(printer)) {
        const PrinterLanguages& speaks = printer.languages;
        if (!isFamily(printer.manufacturer) || !(speaks.pcl || speaks.postScript || speaks.pdf)) std::abort();
    }
    if (printerIsColour(printer, std::nullopt) != printer.colourHint) std::abort();
    if (!printerIsColour(printer, 3) || printerIsColour(printer, 1)) std::abort();
    return 0;
}
