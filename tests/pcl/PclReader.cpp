/*
 * Parses a print job held in memory: a UEL, a PJL header, PCL pages, then a PJL trailer. The
 * stages run in that order and share one cursor, at_, and the job being filled. In the PCL stage,
 * escape sequences change a simulated printer state; starting a raster copies that state into an
 * open page, row transfers decode into its bitmap, and a form feed or printer reset moves the page
 * into the job. A construct the reader does not know stops it, with the first failure kept as the
 * error text and the job so far still returned.
 */
#include "tests/pcl/PclReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace VQ {
namespace SNMP_Printing {
namespace {

const std::string_view kUel = "\x1B%-12345X";

// One Reader serves one job: read() does not rewind the cursor or the page state, so a second call
// would carry on where the first stopped. It holds a view of the bytes and a reference to the
// error string, so both must outlive it.
class Reader {
public:
    Reader(const std::vector<unsigned char>& data, std::string& error)
        : text_(reinterpret_cast<const char*>(data.data()), data.size()), error_(error) {}

    // A stage that returns false has already set the error, so the job is returned as it stands. A
    // page still open at that moment stays in page_ and is missing from the result.
    PclReadJob read() {
        error_.clear();
        if (!takeUel()) return fail("the job does not start with UEL");
        if (!readPjlStart()) return job_;
        if (!readPcl()) return job_;
        readPjlEnd();
        return job_;
    }

private:
    PclReadJob fail(const std::string& why) {
        // The first message wins, so a precise one from quotedName() survives the caller's more
        // general one. The byte is where at_ stands, which can be past the fault: transfer() steps
        // over a row's data before decoding it.
        if (error_.empty()) error_ = why + " (at byte " + std::to_string(at_) + ")";
        return job_;
    }
    bool failed(const std::string& why) {
        fail(why);
        return false;
    }

    bool takeUel() {
        // substr() shortens the piece near the end of the data, so a cut-off UEL simply compares
        // unequal and at_ stays put.
        if (text_.substr(at_, kUel.size()) != kUel) return false;
        at_ += kUel.size();
        return true;
    }

    // One PJL line, without its CR LF; false at the end or without a line end.
    bool takeLine(std::string& line) {
        const std::size_t end = text_.find("\r\n", at_);
        if (end == std::string_view::npos) return false;
        line.assign(text_.substr(at_, end - at_));
        at_ = end + 2;
        return true;
    }

    static bool number(const std::string& text, int& value) {
        // Nine digits at most, so the largest value, 999999999, fits an int. On a bad character
        // value may already hold the digits before it; use it only after true.
        if (text.empty() || text.size() > 9) return false;
        value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    }

    // NAME="..." of a PJL line, checked as PJL wants it.
    bool quotedName(const std::string& line, const std::string& prefix, std::string& name) {
        // The prefix ends with the opening quote. Without the extra length check a line that stops
        // right there would have that same quote taken as the closing one.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') {
            return failed("bad PJL line: " + line);
        }
        name = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (name.size() > 80) return failed("PJL name longer than 80 characters");
        for (unsigned char c : name) {
            if (c < 0x20 || c >= 0x7F || c == '"') return failed("PJL name with a byte PJL does not allow");
        }
        return true;
    }

    // The header needs a bare @PJL line first, exactly one JOB NAME, and ENTER LANGUAGE=PCL last.
    // The SET lines between may come in any order, and a repeated one overwrites the earlier
    // value.
    bool readPjlStart() {
        std::string line;
        if (!takeLine(line) || line != "@PJL") return failed("no @PJL line after UEL");
        bool named = false;
        for (;;) {
            if (!takeLine(line)) return failed("PJL header without ENTER LANGUAGE");
            int value = 0;
            if (line == "@PJL ENTER LANGUAGE=PCL") break;
            if (line.compare(0, 10, "@PJL JOB N") == 0) {
                if (named || !quotedName(line, "@PJL JOB NAME=\"", job_.jobName)) {
                    return failed("bad or second JOB line");
                }
                named = true;
            } else if (line.compare(0, 13, "@PJL SET QTY=") == 0 && number(line.substr(13), value)) {
                job_.quantity = value;
            } else if (line.compare(0, 16, "@PJL SET COPIES=") == 0 && number(line.substr(16), value)) {
                job_.copies = value;
            } else if (line.compare(0, 20, "@PJL SET RESOLUTION=") == 0 && number(line.substr(20), value)) {
                job_.pjlResolution = value;
            } else {
                // SET lines whose value number() refuses also land here, for example QTY=-1.
                return failed("unknown PJL line: " + line);
            }
        }
        if (!named) return failed("PJL job without JOB NAME");
        return true;
    }

