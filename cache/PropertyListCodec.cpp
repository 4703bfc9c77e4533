/*
 * Converts XML property list text to and from two in-memory forms, the per-PPD cache entries and a
 * flat dictionary of texts, by way of libplist node trees. Both parsers walk the root dictionary
 * through one shared loop that hands them each key and value, and both serializers build a root
 * dictionary and print it with one shared function. A value of the wrong type is dropped on its
 * own, while a root that is no dictionary fails the whole parse. A tree under construction has one
 * owner, which gives it up when the tree is put into its parent.
 */
#include "cache/PropertyListCodec.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// These keys are part of the stored format: after a change here, existing files read as if the
// field were absent.
const char* const PropertyListCodec::kLastModificationTime = "Last modification time";
const char* const PropertyListCodec::kSupported = "Supported";
const char* const PropertyListCodec::kModelNames = "Model names";

namespace {

// Property list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kPlistEpochInUnixSeconds = 978307200;

// plist_free releases a node with everything below it, so a Node may own only a tree that has no
// parent yet.
struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct XmlFree {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

std::optional<std::string> stringValue(plist_t node) {
    if (!PLIST_IS_STRING(node)) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return std::nullopt;
    // The writer stores names as C strings; a name holding a NUL byte would
    // be served now but come back cut short from the file, so it names no text.
    if (std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

// Each field is read independently, and a missing or mistyped one stays absent. A record without a
// date has no stamp to match, so updateEntry parses that PPD again.
PPDCacheEntry entryFromNode(plist_t record) {
    PPDCacheEntry entry;
    if (!PLIST_IS_DICT(record)) return entry;

    plist_t date = plist_dict_get_item(record, PropertyListCodec::kLastModificationTime);
    if (PLIST_IS_DATE(date)) {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(date, &seconds, &microseconds);
        // The sum needs 64 bits: a stored 721692800 gives 1700000000, but the largest stored
        // value, 2147483647, gives 3125790847.
        entry.lastModificationTime = static_cast<std::int64_t>(seconds) + kPlistEpochInUnixSeconds;
    }

    plist_t supported = plist_dict_get_item(record, PropertyListCodec::kSupported);
    if (PLIST_IS_BOOLEAN(supported)) {
        entry.supported = plist_bool_val_is_true(supported) != 0;
    }

    plist_t names = plist_dict_get_item(record, PropertyListCodec::kModelNames);
    if (PLIST_IS_ARRAY(names)) {
        std::vector<std::string> list;
        const uint32_t count = plist_array_get_size(names);
        for (uint32_t i = 0; i < count; ++i) {
            // Items that are not usable strings are skipped and the others keep their order, so
            // the list can be shorter than count.
            if (std::optional<std::string> name = stringValue(plist_array_get_item(names, i))) {
                list.push_back(std::move(*name));
            }
        }
        entry.modelNames = std::move(list);
    }
    return entry;
}

// Absent fields get no key, so they come back absent. A null result makes serialize give up the
// whole file.
Node nodeFromEntry(const PPDCacheEntry& entry) {
    Node record(plist_new_dict());
    if (!record) return nullptr;
    // The range check keeps the narrowing below exact; a time outside it is left out.
    if (entry.lastModificationTime && PropertyListCodec::canStoreTime(*entry.lastModificationTime)) {
        const auto seconds = static_cast<int32_t>(*entry.lastModificationTime - kPlistEpochInUnixSeconds);
        plist_dict_set_item(record.get(), PropertyListCodec::kLastModificationTime,
                            plist_new_date(seconds, 0));
    }
    if (entry.supported) {
        plist_dict_set_item(record.get(), PropertyListCodec::kSupported,
                            plist_new_bool(*entry.supported ? 1 : 0));
    }
    if (entry.modelNames) {
        // An empty list is still written, as an empty array, which keeps it distinct from an
        // absent one.
        Node names(plist_new_array());
        if (!names) return nullptr;
        for (const std::string& name : *entry.modelNames) {
            plist_array_append_item(names.get(), plist_new_string(name.c_str()));
        }
        // The dictionary takes the array over.
        plist_dict_set_item(record.get(), PropertyListCodec::kModelNames, names.release());
    }
    return record;
}

}  // namespace

// The accepted range is -1169176448 to 3125790847. The cache's modificationTime asks here too, so
// a file dated outside it yields no time to compare and is examined at every update.
bool PropertyListCodec::canStoreTime(std::int64_t unixSeconds) {
    const std::int64_t seconds = unixSeconds - kPlistEpochInUnixSeconds;
    return seconds >= std::numeric_limits<int32_t>::min() &&
           seconds <= std::numeric_limits<int32_t>::max();
}

namespace {

// Calls `each` with every key and value of the root dictionary; false when
// the bytes hold no such dictionary.
template <typename Each>
bool forEachRootItem(const std::string& bytes, Each each) {
    // libplist takes a 32-bit length; without this limit, 4294967296 bytes would be passed as 0.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    plist_t parsed = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    Node root(parsed);
    // A failed parse leaves the root null, which this type check also turns away.
    if (!PLIST_IS_DICT(root.get())) return false;

    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(root.get(), &rawIter);
    std::unique_ptr<void, MallocFree> iter(rawIter);
    if (!iter) return false;
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        // The key is a copy to be freed here, and a null key marks the end. The value still
        // belongs to the root, so the callback must copy what it keeps.
        plist_dict_next_item(root.get(), iter.get(), &rawKey, &value);
        std::unique_ptr<char, MallocFree> key(rawKey);
        if (!key) break;
        each(std::string(key.get()), static_cast<plist_t>(value));
    }
    return true;
}

std::optional<std::string> toXml(plist_t root) {
    char* rawXml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &rawXml, &length);
    std::unique_ptr<char, XmlFree> xml(rawXml);
    if (!xml) return std::nullopt;
    return std::string(xml.get(), length);
}

}  // namespace

// Nothing is returned only when there is no root dictionary; an empty dictionary gives an empty
// map. The cache's update starts from an empty map in either case.
std::optional<PPDCacheEntries> PropertyListCodec::parse(const std::string& bytes) {
    PPDCacheEntries entries;
    const bool parsed = forEachRootItem(
        bytes, [&](const std::string& key, plist_t value) { entries[key] = entryFromNode(value); });
    if (!parsed) return std::nullopt;
    return entries;
}

std::optional<std::string> PropertyListCodec::serialize(const PPDCacheEntries& entries) {
    Node root(plist_new_dict());
    if (!root) return std::nullopt;
    for (const auto& [path, entry] : entries) {
        Node record = nodeFromEntry(entry);
        if (!record) return std::nullopt;
        // The root takes the record over, so an early return frees all records added so far.
        plist_dict_set_item(root.get(), path.c_str(), record.release());
    }
    return toXml(root.get());
}

// Entries whose value is not a usable string are left out without failing the rest.
std::optional<PropertyListCodec::TextDictionary> PropertyListCodec::parseTexts(const std::string& bytes) {
    TextDictionary texts;
    const bool parsed = forEachRootItem(bytes, [&](const std::string& key, plist_t value) {
        if (std::optional<std::string> text = stringValue(value)) texts[key] = std::move(*text);
    });
    if (!parsed) return std::nullopt;
    return texts;
}

std::optional<std::string> PropertyListCodec::serializeTexts(const TextDictionary& texts) {
    Node root(plist_new_dict());
    if (!root) return std::nullopt;
    for (const auto& [key, text] : texts) {
        plist_dict_set_item(root.get(), key.c_str(), plist_new_string(text.c_str()));
    }
    return toXml(root.get());
}
