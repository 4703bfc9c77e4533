#ifndef VQ_PPD_DOCUMENT_H
#define VQ_PPD_DOCUMENT_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ppd_file_s;

// A PPD file parsed by the CUPS library, with the few attribute look-ups the
// model cache needs. Closes the parsed file when destroyed.
//     std::unique_ptr<PPDDocument> ppd = PPDDocument::parse(fd);
//     if (ppd && ppd->attributeValue("Manufacturer", nullptr) == "VQ") ...
class PPDDocument {
public:
    // Parses from the descriptor's current offset. The descriptor stays the
    // caller's: the library reads (and closes) a duplicate of it.
    static std::unique_ptr<PPDDocument> parse(int descriptor);
    ~PPDDocument();
    PPDDocument(const PPDDocument&) = delete;
    PPDDocument& operator=(const PPDDocument&) = delete;

    // optionKeyword nullptr matches any option keyword.
    bool hasAttribute(const char* name, const char* optionKeyword) const;
    // The first matching attribute's value; nothing when it is missing or has none.
    std::optional<std::string> attributeValue(const char* name, const char* optionKeyword) const;
    // Every attribute of that name, whatever its option keyword, in file order;
    // one without a value gives nothing in its place.
    std::vector<std::optional<std::string>> attributeValues(const char* name) const;

private:
    explicit PPDDocument(ppd_file_s* ppd) : ppd_(ppd) {}
    ppd_file_s* ppd_;
};

#endif
