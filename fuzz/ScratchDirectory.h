#ifndef VQIP_FUZZ_SCRATCH_DIRECTORY_H
#define VQIP_FUZZ_SCRATCH_DIRECTORY_H

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A private folder under /tmp for a fuzz target's files, removed with all it
// holds when the owner goes (at the end of the run, for a static one).
//     static const ScratchDirectory scratch("ppd-fuzz");   // /tmp/vqip-ppd-fuzz-XXXXXX
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& name) {
        std::string pattern = "/tmp/vqip-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#endif
