#ifndef VQ_A_MOVED_PRINTERS_H
#define VQ_A_MOVED_PRINTERS_H

#include <optional>
#include <string>

// Where printers were last found that had left the address of their device
// URI, so the next job goes there without searching: the state file
// "vqip.moved.plist" beside the model cache (an XML property list mapping
// each printer's parameter string to its address). It is a hint, checked
// like the URI's own address before use. Every call reads the file afresh,
// since the jobs of other queues may change it; a file that does not parse
// counts as empty and is replaced by the next change.
//     AMovedPrinters moved;
//     if (auto address = moved.addressOf("2:72.35.b7.b6.3b.43")) try *address first;
//     moved.remember("2:72.35.b7.b6.3b.43", "10.77.0.31");
class AMovedPrinters {
public:
    // The file in the cache directory (APrinterModelCache::cacheDirectory).
    AMovedPrinters();
    explicit AMovedPrinters(std::string path);

    static std::string stateFilePath();

    std::optional<std::string> addressOf(const std::string& parameters) const;
    // Each writes the file only when it changes; false when it could not.
    bool remember(const std::string& parameters, const std::string& address) const;
    bool forget(const std::string& parameters) const;

private:
    std::string path_;
};

#endif
