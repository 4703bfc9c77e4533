// Feeds arbitrary bytes, as a client's PWG or Apple raster upload, to the
// check of where a raster stream ended, once in one piece and once in
// pieces of the size the first byte picks (a connection's reads come in any
// size): both must agree on the pages whole and on what is missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/RasterStreamCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0];
    RasterStreamCheck whole, pieces;
    whole.feed(data + 1, size - 1);
    for (std::size_t at = 1; at < size; at += piece) pieces.feed(data + at, size - at < piece ? size - at : piece);
    if (whole.pagesComplete() != pieces.pagesComplete() || whole.endMessage() != pieces.endMessage()) std::abort();
    return 0;
}