    // Sets closed only if an EOJ line is followed by a UEL that ends the data. Data that stops
    // before EOJ or right after it leaves closed false without an error, so an empty error does
    // not prove a closed job.
    void readPjlEnd() {
        std::string line;
        if (at_ == text_.size()) return;  // no end: not closed
        if (!takeLine(line)) {
            fail("PJL after the job without a line end");
            return;
        }
        if (!quotedName(line, "@PJL EOJ NAME=\"", job_.endName)) return;
        if (at_ == text_.size()) return;
        if (!takeUel()) {
            fail("something other than UEL after EOJ");
            return;
        }
        if (at_ != text_.size()) {
            fail("bytes after the job's last UEL");
            return;
        }
        job_.closed = true;
    }

    // The printer's state.
    struct Printer {
        // -1 means the job has not set the value. It reaches the page unchanged, except for width
        // and height, which startRaster() insists on.
        int pageSize = -1, orientation = -1, source = -1, duplex = -1;
        int resolution = 300;
        bool colour = false;
        int width = -1, height = -1;
        // Can change only inside a raster and returns to 0 at its end, so each raster starts with
        // method 0.
        int method = 0;
    };

    void resetPrinter() {
        printer_ = Printer();
        setup_.clear();
    }

    // A parameterised escape sequence: ESC, the parameterised and group
    // characters, then values each with its parameter character.
    bool readEscape() {
        if (at_ + 1 >= text_.size()) return failed("escape at the end");
        const char first = text_[at_ + 1];
        if (first == 'E') {
            at_ += 2;
            if (raster_) return failed("reset inside raster graphics");
            // The raster has ended but no form feed came, so the reset itself ejects the page,
            // recorded with formFeed false.
            if (page_) endPage(false);
            resetPrinter();
            return true;
        }
        if (first == '%') return failed("a % sequence other than UEL");
        if (at_ + 2 >= text_.size()) return failed("escape at the end");
        const char group = text_[at_ + 2];
        if (first < '!' || first > '/' || group < '`' || group > '~') return failed("unknown escape sequence");
        const std::string prefix{first, group};
        at_ += 3;
        for (;;) {
            // A value: a sign, digits, no fraction (the driver sends none).
            std::size_t start = at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            std::string digits(text_.substr(start, at_ - start));
            if (at_ >= text_.size()) return failed("escape sequence cut off");
            const char parameter = text_[at_++];
            if (parameter < '@' || parameter > '~' || (parameter > 'Z' && parameter < '`')) {
                return failed("bad parameter character in escape sequence");
            }
            // An upper-case parameter ends the sequence; a lower-case one means another value
            // follows under the same prefix. In ESC *r640s480T the 's' becomes 'S' by subtracting
            // 32, so command() gets S with 640 and then T with 480.
            const bool last = parameter >= '@' && parameter <= 'Z';
            const char upper = last ? parameter : static_cast<char>(parameter - 32);
            // The sign counts towards the nine characters. The limit keeps the sum within a long,
            // and lets command() narrow it to int without loss.
            if (digits.size() > 9) return failed("value too long");
            long value = 0;
            bool negative = false;
            for (char c : digits) {
                if (c == '-') negative = true;
                if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
            }
            if (negative) value = -value;
            // A command with binary data, such as *b#W, moves at_ past that data itself, so the
            // loop resumes after it. Whether digits were present is passed on because a missing
            // value also reads as 0.
            if (!command(prefix, value, !digits.empty(), upper)) return false;
            if (last) return true;
        }
    }

