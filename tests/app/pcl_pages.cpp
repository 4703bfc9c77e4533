// Reads what reached a simulated printer as a printer would, with the pcl
// tests' reader, and prints it as one JSON object for the simulated-network
// tests: the pages with their size, resolution and inked pixels, the PJL
// job's name and copies, whether the job was closed, and the reader's error;
// each page's inked box shows where its content landed. With --pbm, each
// monochrome page is also written as FOLDER/page-N.pbm (binary PBM, 1 is
// black), for a test to compare with a rendering.
//     vqip-pcl-pages [--pbm FOLDER] conn-0003.bin
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pcl/PclReader.h"

using namespace VQ::SNMP_Printing;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

unsigned long inked(const PclReadPage& page) {
    unsigned long count = 0;
    for (unsigned char byte : page.bitmap) {
        const unsigned char ink = page.colour ? static_cast<unsigned char>(~byte) : byte;
        for (unsigned char bits = ink; bits; bits &= static_cast<unsigned char>(bits - 1)) ++count;
    }
    return count;
}

// The smallest box holding every inked pixel, {left, top, right, bottom}
// with right and bottom past the last inked column and row; all 0 on a
// blank page.
std::array<unsigned, 4> inkedBox(const PclReadPage& page) {
    std::array<unsigned, 4> box = {page.width, page.height, 0, 0};
    for (unsigned y = 0; y < page.height; ++y) {
        const unsigned char* row = page.bitmap.data() + static_cast<std::size_t>(y) * page.rowBytes;
        for (unsigned x = 0; x < page.width; ++x) {
            const bool ink = page.colour ? (row[x * 3] & row[x * 3 + 1] & row[x * 3 + 2]) != 0xFF
                                         : (row[x / 8] & (0x80 >> (x % 8))) != 0;
            if (!ink) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    if (box[2] == 0) box = {0, 0, 0, 0};
    return box;
}

bool writePbm(const std::string& path, const PclReadPage& page) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << page.width << " " << page.height << "\n";
    const std::size_t bytes = (page.width + 7) / 8;
    for (unsigned y = 0; y < page.height; ++y)
        out.write(reinterpret_cast<const char*>(page.bitmap.data() + y * page.rowBytes), static_cast<long>(bytes));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string pbmFolder;
    if (argc == 4 && std::string(argv[1]) == "--pbm") {
        pbmFolder = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fputs("usage: vqip-pcl-pages [--pbm FOLDER] FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vqip-pcl-pages: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const PclReadJob job = readPcl(data, error);
    for (std::size_t i = 0; i < job.pages.size() && !pbmFolder.empty(); ++i) {
        if (job.pages[i].colour) continue;
        const std::string path = pbmFolder + "/page-" + std::to_string(i + 1) + ".pbm";
        if (!writePbm(path, job.pages[i])) {
            std::fprintf(stderr, "vqip-pcl-pages: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("{\"error\": %s, \"closed\": %s, \"job_name\": %s, \"quantity\": %d, \"resolution\": %d, \"pages\": [",
                quoted(error).c_str(), job.closed ? "true" : "false", quoted(job.jobName).c_str(),
                job.quantity.value_or(0), job.pjlResolution.value_or(0));
    for (std::size_t i = 0; i < job.pages.size(); ++i) {
        const PclReadPage& page = job.pages[i];
        const std::array<unsigned, 4> box = inkedBox(page);
        std::printf("%s{\"size_code\": %d, \"resolution\": %d, \"width\": %u, \"height\": %u, \"colour\": %s, "
                    "\"duplex\": %d, \"source\": %d, \"orientation\": %d, \"inked\": %lu, "
                    "\"box\": [%u, %u, %u, %u]}",
                    i ? ", " : "", page.pageSizeCode, page.resolution, page.width, page.height,
                    page.colour ? "true" : "false", page.duplex, page.mediaSource, page.orientation, inked(page),
                    box[0], box[1], box[2], box[3]);
    }
    std::printf("]}\n");
    return 0;
}
