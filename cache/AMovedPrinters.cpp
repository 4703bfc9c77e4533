#include "cache/AMovedPrinters.h"

#include <utility>

#include "cache/APrinterModelCache.h"
#include "cache/CacheFile.h"
#include "cache/PropertyListCodec.h"

namespace {

const char* const kStateFileName = "vqip.moved.plist";

PropertyListCodec::TextDictionary load(const std::string& path) {
    if (std::optional<std::string> bytes = CacheFile::read(path)) {
        if (auto texts = PropertyListCodec::parseTexts(*bytes)) return std::move(*texts);
    }
    return {};
}

bool store(const std::string& path, const PropertyListCodec::TextDictionary& texts) {
    const std::optional<std::string> bytes = PropertyListCodec::serializeTexts(texts);
    return bytes && CacheFile::replace(path, *bytes);
}

}  // namespace

AMovedPrinters::AMovedPrinters() : AMovedPrinters(stateFilePath()) {}

AMovedPrinters::AMovedPrinters(std::string path) : path_(std::move(path)) {}

std::string AMovedPrinters::stateFilePath() {
    return APrinterModelCache::cacheDirectory() + "/" + kStateFileName;
}

std::optional<std::string> AMovedPrinters::addressOf(const std::string& parameters) const {
    const PropertyListCodec::TextDictionary texts = load(path_);
    const auto it = texts.find(parameters);
    if (it == texts.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

bool AMovedPrinters::remember(const std::string& parameters, const std::string& address) const {
    if (parameters.empty() || address.empty()) return false;
    PropertyListCodec::TextDictionary texts = load(path_);
    const auto it = texts.find(parameters);
    if (it != texts.end() && it->second == address) return true;
    texts[parameters] = address;
    return store(path_, texts);
}

bool AMovedPrinters::forget(const std::string& parameters) const {
    PropertyListCodec::TextDictionary texts = load(path_);
    if (texts.erase(parameters) == 0) return true;
    return store(path_, texts);
}
