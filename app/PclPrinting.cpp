#include "app/PclPrinting.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ApplicationOptions.h"
#include "app/ImageFile.h"
#include "app/PrinterDevice.h"
#include "app/PrinterRegistry.h"
#include "app/RasterStreamGuard.h"
#include "app/ReadyMedia.h"
#include "pcl/PclRasterDriver.h"
#include "pcl/PrinterLanguages.h"
#include "render/GhostscriptRenderer.h"

using namespace VQ::SNMP_Printing;

namespace {

// The copies a job asks for when the options PAPPL hands the driver say
// otherwise (0: as they say): an image's page is repeated by PAPPL itself
// for each copy unless the printer makes the copies (PJL).
thread_local int copiesAsked = 0;
// The tray the job's sheets come from (ReadyMedia::jobSource), from what the
// client asked: PAPPL 1.3.1 would take a size's tray by its place in the
// ready list, which for the fallback sizes is no tray at all.
std::string jobSource(pappl_job_t* job, const pappl_pr_options_t* options) {
    bool sourceRequested = false;
    bool sizeRequested = false;
    if (ipp_attribute_t* col = papplJobGetAttribute(job, "media-col")) {
        sourceRequested = ippFindAttribute(ippGetCollection(col, 0), "media-source", IPP_TAG_ZERO) != nullptr;
        sizeRequested = true;
    } else if (papplJobGetAttribute(job, "media")) {
        sizeRequested = true;
    }
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return ReadyMedia::jobSource(sourceRequested ? options->media.source : nullptr, sizeRequested,
                                 options->media.size_name, data.media_ready, data.media_default.source);
}

// One job's way to the printer: its device job and the driver that writes
// into it, made once the job's resolution and colour are known (for PAPPL's
// raster, from the first page's own header).
class RasterJob {
public:
    RasterJob(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device), scope_(device, job) {}

    bool begun() const { return driver_ != nullptr; }
    PclResult begin(const pappl_pr_options_t* options, unsigned resolution, bool colour) {
        pappl_device_t* device = device_;
        source_ = jobSource(job_, options);
        driver_ = std::make_unique<PclRasterDriver>(
            jobSettings(job_, options, resolution, colour), [device](const unsigned char* data, std::size_t size) {
                return papplDeviceWrite(device, data, size) == static_cast<ssize_t>(size);
            });
        return driver_->startJob();
    }
    PclRasterDriver& driver() { return *driver_; }
    const std::string& source() const { return source_; }

    // Ends the PJL job (closed even when the document failed, so nothing is
    // left half-printed in the printer), then waits for the printer.
    bool end(bool documentComplete) {
        if (driver_) {
            const PclResult ended = documentComplete ? driver_->endJob() : driver_->abortJob();
            if (!ended.ok()) {
                papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", ended.message().c_str());
                documentComplete = false;
            }
        }
        const bool finished = scope_.finish(documentComplete);
        // PAPPL may have aborted the job before this (a raster page cut
        // short), which stops the device's job too: the document's fault,
        // not that, is what the job says.
        if (!fault_.empty()) papplJobSetMessage(job_, "%s", fault_.c_str());
        return finished;
    }

    // What was wrong with the document, kept as the job's message to its end.
    void fault(const std::string& message) { fault_ = message; }

    static PclJobSettings jobSettings(pappl_job_t* job, const pappl_pr_options_t* options, unsigned resolution,
                                      bool colour) {
        PclJobSettings settings;
        settings.jobName = papplJobGetName(job) ? papplJobGetName(job) : "";
        const PrinterDescription printer = describePrinter(deviceIdOf(job));
        const int asked = copiesAsked > 0 ? copiesAsked : options->copies;
        settings.copies = asked < 1 ? 1 : (asked > 999 ? 999 : asked);
        // Raster comes once: only a printer that counts copies (PJL) makes more.
        settings.printerCountsCopies = printer.languages.pjl;
        if (!settings.printerCountsCopies && settings.copies > 1) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer does not count copies: one copy is printed.");
            settings.copies = 1;
        }
        settings.resolution = static_cast<int>(resolution);
        settings.colour = colour;
        return settings;
    }

    // What the printer says it speaks; until its agent has said, PCL alone.
    static std::string deviceIdOf(pappl_job_t* job) {
        const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
        return uri ? PrinterRegistry::instance().deviceId(uri) : std::string();
    }

private:
    pappl_job_t* const job_;
    pappl_device_t* const device_;
    PrinterDevice::JobScope scope_;
    std::unique_ptr<PclRasterDriver> driver_;
    std::string fault_;
    std::string source_;
};