    bool setupCommand(const std::string& prefix, long value, char parameter) {
        // A page takes its settings when its raster starts, so a change after that could not reach
        // it.
        if (raster_ || page_) return failed("page command inside a page");
        // Stored in normal form, with an upper-case parameter and no plus sign: ESC &l+1o is kept
        // as "&l1O".
        setup_.push_back(prefix + std::to_string(value) + parameter);
        return true;
    }

    bool command(const std::string& prefix, long value, bool hasValue, char parameter) {
        const int v = static_cast<int>(value);
        if (prefix == "&l") {
            switch (parameter) {
            case 'S':
                if (v < 0 || v > 2) return failed("unknown duplex mode");
                printer_.duplex = v;
                return setupCommand(prefix, value, parameter);
            case 'A':
                printer_.pageSize = v;
                return setupCommand(prefix, value, parameter);
            case 'H':
                if (v < 0 || v > 8) return failed("unknown media source");
                printer_.source = v;
                return setupCommand(prefix, value, parameter);
            case 'O':
                if (v < 0 || v > 3) return failed("unknown orientation");
                printer_.orientation = v;
                return setupCommand(prefix, value, parameter);
            case 'E':
                // A zero margin is accepted but not added to setup_.
                if (v != 0 || raster_) return failed("top margin other than 0, or inside raster");
                return true;
            default:
                return failed("unknown &l command");
            }
        }
        if (prefix == "*p") {
            if ((parameter != 'X' && parameter != 'Y') || v != 0 || raster_) return failed("cursor move the driver does not make");
            return true;
        }
        if (prefix == "*t") {
            if (parameter != 'R' || raster_) return failed("unknown *t command or inside raster");
            if (v != 75 && v != 100 && v != 150 && v != 200 && v != 300 && v != 600) {
                return failed("unknown raster resolution");
            }
            printer_.resolution = v;
            return true;
        }
        if (prefix == "*v") {
            if (parameter != 'W' || raster_) return failed("unknown *v command or inside raster");
            // The six bytes follow the W directly, so they must be present before the comparison
            // and be skipped after it.
            if (v != 6 || at_ + 6 > text_.size()) return failed("configure image data of another length");
            static const unsigned char kDirectRgb[] = {0, 3, 0, 8, 8, 8};
            if (std::memcmp(text_.data() + at_, kDirectRgb, 6) != 0) {
                return failed("configure image data other than device RGB by pixel, 8 bits");
            }
            at_ += 6;
            // Stays set for later pages until a printer reset.
            printer_.colour = true;
            return true;
        }
        if (prefix == "*r") {
            switch (parameter) {
            case 'S':
                if (raster_ || v <= 0 || v > 65535) return failed("bad raster width");
                printer_.width = v;
                return true;
            case 'T':
                if (raster_ || v <= 0 || v > 65535) return failed("bad raster height");
                printer_.height = v;
                return true;
            case 'A':
                if (v != 0 && v != 1) return failed("raster start mode the driver does not use");
                return startRaster();
            case 'C':
                if (hasValue) return failed("end raster with a value");
                if (!raster_) return failed("end raster outside raster graphics");
                // Only the raster ends here. The page stays open until a form feed or reset, and a
                // second raster on it is refused.
                raster_ = false;
                printer_.method = 0;
                return true;
            default:
                return failed("unknown *r command");
            }
        }
        if (prefix == "*b") {
            if (!raster_) return failed("*b command outside raster graphics");
            switch (parameter) {
            case 'M':
                // This range also bounds the index into rowsByMethod in transfer().
                if (v < 0 || v > 3) return failed("compression method " + std::to_string(v) + " is not read");
                printer_.method = v;
                return true;
            case 'W':
                return transfer(value);
            case 'Y':
                if (v <= 0) return failed("Y offset of no rows");
                if (page_->colour) return failed("Y offset in colour, where its fill is not white");
                // Skipped rows keep the bitmap's initial fill. Moving past the height is not
                // caught here; the next transfer() reports it.
                row_ += static_cast<unsigned long>(v);
                // The next delta row then builds on zeros, not on the last row sent.
                std::fill(seed_.begin(), seed_.end(), 0);
                seedCleared_ = true;
                ++job_.yOffsets;
                return true;
            default:
                return failed("unknown *b command");
            }
        }
        return failed("unknown command group " + prefix);
    }

