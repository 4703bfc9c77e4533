#ifndef VQ_A_MOVED_PRINTERS_H
#define VQ_A_MOVED_PRINTERS_H

#include <functional>
#include <optional>
#include <string>

// Where printers were last found that had left the address of their device
// URI, so the next job goes there without searching: the state file
// "vqip.moved.plist" beside the model cache (an XML property list mapping
// each printer's parameter string to its address). It is a hint, checked
// like the URI's own address before use. Every call reads the file afresh,
// since the jobs of other queues may change it; a file that does not parse
// counts as empty and is replaced by the next change.
//
// The cache folder is shared with the scheduler's user, so the file is only
// believed when root or this process's user owns it and neither group nor
// others may write it (else it counts as empty, with a note), and
// only dotted-quad IPv4 addresses are read from it: a host name or a short
// form ("127.1") could lead a job anywhere. A change takes an advisory lock
// on "vqip.moved.plist.lock" beside it, writes a temporary file and renames
// it over the old one, so a reader never finds the file missing and two
// jobs never lose each other's entries.
//     AMovedPrinters moved(settings.cache.movedPrintersFile(), note);
//     if (auto address = moved.addressOf("2:72.35.b7.b6.3b.43")) try *address first;
//     moved.remember("2:72.35.b7.b6.3b.43", "10.77.0.31");
class AMovedPrinters {
public:
    // Told why a file is ignored, for a person to read.
    using Note = std::function<void(const std::string& text)>;

    // The file at `path` (CacheSettings::movedPrintersFile); a file that is
    // ignored is told to `note` (empty: to the FailureLog).
    explicit AMovedPrinters(std::string path, Note note = nullptr);

    std::optional<std::string> addressOf(const std::string& parameters) const;
    // Each writes the file only when it changes; false when it could not.
    // `address` must be a dotted-quad IPv4 address.
    bool remember(const std::string& parameters, const std::string& address) const;
    bool forget(const std::string& parameters) const;

    // Whether `text` is an IPv4 address in its plain dotted-quad form.
    static bool isDottedQuad(const std::string& text);

private:
    std::string path_;
    Note note_;
};

#endif
