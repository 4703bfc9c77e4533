// Times APrinterModelCache::update over 10 000 unchanged PPD files, spread
// over driver folders and their subfolders as on a Debian system (a fifth of
// them gzip-compressed), against the first update, which parses every one of
// them. Works in a temporary tree and removes it afterwards.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "cache/APrinterModelCache.h"

namespace {

constexpr int kFiles = 10000;
// Files per driver folder; every other folder has a subfolder that holds half of them.
constexpr int kFilesPerFolder = 100;
constexpr int kUnchangedRuns = 5;

std::string ppdFor(int i) {
    std::string text =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
        "*Manufacturer: \"VQ\"\n*ModelName: \"Writer " + std::to_string(i) + "\"\n"
        "*Product: \"(Writer " + std::to_string(i) + ")\"\n"
        "*Product: \"(Writer " + std::to_string(i) + "dn)\"\n";
    // Some body, as real PPD files have, so parsing costs what it costs.
    for (int k = 0; k < 40; ++k) {
        text += "*OpenUI *Option" + std::to_string(k) + "/Option " + std::to_string(k) + ": PickOne\n"
                "*DefaultOption" + std::to_string(k) + ": On\n"
                "*Option" + std::to_string(k) + " On/On: \"<</Opt " + std::to_string(k) + ">>setpagedevice\"\n"
                "*Option" + std::to_string(k) + " Off/Off: \"\"\n"
                "*CloseUI: *Option" + std::to_string(k) + "\n";
    }
    return text;
}

double secondsOf(APrinterModelCache& cache) {
    const auto start = std::chrono::steady_clock::now();
    cache.update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    char pattern[] = "/tmp/vqip-cache-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::string ppdDir = root + "/ppd/";
    const std::string modelDir = root + "/model/";
    std::filesystem::create_directories(modelDir);
    std::filesystem::create_directories(root + "/cache");
    setenv("CUPS_CACHEDIR", (root + "/cache").c_str(), 1);

    for (int i = 0; i < kFiles; ++i) {
        const int folder = i / kFilesPerFolder;
        std::string dir = (folder % 10 == 9 ? modelDir : ppdDir) + "driver" + std::to_string(folder) + "/";
        if (folder % 2 == 1 && i % 2 == 1) dir += "models/";
        std::filesystem::create_directories(dir);
        const std::string text = ppdFor(i);
        std::string path = dir + "writer" + std::to_string(i) + ".ppd";
        if (i % 5 == 0) {
            path += ".gz";
            gzFile out = gzopen(path.c_str(), "wb");
            if (out == nullptr || gzwrite(out, text.data(), static_cast<unsigned>(text.size())) <= 0 ||
                gzclose(out) != Z_OK) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        } else {
            std::ofstream(path) << text;
        }
        // Installed a minute ago: a file of the scan's own second is examined again.
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }

    const std::vector<std::string> dirs{ppdDir, modelDir};
    APrinterModelCache first(dirs, false, false, true);
    const double parsing = secondsOf(first);
    const size_t models = first.copySupportedModels() ? first.copySupportedModels()->size() : 0;

    std::vector<double> unchanged;
    for (int run = 0; run < kUnchangedRuns; ++run) {
        APrinterModelCache again(dirs, false, false, true);
        unchanged.push_back(secondsOf(again));
    }
    std::sort(unchanged.begin(), unchanged.end());
    const double median = unchanged[unchanged.size() / 2];

    std::printf("PPD files:                 %d (%zu model names)\n", kFiles, models);
    std::printf("first update (parses all): %.3f ms\n", parsing * 1e3);
    std::printf("unchanged update (median of %d): %.3f ms\n", kUnchangedRuns, median * 1e3);
    std::printf("ratio first/unchanged:     %.1f\n", parsing / median);

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
