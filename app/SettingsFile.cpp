/*
 * Turns NAME=VALUE text into a map and a map back into such text. read() gathers the file in
 * memory up to a bound and hands it to parse(), putting the path before a parse error; write()
 * checks names by the same isName() and replaces the target only when the new text is complete.
 * Reading adds to the caller's map without clearing it, so files can be layered, the later one
 * winning.
 */
#include "app/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "foundation/FileDescriptor.h"

using VQ::SNMP_Printing::FileDescriptor;
using VQ::SNMP_Printing::Status;

namespace {

// An empty name fails, which is how parse() catches a line without '=' or with nothing before it.
bool isName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

namespace SettingsFile {

Status parse(const std::string& text, std::map<std::string, std::string>& values) {
    std::size_t start = 0;
    // Blank and comment lines are counted too, so the number is the line's true place in the file.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t equals = line.find('=');
        const std::string name = equals == std::string::npos ? std::string() : trimmed(line.substr(0, equals));
        // Must come before the value is cut: without '=' `equals` is npos, and npos + 1 wraps to
        // 0, taking the whole line as value.
        if (!isName(name))
            return Status::failure(Status::Kind::invalidSetting,
                                   "Line " + std::to_string(number) + " is not NAME=VALUE");
        std::string value = trimmed(line.substr(equals + 1));
        // Unquoting follows trimming, so quotes keep outer spaces: `A=" x "` gives x with a space
        // on each side. A lone quote mark stays as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values[name] = value;
    }
    return Status::success();
}

Status read(const std::string& path, std::map<std::string, std::string>& values) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return Status::success();
        return Status::failure(Status::Kind::systemError, "Unable to read " + path, errno);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Status::failure(Status::Kind::systemError, "Unable to read " + path, errno);
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each chunk, so a huge file is dropped early; exactly 65536 bytes still
        // pass.
        if (text.size() > kMaxBytes)
            return Status::failure(Status::Kind::invalidSetting, path + " is larger than a settings file can be");
    }
    const Status parsed = parse(text, values);
    if (!parsed.ok()) return Status::failure(Status::Kind::invalidSetting, path + ": " + parsed.sentence());
    return Status::success();
}

Status write(const std::string& path, const std::map<std::string, std::string>& values) {
    std::string text;
    for (const auto& [name, value] : values) {
        if (!isName(name) || value.find_first_of("\r\n") != std::string::npos)
            return Status::failure(Status::Kind::invalidSetting, "A setting cannot be written: " + name);
        text += name + "=" + value + "\n";
    }
    // In the target's own folder, since rename() cannot cross file systems.
    const std::string temporary = path + ".new";
    {
        FileDescriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid()) return Status::failure(Status::Kind::systemError, "Unable to write " + path, errno);
        // The mode of a file that was there already is not the umask's to keep.
        if (fchmod(file.get(), 0600) != 0)
            return Status::failure(Status::Kind::systemError, "Unable to write " + path, errno);
        std::size_t done = 0;
        // write() may take only part: if 6 of 10 bytes went, the next round sends the other 4.
        while (done < text.size()) {
            const ssize_t put = ::write(file.get(), text.data() + done, text.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return Status::failure(Status::Kind::systemError, "Unable to write " + path, errno);
            done += static_cast<std::size_t>(put);
        }
        // Flushed before the rename, so that a crash cannot leave the final name on contents that
        // never reached the disk.
        if (fsync(file.get()) != 0) return Status::failure(Status::Kind::systemError, "Unable to write " + path, errno);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
        return Status::failure(Status::Kind::systemError, "Unable to write " + path, errno);
    return Status::success();
}

}  // namespace SettingsFile
