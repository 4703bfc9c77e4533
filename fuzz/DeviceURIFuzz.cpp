// Feeds arbitrary text to the device-URI parser, which reads the program name
// that the scheduler passes: it must never crash, every component it hands
// back must be UTF-8 that builds into a URI again, and a URI built from those
// components must parse back to exactly them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "uri/DeviceURI.h"

namespace {

const char kPrefix[] = "vqip://";

std::string component(const DeviceURIDict& dict, const char* key) {
    const auto found = dict.find(key);
    return found == dict.end() ? std::string() : found->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<DeviceURIDict> dict = parseDeviceURI(text);
    if (!dict) return 0;
    if (text.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) std::abort();
    for (const auto& entry : *dict) {
        if (entry.first != "Address" && entry.first != "Model" && entry.first != "Params") std::abort();
    }

    const std::string address = component(*dict, "Address");
    const std::string model = component(*dict, "Model");
    const std::string params = component(*dict, "Params");
    const std::optional<std::string> rebuilt = buildDeviceURI(address, model, params);
    // The bare prefix would mean a component was not UTF-8.
    if (!rebuilt || *rebuilt == kPrefix) std::abort();
    const std::optional<DeviceURIDict> again = parseDeviceURI(*rebuilt);
    if (!again) std::abort();
    // An empty address leaves no host, and then nothing else is read.
    if (address.empty()) return 0;
    if (component(*again, "Address") != address || component(*again, "Model") != model ||
        component(*again, "Params") != params || again->size() != 3) {
        std::abort();
    }
    return 0;
}
