#include "app/RasterStreamGuard.h"

#include <cups/http.h>
#include <cups/raster.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <memory>

#include "app/RasterStreamCheck.h"

namespace {

// One client raster stream: the connection's own reader and what came.
struct GuardedStream {
    cups_raster_iocb_t read = nullptr;
    void* context = nullptr;
    cups_raster_t* raster = nullptr;
    bool ended = false;
    bool stalled = false;
    RasterStreamCheck check;
};

std::atomic<int> readTimeLimitSeconds{60};

// PAPPL reads a client's raster on the client's thread, from opening the
// stream to closing it, and calls the driver on that thread in between.
thread_local GuardedStream* current = nullptr;

ssize_t guardedRead(void* context, unsigned char* buffer, size_t bytes) {
    GuardedStream* stream = static_cast<GuardedStream*>(context);
    if (stream->ended) return 0;
    // Bytes already buffered count as ready; else wait no longer than the limit.
    http_t* http = static_cast<http_t*>(stream->context);
    if (!httpWait(http, readTimeLimitSeconds.load() * 1000)) {
        stream->ended = true;
        stream->stalled = true;
        // PAPPL drains the rest of the request straight from the connection
        // before it lets the printer go: make that end at once too. The
        // answer still goes out on the connection's other half.
        ::shutdown(httpGetFd(http), SHUT_RD);
        return -1;
    }
    const ssize_t got = stream->read(stream->context, buffer, bytes);
    if (got <= 0) {
        stream->ended = true;
        return got < 0 ? -1 : 0;
    }
    stream->check.feed(buffer, static_cast<std::size_t>(got));
    return got;
}

using OpenFunction = cups_raster_t* (*)(cups_raster_iocb_t, void*, cups_mode_t);
using CloseFunction = void (*)(cups_raster_t*);

OpenFunction libcupsOpen() {
    static const OpenFunction open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "cupsRasterOpenIO"));
    return open;
}

CloseFunction libcupsClose() {
    static const CloseFunction close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "cupsRasterClose"));
    return close;
}

// A stream read from a client's connection, the one PAPPL streams raster from.
bool fromConnection(cups_raster_iocb_t read, cups_mode_t mode) {
    return mode == CUPS_RASTER_READ && read == reinterpret_cast<cups_raster_iocb_t>(&httpRead2);
}

}  // namespace

// PAPPL's calls reach these through the dynamic linker (as papplPrinterCreate's do).
extern "C" cups_raster_t* cupsRasterOpenIO(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode) {
    const OpenFunction open = libcupsOpen();
    if (!open) return nullptr;
    if (!fromConnection(iocb, mode) || current) return open(iocb, ctx, mode);
    auto stream = std::make_unique<GuardedStream>();
    stream->read = iocb;
    stream->context = ctx;
    stream->raster = open(&guardedRead, stream.get(), mode);
    if (!stream->raster) return nullptr;
    current = stream.release();
    return current->raster;
}

extern "C" void cupsRasterClose(cups_raster_t* r) {
    if (const CloseFunction close = libcupsClose()) close(r);
    if (r && current && current->raster == r) {
        delete current;
        current = nullptr;
    }
}

namespace RasterStreamGuard {

void setReadTimeLimit(int seconds) { readTimeLimitSeconds.store(seconds > 0 ? seconds : 60); }

bool streamEnded() { return current && current->ended; }

std::string cutMessage() {
    if (!streamEnded()) return std::string();
    std::string where = current->check.endMessage();
    if (!current->stalled) return where;
    const std::string silence = "The client sent nothing for " + std::to_string(readTimeLimitSeconds.load()) + " seconds";
    if (where.empty()) return silence;
    where[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(where[0])));
    return silence + "; " + where;
}

}  // namespace RasterStreamGuard
