#ifndef VQIP_RASTER_STREAM_GUARD_H
#define VQIP_RASTER_STREAM_GUARD_H

#include <string>

// PWG and Apple raster come straight from the client's connection: PAPPL
// 1.3.1 reads them with libcups's raster reader on httpRead2 while the
// client waits for its answer. When a page is cut short, PAPPL goes on asking
// for each of the page's missing lines, and on a chunked request (what
// ipptool and CUPS send) libcups then waits up to 60 seconds a line for a
// next chunk that never comes, holding the printer for hours; with a
// Content-Length it finishes at once and calls the short page printed.
//
// The program's own cupsRasterOpenIO (below PAPPL's calls, as
// papplPrinterCreate is) puts a guard between the reader and the
// connection: once the connection has said the document ended, it is not
// read again, and what was read is followed (RasterStreamCheck) so that the
// driver's callbacks, on the same thread, can tell a cut page from a whole
// one. A client that sends nothing for the read limit counts as ended
// there too: PAPPL's connection reads wait without end.
namespace RasterStreamGuard {

// The seconds a guarded stream waits for its client's next bytes (set once,
// before the server starts; 60 until then).
void setReadTimeLimit(int seconds);

// Whether this thread reads a client's raster stream through a guard and
// that stream has ended (its end reached or its connection failed).
bool streamEnded();

// When this thread's raster stream has ended where no page ends: what is
// missing ("The document ends in the middle of page 2, ..."); else empty.
std::string cutMessage();

}  // namespace RasterStreamGuard

#endif
