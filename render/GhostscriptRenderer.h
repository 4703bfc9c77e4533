#ifndef VQ_GHOSTSCRIPT_RENDERER_H
#define VQ_GHOSTSCRIPT_RENDERER_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "render/IsolatedProcess.h"
#include "render/PnmPageReader.h"
#include "render/RasterPageSink.h"
#include "render/RenderStatus.h"

namespace VQ {
namespace SNMP_Printing {

// How a document's pages are turned on the sheet, counter-clockwise as IPP
// and PostScript count: orientation-requested landscape is quarterLeft.
enum class PageTurn { none, quarterLeft, half, quarterRight };

// How documents are rendered and the limits a document must keep.
struct RenderSettings {
    std::string program = "/usr/bin/gs";
    // Who Ghostscript runs as when the caller is root.
    std::string user = "nobody";
    // Where each rendering gets its private, empty working directory.
    std::string scratchParent = "/tmp";
    unsigned resolution = 300;  // dots per inch, both directions
    RasterColour colour = RasterColour::black1;
    // The page size of a PostScript document that sets none, as Ghostscript
    // names them ("a4", "letter"); empty: Ghostscript's own default.
    std::string defaultPaper;
    // The sheet every page is made for, in points (1 to 14400); 0: each
    // page at its own size. With a sheet, `fitToSheet` scales each page to
    // fit it (centred; a landscape page on a portrait sheet is turned to
    // fit, as Ghostscript's FitPage does), else pages keep their size.
    int sheetWidthPoints = 0;
    int sheetHeightPoints = 0;
    bool fitToSheet = false;
    // Turned pages are scaled to fit the turned sheet and centred on it.
    PageTurn turn = PageTurn::none;
    std::chrono::seconds wallClock{300};
    // Interpreters that render one PDF at once, each its own share of the
    // pages (every n-th page) in its own process with the same limits; the
    // pages still reach the sink one at a time and in order. PostScript,
    // whose pages cannot be told apart without running all that comes
    // before them, always takes one.
    unsigned processes = 1;
    // Memory, processor seconds, file size (also the largest document taken) and open files.
    IsolatedProcess::Limits process;
    // Pages, page width and height in pixels, raster bytes in all.
    PnmPageReader::Limits output;
};

// Renders a PDF or PostScript document, hostile input from the network, to
// raster pages handed to a sink line by line. Ghostscript runs as a program
// of its own in an IsolatedProcess (not root, limited, no inherited
// descriptors, a private empty working directory that is also its only
// permitted place for files, -dSAFER), reads the document on its standard
// input and writes binary PNM to a pipe that is parsed as it comes, so a
// page goes to the printer while the next is rendered. The parent enforces
// the wall-clock limit by killing the process group, and the output limits
// as the headers arrive, before a page's lines are taken.
//     GhostscriptRenderer renderer(settings);
//     RenderStatus status = renderer.render("/var/spool/job.pdf", sink);
//     if (!status.ok()) abort with status.message();
// With `processes` above 1 the interpreters' pipes are read on a thread of
// the renderer's own and the pages handed to the sink on the caller's thread
// (at most about 32 MB of monochrome or grey pages wait between them; colour
// pages are not held), so the sink's work overlaps the reading.
// A PDF with `processes` above 1 is first counted (a short interpreter run
// of its own), then rendered by that many interpreters, each taking every
// n-th page (-sPageList), while the sink takes page 1 from the first, page 2
// from the second and so on: each interpreter renders its next page while
// the others' pages are encoded, and waits on its pipe with at most one page
// ready, so memory stays one page per interpreter. A document that cannot
// be counted is rendered by one interpreter, which reports what is wrong
// with it as before.
// PNM is the output because its header is three decimal numbers after a
// fixed magic, which bound checks cover whole; PWG raster would bring a
// 1796-byte header and run-length lines to validate for no gain on a pipe.
// A program rather than libgs in-process: the isolation needs a process of
// its own anyway, and libgs would save only the program's start (about 15 of
// the 40 ms a one-page job takes here; a 100-page job renders alike).
class GhostscriptRenderer {
public:
    explicit GhostscriptRenderer(RenderSettings settings);

    // Opens the document with the caller's rights and renders it.
    RenderStatus render(const std::string& documentPath, RasterPageSink& sink) const;
    // Renders what `document` holds from its current offset (a file or a pipe).
    RenderStatus render(int document, RasterPageSink& sink) const;

    // Ghostscript's command line for these settings, argv[0] included; a
    // `pageList` ("1,5,9") renders only those pages.
    std::vector<std::string> arguments(const std::string& pageList = std::string()) const;
    const RenderSettings& settings() const { return settings_; }

private:
    // The pages of the PDF `document` (a regular file at offset 0), or 0 when
    // they cannot be counted; an interpreter run in the same sandbox.
    unsigned countPages(int document) const;
    RenderStatus renderOne(int document, RasterPageSink& sink) const;
    RenderStatus renderShared(int document, unsigned pages, RasterPageSink& sink) const;
    // Runs `render` on a thread of its own, its pages handed to `sink` on
    // the caller's thread as they come.
    RenderStatus overlapped(const std::function<RenderStatus(RasterPageSink&)>& render, RasterPageSink& sink) const;

    RenderSettings settings_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
