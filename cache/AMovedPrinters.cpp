#include "cache/AMovedPrinters.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "foundation/FileDescriptor.h"
#include "foundation/FailureLog.h"
#include "cache/APrinterModelCache.h"
#include "cache/PropertyListCodec.h"

using VQ::SNMP_Printing::FileDescriptor;

namespace {

const char* const kStateFileName = "vqip.moved.plist";
// Another job's update takes milliseconds; one that holds the lock longer
// is stuck, and the hint is not worth holding this job for.
const auto kLockWait = std::chrono::seconds(5);

using Texts = PropertyListCodec::TextDictionary;

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, when it may be believed; nothing when it is missing, and
// also (with a DEBUG line) when someone else could have written it.
std::optional<std::string> readTrusted(const std::string& path, const AMovedPrinters::Note& note) {
    // Never through a link planted in the folder, and never blocking on a FIFO.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info{};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if ((info.st_uid != 0 && info.st_uid != geteuid()) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        const std::string why = "Ignoring " + path + ": it is not owned by root or this user, or others may write it";
        if (note) {
            note(why);
        } else {
            VQ::SNMP_Printing::FailureLog::note(why);
        }
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

Texts load(const std::string& path, const AMovedPrinters::Note& note) {
    Texts entries;
    if (std::optional<std::string> bytes = readTrusted(path, note)) {
        if (auto texts = PropertyListCodec::parseTexts(*bytes)) {
            for (auto& [parameters, address] : *texts)
                if (AMovedPrinters::isDottedQuad(address)) entries.emplace(parameters, std::move(address));
        }
    }
    return entries;
}

// Writes a new file beside the old one and renames it over: readers see the
// old file or the new one, never none or half of one.
bool replaceByRename(const std::string& path, const std::string& data) {
    std::string temporary = path + ".XXXXXX";
    FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool written = fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), data);
    // A failed close may mean the data never reached the disk.
    if (::close(fd.release()) != 0) written = false;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// An exclusive flock on the state file's lock file for the life of the
// object; locked() is false when it could not be had within kLockWait.
class UpdateLock {
public:
    explicit UpdateLock(const std::string& path)
        : fd_(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (!fd_.valid()) return;
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        locked_ = true;
    }
    // Closing the descriptor releases the lock.
    bool locked() const { return locked_; }

private:
    FileDescriptor fd_;
    bool locked_ = false;
};

// Reads, changes and writes the file under the lock; `change` returns false
// when it changed nothing.
bool update(const std::string& path, const AMovedPrinters::Note& note, const std::function<bool(Texts&)>& change) {
    const UpdateLock lock(path);
    if (!lock.locked()) return false;
    Texts texts = load(path, note);
    if (!change(texts)) return true;
    const std::optional<std::string> bytes = PropertyListCodec::serializeTexts(texts);
    return bytes && replaceByRename(path, *bytes);
}

}  // namespace

AMovedPrinters::AMovedPrinters(std::string path, Note note) : path_(std::move(path)), note_(std::move(note)) {}

bool AMovedPrinters::isDottedQuad(const std::string& text) {
    in_addr address{};
    if (text.size() > 15 || inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    // inet_pton takes only four decimal parts; the round trip also refuses leading zeros.
    char back[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, back, sizeof back) != nullptr && text == back;
}

std::optional<std::string> AMovedPrinters::addressOf(const std::string& parameters) const {
    const Texts texts = load(path_, note_);
    const auto it = texts.find(parameters);
    if (it == texts.end()) return std::nullopt;
    return it->second;
}

bool AMovedPrinters::remember(const std::string& parameters, const std::string& address) const {
    if (parameters.empty() || !isDottedQuad(address)) return false;
    return update(path_, note_, [&](Texts& texts) {
        const auto it = texts.find(parameters);
        if (it != texts.end() && it->second == address) return false;
        texts[parameters] = address;
        return true;
    });
}

bool AMovedPrinters::forget(const std::string& parameters) const {
    return update(path_, note_, [&](Texts& texts) { return texts.erase(parameters) != 0; });
}
