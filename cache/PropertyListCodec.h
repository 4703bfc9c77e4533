#ifndef VQ_PROPERTY_LIST_CODEC_H
#define VQ_PROPERTY_LIST_CODEC_H

#include <map>
#include <optional>
#include <string>

#include "cache/PPDCacheEntry.h"

// Turns the model cache into the bytes of its cache file and back: an XML
// property list (format 1.0) whose root dictionary maps each PPD path to a
// dictionary with "Last modification time" (date), "Supported" (boolean) and
// "Model names" (array of strings). libplist does the XML; this is the only
// unit that sees it.
//     std::optional<std::string> xml = PropertyListCodec::serialize(entries);
//     std::optional<PPDCacheEntries> back = PropertyListCodec::parse(*xml);
class PropertyListCodec {
public:
    // Nothing when the bytes are not an XML property list with a dictionary at
    // its root. Inside it, a value of the wrong type counts as absent: a
    // record that is not a dictionary gives an empty entry, a model name that
    // is not a string is left out.
    static std::optional<PPDCacheEntries> parse(const std::string& bytes);

    // Nothing when the writer fails. A modification time that the format's
    // date cannot hold is left out, so the file is examined again next time.
    static std::optional<std::string> serialize(const PPDCacheEntries& entries);

    // A dictionary of texts, as the backend's small state files keep them.
    // Nothing when the bytes are not an XML property list with a dictionary
    // at its root; a value that is not a text is left out.
    using TextDictionary = std::map<std::string, std::string>;
    static std::optional<TextDictionary> parseTexts(const std::string& bytes);
    static std::optional<std::string> serializeTexts(const TextDictionary& texts);

    // Whether a modification time (seconds since 1970) survives serialize.
    static bool canStoreTime(std::int64_t unixSeconds);

    static const char* const kLastModificationTime;  // "Last modification time"
    static const char* const kSupported;             // "Supported"
    static const char* const kModelNames;            // "Model names"
};

#endif
