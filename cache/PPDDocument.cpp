#include "cache/PPDDocument.h"

#include <unistd.h>

// The PPD interface of libcups is deprecated but is the one that parses PPD
// files; its warnings are silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

std::unique_ptr<PPDDocument> PPDDocument::parse(int descriptor) {
    // ppdOpenFd closes the descriptor it is given, so it gets its own copy.
    const int copy = dup(descriptor);
    if (copy < 0) return nullptr;
    ppd_file_t* ppd = ppdOpenFd(copy);
    if (ppd == nullptr) return nullptr;
    return std::unique_ptr<PPDDocument>(new PPDDocument(ppd));
}

PPDDocument::~PPDDocument() { ppdClose(ppd_); }

bool PPDDocument::hasAttribute(const char* name, const char* optionKeyword) const {
    return ppdFindAttr(ppd_, name, optionKeyword) != nullptr;
}

std::optional<std::string> PPDDocument::attributeValue(const char* name,
                                                       const char* optionKeyword) const {
    ppd_attr_t* attr = ppdFindAttr(ppd_, name, optionKeyword);
    if (attr == nullptr || attr->value == nullptr) return std::nullopt;
    return std::string(attr->value);
}

std::vector<std::optional<std::string>> PPDDocument::attributeValues(const char* name) const {
    std::vector<std::optional<std::string>> values;
    for (ppd_attr_t* attr = ppdFindAttr(ppd_, name, nullptr); attr != nullptr;
         attr = ppdFindNextAttr(ppd_, name, nullptr)) {
        if (attr->value == nullptr) {
            values.emplace_back();
        } else {
            values.emplace_back(std::string(attr->value));
        }
    }
    return values;
}

#pragma GCC diagnostic pop