RasterJob* rasterJobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

PclDuplex duplexFor(pappl_sides_t sides) {
    if (sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) return PclDuplex::LongEdge;
    if (sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) return PclDuplex::ShortEdge;
    return PclDuplex::None;
}

PclPageSettings pageSettings(const pappl_pr_options_t* options, const std::string& source, unsigned width,
                             unsigned height, unsigned bitsPerPixel, std::size_t bytesPerLine) {
    PclPageSettings page;
    page.width = width;
    page.height = height;
    page.bitsPerPixel = bitsPerPixel;
    page.bytesPerLine = bytesPerLine;
    page.mediaName = options->media.size_name;
    page.mediaWidthHundredthsMm = options->media.size_width;
    page.mediaLengthHundredthsMm = options->media.size_length;
    // A raster page says which sheet it was made for; the sheet it is printed
    // on is that one, when PCL has it.
    const cups_page_header2_t& header = options->header;
    if (header.cupsPageSizeName[0] && pclPageSizeFor(header.cupsPageSizeName)) {
        page.mediaName = header.cupsPageSizeName;
        page.mediaWidthHundredthsMm = page.mediaLengthHundredthsMm = 0;
    } else if (header.PageSize[0] > 0 && header.PageSize[1] > 0) {
        // Points, 72 to the inch.
        const int sheetWidth = static_cast<int>(header.PageSize[0] * 2540 / 72);
        const int sheetLength = static_cast<int>(header.PageSize[1] * 2540 / 72);
        if (pclPageSizeFor("", sheetWidth, sheetLength)) {
            page.mediaName.clear();
            page.mediaWidthHundredthsMm = sheetWidth;
            page.mediaLengthHundredthsMm = sheetLength;
        }
    }
    if (const std::optional<PclMediaSource> tray = pclMediaSourceFor(source)) page.source = *tray;
    page.duplex = duplexFor(options->sides);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) page.dither[static_cast<std::size_t>(y * 16 + x)] = options->dither[y][x];
    return page;
}

bool failed(pappl_job_t* job, const PclResult& result) {
    if (result.ok()) return false;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", result.message().c_str());
    papplJobSetMessage(job, "%s", result.message().c_str());
    return true;
}

// The document is at fault: the job says what was wrong with it.
void documentFault(pappl_job_t* job, const std::string& message, pappl_jreason_t reason) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

// Ghostscript's pages into the driver, page by page as they are rendered.
class DocumentPages : public RasterPageSink {
public:
    DocumentPages(pappl_job_t* job, const pappl_pr_options_t* options, const std::string& source,
                  PclRasterDriver& driver)
        : job_(job), options_(options), source_(source), driver_(driver) {}

    bool startPage(const RasterPageHeader& header) override {
        const unsigned bits = header.colour == RasterColour::srgb8 ? 24 : header.colour == RasterColour::sgray8 ? 8 : 1;
        y_ = 0;
        papplJobSetImpressions(job_, static_cast<int>(header.pageNumber));
        return !failed(job_, driver_.startPage(pageSettings(options_, source_, header.width, header.height, bits,
                                                            header.bytesPerLine)));
    }
    bool writeLine(const unsigned char* line, std::size_t bytes) override {
        return !failed(job_, driver_.writeLine(y_++, line, bytes));
    }
    bool endPage() override {
        if (failed(job_, driver_.endPage())) return false;
        papplJobSetImpressionsCompleted(job_, 1);
        return true;
    }
    bool stopRequested() override { return papplJobIsCanceled(job_); }

private:
    pappl_job_t* const job_;
    const pappl_pr_options_t* const options_;
    const std::string& source_;
    PclRasterDriver& driver_;
    unsigned y_ = 0;
};

struct OptionsDelete {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};

