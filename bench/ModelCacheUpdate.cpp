// Times APrinterModelCache::update over 2000 unchanged PPD files against the
// first update, which parses every one of them. Works in a temporary tree and
// removes it afterwards.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache/APrinterModelCache.h"

namespace {

constexpr int kFiles = 2000;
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
    std::filesystem::create_directories(ppdDir);
    std::filesystem::create_directories(root + "/cache");
    setenv("CUPS_CACHEDIR", (root + "/cache").c_str(), 1);

    for (int i = 0; i < kFiles; ++i) {
        const std::string path = ppdDir + "writer" + std::to_string(i) + ".ppd";
        std::ofstream(path) << ppdFor(i);
        // Installed a minute ago: a file of the scan's own second is examined again.
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }

    APrinterModelCache first({ppdDir}, false, false);
    const double parsing = secondsOf(first);
    const size_t models = first.copySupportedModels() ? first.copySupportedModels()->size() : 0;

    std::vector<double> unchanged;
    for (int run = 0; run < kUnchangedRuns; ++run) {
        APrinterModelCache again({ppdDir}, false, false);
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