    bool startRaster() {
        if (raster_) return failed("raster start inside raster graphics");
        if (page_) return failed("a second raster on one page");
        if (printer_.width <= 0 || printer_.height <= 0) return failed("raster without width and height");
        PclReadPage page;
        page.pageSizeCode = printer_.pageSize;
        page.orientation = printer_.orientation;
        page.mediaSource = printer_.source;
        page.duplex = printer_.duplex;
        page.resolution = printer_.resolution;
        page.colour = printer_.colour;
        page.width = static_cast<unsigned>(printer_.width);
        page.height = static_cast<unsigned>(printer_.height);
        // Colour takes three bytes a pixel; otherwise eight pixels share a byte, rounded up, so a
        // width of 10 gives (10 + 7) / 8 = 2 bytes.
        page.rowBytes = page.colour ? page.width * 3u : (page.width + 7u) / 8u;
        page.bitmap.assign(page.rowBytes * page.height, page.colour ? 0xFF : 0x00);
        page.setupCommands = setup_;
        // Each page lists just the commands sent since the previous raster start or reset. The
        // values in printer_ persist, so a page with an empty list still has the earlier size and
        // orientation.
        setup_.clear();
        page_ = std::move(page);
        raster_ = true;
        pageHasRows_ = false;
        row_ = 0;
        // The seed starts as zeros even for colour, whose bitmap is filled with 0xFF.
        seed_.assign(page_->rowBytes, 0);
        seedCleared_ = true;
        decoded_.assign(page_->rowBytes, 0);
        return true;
    }

    // decoded_ is exactly one row long, so this check keeps methods 0 to 2 from writing past it.
    // Method 3 does its own checks.
    bool put(std::size_t& length, unsigned char byte) {
        if (length >= decoded_.size()) return failed("row longer than the raster width");
        decoded_[length++] = byte;
        return true;
    }