// The largest document Ghostscript is given, and what it may use.
RenderSettings renderSettings(const pappl_pr_options_t* options, bool colour, int timeLimit, unsigned processes) {
    RenderSettings settings;
    settings.processes = processes;
    if (timeLimit > 0) {
        settings.wallClock = std::chrono::seconds(timeLimit);
        settings.process.cpuSeconds = static_cast<unsigned>(timeLimit);
    }
    settings.resolution = options->printer_resolution[0] >= 600 ? 600 : 300;
    settings.colour = colour ? RasterColour::srgb8 : RasterColour::black1;
    settings.defaultPaper = std::strncmp(options->media.size_name, "na_", 3) == 0 ? "letter" : "a4";
    // Every page on the job's sheet (points, 72 to the inch), turned as
    // orientation-requested says and fitted unless print-scaling is none:
    // Ghostscript cannot tell the page's size beforehand, so auto and
    // auto-fit fit every page (a smaller one grows) and fill fits too.
    settings.sheetWidthPoints = (options->media.size_width * 72 + 1270) / 2540;
    settings.sheetHeightPoints = (options->media.size_length * 72 + 1270) / 2540;
    settings.fitToSheet = options->print_scaling != PAPPL_SCALING_NONE;
    switch (options->orientation_requested) {
    case IPP_ORIENT_LANDSCAPE: settings.turn = PageTurn::quarterLeft; break;
    case IPP_ORIENT_REVERSE_LANDSCAPE: settings.turn = PageTurn::quarterRight; break;
    case IPP_ORIENT_REVERSE_PORTRAIT: settings.turn = PageTurn::half; break;
    default: settings.turn = PageTurn::none; break;
    }
    return settings;
}

bool copyUnchanged(pappl_job_t* job, pappl_device_t* device) {
    FILE* file = std::fopen(papplJobGetFilename(job), "rb");
    if (!file) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the print file: %s", std::strerror(errno));
        return false;
    }
    PrinterDevice::JobScope scope(device, job);
    unsigned char buffer[65536];
    bool copied = true;
    std::size_t got;
    while (copied && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (papplJobIsCanceled(job)) break;
        copied = papplDeviceWrite(device, buffer, got) == static_cast<ssize_t>(got);
    }
    if (std::ferror(file)) copied = false;
    std::fclose(file);
    return scope.finish(copied);
}

}  // namespace

namespace PclPrinting {

bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    (void)options;
    papplJobSetData(job, new RasterJob(job, device));
    return true;
}

bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
    (void)device;
    (void)page;
    RasterJob* state = rasterJobOf(job);
    if (!state) return false;
    // PAPPL hands the page as the client made it: its resolution is the job's.
    const cups_page_header2_t& header = options->header;
    if (!state->begun()) {
        const unsigned resolution = header.HWResolution[0];
        if ((resolution != 300 && resolution != 600) || header.HWResolution[1] != resolution) {
            const std::string message = "The document's resolution of " + std::to_string(resolution) + "x" +
                                        std::to_string(header.HWResolution[1]) +
                                        " dpi is not one the printer prints (300 or 600 dpi)";
            failed(job, PclResult::failure(PclResult::Code::InvalidSettings, message));
            papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
            return false;
        }
        if (failed(job, state->begin(options, resolution, header.cupsBitsPerPixel == 24))) return false;
    }
    return !failed(job, state->driver().startPage(pageSettings(options, state->source(), header.cupsWidth,
                                                               header.cupsHeight, header.cupsBitsPerPixel,
                                                               header.cupsBytesPerLine)));
}

bool writeLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line) {
    (void)device;
    RasterJob* state = rasterJobOf(job);
    return state && state->begun() && !failed(job, state->driver().writeLine(y, line, options->header.cupsBytesPerLine));
}

bool endPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
    (void)options;
    (void)device;
    RasterJob* state = rasterJobOf(job);
    if (!state || !state->begun()) return false;
    // A client's raster whose stream ended before this page's last line:
    // PAPPL would call the short page printed.
    if (RasterStreamGuard::streamEnded()) {
        std::string message = RasterStreamGuard::cutMessage();
        if (message.empty()) message = "The document ends in the middle of page " + std::to_string(page);
        documentFault(job, message, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        state->fault(message);
        return false;
    }
    return !failed(job, state->driver().endPage());
}

bool endJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    (void)options;
    (void)device;
    std::unique_ptr<RasterJob> state(rasterJobOf(job));
    papplJobSetData(job, nullptr);
    if (!state) return false;
    // PAPPL ends a job whose document failed here too, its state already aborted.
    bool complete = !papplJobIsCanceled(job) && papplJobGetState(job) != IPP_JSTATE_ABORTED;
    // A client's raster cut inside a page's header ends PAPPL's reading as
    // its end would.
    if (complete) {
        const std::string cut = RasterStreamGuard::cutMessage();
        if (!cut.empty()) {
            documentFault(job, cut, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
            state->fault(cut);
            complete = false;
        }
    }
    return state->end(complete) && complete;
}

bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
    const ApplicationOptions* application = static_cast<const ApplicationOptions*>(data);
    const int timeLimit = application ? application->renderTimeLimit : 0;
    const unsigned processes = application ? application->renderProcessesToUse() : 1;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* format = papplJobGetFormat(job);
    const PrinterDescription description = describePrinter(RasterJob::deviceIdOf(job));
    const bool isPdf = format && std::strcmp(format, "application/pdf") == 0;
    const bool speaks = isPdf ? description.languages.pdf : description.languages.postScript;
    if (speaks && PrinterRegistry::instance().sendsDocumentsUnchanged(papplPrinterGetName(printer)))
        return copyUnchanged(job, device);

    pappl_pr_driver_data_t driverData;
    papplPrinterGetDriverData(printer, &driverData);
    const bool colourPrinter = (driverData.color_supported & PAPPL_COLOR_MODE_COLOR) != 0;
    std::unique_ptr<pappl_pr_options_t, OptionsDelete> options(papplJobCreatePrintOptions(job, 0, colourPrinter));
    if (!options) return false;
    const bool colour = colourPrinter && options->print_color_mode == PAPPL_COLOR_MODE_COLOR;
    const RenderSettings render = renderSettings(options.get(), colour, timeLimit, processes);
    RasterJob state(job, device);
    if (failed(job, state.begin(options.get(), render.resolution, colour))) return state.end(false);
    DocumentPages pages(job, options.get(), state.source(), state.driver());
    const RenderStatus rendered = GhostscriptRenderer(render).render(papplJobGetFilename(job), pages);
    if (!rendered.ok() && rendered.kind() != RenderStatus::Kind::stopped) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", rendered.message().c_str());
        papplJobSetMessage(job, "%s", rendered.message().c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    }
    return state.end(rendered.ok());
}

bool printImage(pappl_job_t* job, pappl_device_t* device, void* data) {
    const ImageFile::Limits limits = data ? *static_cast<const ImageFile::Limits*>(data) : ImageFile::Limits();
    const char* format = papplJobGetFormat(job);
    const bool png = format && std::strcmp(format, "image/png") == 0;
    ImageFile image = ImageFile::open(papplJobGetFilename(job), png ? ImageFile::Kind::png : ImageFile::Kind::jpeg, limits);
    if (!image.ok()) {
        documentFault(job, image.message(),
                      image.tooLarge() ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        return false;
    }
    std::unique_ptr<pappl_pr_options_t, OptionsDelete> options(papplJobCreatePrintOptions(job, 1, image.colour()));
    if (!options) return false;
    const int channels = options->header.cupsBitsPerPixel == 24 ? 3 : 1;
    std::vector<unsigned char> pixels;
    if (!image.decode(channels, pixels)) {
        documentFault(job, image.message(), PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        return false;
    }
    // PAPPL places and scales the image on the page and hands its lines to
    // the raster callbacks; photographs smoothed, drawings not. It repeats
    // the page for each copy: a printer that makes copies itself gets it
    // once, with the copies asked for in its PJL job.
    struct CopiesAsked {
        explicit CopiesAsked(int copies) { copiesAsked = copies; }
        ~CopiesAsked() { copiesAsked = 0; }
    };
    const bool printerCopies = describePrinter(RasterJob::deviceIdOf(job)).languages.pjl;
    const CopiesAsked asked(printerCopies ? options->copies : 1);
    if (printerCopies) options->copies = 1;
    return papplJobFilterImage(job, device, options.get(), pixels.data(), static_cast<int>(image.width()),
                               static_cast<int>(image.height()), channels, image.pixelsPerInch(), !png);
}

int supportedMedia(const char** media, int most) {
    static const char* const kCandidates[] = {
        "iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "iso_a5_148x210mm",
        "na_executive_7.25x10.5in", "iso_a3_297x420mm", "na_ledger_11x17in", "iso_b5_176x250mm",
        "jis_b5_182x257mm", "na_number-10_4.125x9.5in", "iso_dl_110x220mm", "iso_c5_162x229mm",
        "na_monarch_3.875x7.5in",
    };
    int count = 0;
    for (const char* name : kCandidates) {
        if (count >= most) break;
        if (pclPageSizeFor(name)) media[count++] = name;
    }
    return count;
}

}  // namespace PclPrinting
