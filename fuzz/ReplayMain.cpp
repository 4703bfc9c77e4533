// Runs a fuzz target's entry point once over every committed input, so that
// the seed corpus and the regression cases found by fuzzing run in every test
// build, the sanitizer builds included, without libFuzzer or clang.
//   replay_fuzz_cache_file DIRECTORY_OR_FILE...
// Each input that breaks an invariant aborts, as it does under libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(given, error)) {
            for (const auto& item : std::filesystem::directory_iterator(given)) {
                if (item.is_regular_file()) paths.push_back(item.path());
            }
        } else if (std::filesystem::is_regular_file(given, error)) {
            paths.push_back(given);
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a directory\n", argv[i]);
            return 2;
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    std::sort(paths.begin(), paths.end());

    // Read everything first: a target may change the working directory.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    for (const auto& path : paths) {
        std::vector<uint8_t> bytes;
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
        inputs.emplace_back(path.string(), std::move(bytes));
    }
    // libFuzzer never hands over a null pointer, not even for an empty input.
    static const uint8_t kNoBytes = 0;
    for (const auto& [name, bytes] : inputs) {
        std::fprintf(stderr, "replay: %s\n", name.c_str());
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
    return 0;
}