    // Decodes one row into decoded_, then copies it to the bitmap and makes it the seed. A size of
    // 0 is valid: method 3 repeats the seed row, while the others give a zero row in monochrome.
    bool transfer(long size) {
        if (size < 0 || size > 32767 || at_ + static_cast<std::size_t>(size) > text_.size()) {
            return failed("transfer cut off or too long");
        }
        const auto* data = reinterpret_cast<const unsigned char*>(text_.data() + at_);
        const std::size_t n = static_cast<std::size_t>(size);
        at_ += n;
        if (page_->colour && (printer_.method == 1 || printer_.method == 2)) {
            return failed("run-length or TIFF in colour, which printers count in bytes or in pixels");
        }
        if (row_ >= page_->height) return failed("row below the raster height");
        std::size_t length = 0;
        switch (printer_.method) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) {
                if (!put(length, data[i])) return false;
            }
            break;
        case 1:
            if (n % 2 != 0) return failed("run-length row of odd length");
            for (std::size_t i = 0; i < n; i += 2) {
                // The count byte is one less than the number of copies: 2 followed by 0xFF puts
                // 0xFF three times.
                for (int k = 0; k <= data[i]; ++k) {
                    if (!put(length, data[i + 1])) return false;
                }
            }
            break;
        case 2:
            for (std::size_t i = 0; i < n;) {
                // Read as signed: 0 to 127 announces that many plus one literal bytes, and -1 to
                // -127 repeats the next byte. 0xFE is -2, so the byte is written three times; -128
                // does nothing.
                const int control = static_cast<signed char>(data[i++]);
                if (control >= 0) {
                    if (i + static_cast<std::size_t>(control) + 1 > n) return failed("TIFF literal cut off");
                    for (int k = 0; k <= control; ++k) {
                        if (!put(length, data[i++])) return false;
                    }
                } else if (control != -128) {
                    if (i >= n) return failed("TIFF repeat cut off");
                    for (int k = 0; k <= -control; ++k) {
                        if (!put(length, data[i])) return false;
                    }
                    ++i;
                }
            }
            break;
        case 3: {
            if (seedCleared_) ++job_.deltaRowsOnClearedSeed;
            // Starting from the seed lets bytes the commands do not touch carry over from the row
            // above.
            decoded_ = seed_;
            length = decoded_.size();
            std::size_t position = 0;
            for (std::size_t i = 0; i < n;) {
                const unsigned command = data[i++];
                // The top three bits hold the count less one, the low five the offset. 0x42 gives
                // count 2 + 1 = 3 and offset 2: skip two bytes, replace three.
                const std::size_t count = (command >> 5) + 1;
                std::size_t offset = command & 31u;
                // 31 means more offset bytes follow, added until one is not 255. 31, 255, 10 makes
                // 296.
                if (offset == 31) {
                    for (;;) {
                        if (i >= n) return failed("delta row offset cut off");
                        offset += data[i];
                        if (data[i++] != 255) break;
                    }
                }
                // The offset counts from the end of the previous replacement, not from the start
                // of the row.
                position += offset;
                if (i + count > n) return failed("delta row replacement cut off");
                if (position + count > decoded_.size()) return failed("delta row beyond the raster width");
                std::memcpy(decoded_.data() + position, data + i, count);
                i += count;
                position += count;
            }
            break;
        }
        default:
            return failed("unread compression method");
        }
        if (printer_.method != 3) {
            if (page_->colour && length != decoded_.size()) return failed("colour row shorter than the raster");
            // Clears what an earlier, longer row left in decoded_.
            std::fill(decoded_.begin() + static_cast<std::ptrdiff_t>(length), decoded_.end(), 0);
        }
        std::memcpy(page_->bitmap.data() + row_ * page_->rowBytes, decoded_.data(), decoded_.size());
        // Done for every method, so a delta row may follow a row sent with another one.
        seed_ = decoded_;
        seedCleared_ = false;
        ++row_;
        pageHasRows_ = true;
        ++job_.rowsByMethod[static_cast<std::size_t>(printer_.method)];
        return true;
    }

    // Needs an open page whose raster has ended; both callers check this first.
    void endPage(bool formFeed) {
        page_->formFeed = formFeed;
        job_.pages.push_back(std::move(*page_));
        page_.reset();
        pageHasRows_ = false;
    }

    bool readPcl() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\x1B') {
                // Tested before readEscape(), which rejects any sequence starting with %.
                if (text_.substr(at_, kUel.size()) == kUel) {
                    if (raster_ || page_) return failed("UEL with a page open");
                    at_ += kUel.size();
                    return true;
                }
                if (!readEscape()) return false;
            } else if (c == '\f') {
                ++at_;
                if (raster_) return failed("form feed inside raster graphics");
                if (!page_) return failed("form feed without a page");
                endPage(true);
            } else {
                return failed("a byte outside any PCL command");
            }
        }
        // Running out of data between pages is accepted here; readPjlEnd() then leaves the job not
        // closed.
        if (raster_ || page_) return failed("the stream ends inside a page");
        return true;
    }

    std::string_view text_;
    std::string& error_;
    std::size_t at_ = 0;
    PclReadJob job_;
    Printer printer_;
    std::vector<std::string> setup_;
    // Set from startRaster() until endPage(). While raster_ is true it holds a page, so the *b
    // commands use it after testing raster_ alone.
    std::optional<PclReadPage> page_;
    bool raster_ = false;
    bool pageHasRows_ = false;
    // True while seed_ is the zero row made by a raster start or Y offset, rather than a row that
    // was sent.
    bool seedCleared_ = false;
    unsigned long row_ = 0;
    std::vector<unsigned char> seed_;
    std::vector<unsigned char> decoded_;
};

}  // namespace

// The error is cleared first, so an empty string afterwards means nothing was refused. With an
// error set, the job holds what was read before it.
PclReadJob readPcl(const std::vector<unsigned char>& data, std::string& error) {
    return Reader(data, error).read();
}

}  // namespace SNMP_Printing
}  // namespace VQ
