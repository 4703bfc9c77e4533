/*
 * Takes the place of PAPPL's papplPrinterCreate within the program, picks a number when the
 * installed system is asked for printer 0, and hands the call on to PAPPL's own function. Calls
 * for another system, or with a number, pass unchanged.
 */
#include "app/PrinterIds.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using CreateFunction = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*);

std::atomic<pappl_system_t*> installed{nullptr};
std::mutex numbering;
int lastGiven = 0;

void highestId(pappl_printer_t* printer, void* data) {
    int* highest = static_cast<int*>(data);
    *highest = std::max(*highest, papplPrinterGetID(printer));
}

// RTLD_NEXT skips the definition in this program, which would otherwise call itself without end.
CreateFunction pappls() {
    static const CreateFunction create =
        reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "papplPrinterCreate"));
    return create;
}

}  // namespace

void PrinterIds::install(pappl_system_t* system) { installed = system; }

int PrinterIds::next(pappl_system_t* system) {
    int highest = 0;
    papplSystemIteratePrinters(system, &highestId, &highest);
    // With a system's next of 4, a highest printer of 6 and 7 given last, the result is 8.
    return std::max({papplSystemGetNextPrinterID(system), highest + 1, lastGiven + 1});
}

// PAPPL's calls of its own papplPrinterCreate go through the dynamic linker,
// so this one, in the program, takes them.
extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id, const char* printer_name,
                                               const char* driver_name, const char* device_id,
                                               const char* device_uri) {
    const CreateFunction create = pappls();
    if (!create) return nullptr;
    if (printer_id != 0 || !system || system != installed.load())
        return create(system, printer_id, printer_name, driver_name, device_id, device_uri);
    // Held until the printer is made, so two threads cannot pick one number.
    const std::lock_guard<std::mutex> hold(numbering);
    lastGiven = PrinterIds::next(system);
    return create(system, lastGiven, printer_name, driver_name, device_id, device_uri);
}
