/*
 * Collects rendered pages in memory so that a test can inspect them afterwards. Lines go to the
 * page started last, and the public fields let a test order a stop beforehand and read the counts
 * later.
 */
#ifndef VQIP_TEST_RECORDING_SINK_H
#define VQIP_TEST_RECORDING_SINK_H

#include <string>
#include <vector>

#include "render/RasterPageSink.h"

namespace vqip_test {

// Keeps every page it is handed; stops after `stopAfterLines` lines when set.
class RecordingSink : public VQ::SNMP_Printing::RasterPageSink {
public:
    struct Page {
        VQ::SNMP_Printing::RasterPageHeader header;
        std::string pixels;
        bool ended = false;
    };
    bool startPage(const VQ::SNMP_Printing::RasterPageHeader& header) override {
        pages.push_back(Page{header, std::string(), false});
        return true;
    }
    bool writeLine(const unsigned char* line, std::size_t bytes) override {
        // A line before any page or of the wrong length is counted but not stored.
        if (pages.empty() || bytes != pages.back().header.bytesPerLine) badLines++;
        else pages.back().pixels.append(reinterpret_cast<const char*>(line), bytes);
        // Bad lines count too. With 3 set, the third call returns false; the default -1 is never
        // reached.
        return ++lines != stopAfterLines;
    }
    bool endPage() override {
        if (!pages.empty()) pages.back().ended = true;
        return true;
    }
    bool stopRequested() override { return stopNow; }

    std::vector<Page> pages;
    long lines = 0;
    long stopAfterLines = -1;
    int badLines = 0;
    bool stopNow = false;
};

}  // namespace vqip_test

#endif
