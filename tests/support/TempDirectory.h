#ifndef VQIP_TEST_TEMP_DIRECTORY_H
#define VQIP_TEST_TEMP_DIRECTORY_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vqip_test {

// A fresh directory under /tmp that is removed with everything in it.
class TempDirectory {
public:
    TempDirectory() {
        char pattern[] = "/tmp/vqip-backend-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }

    // Writes `bytes` to a file of that name and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::string path_;
};

// `size` bytes in which no block of 8192 repeats the one before it.
inline std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 8192) & 0xFF);
    return bytes;
}

}  // namespace vqip_test

#endif
