# ctest-timeout: 400
"""Bad documents through the printer application on the simulated network:
a corrupt PDF, a PWG raster stream cut short, images larger than the page
limits or damaged, PostScript that loops forever or reaches for files
outside its job. Each job ends aborted within the rendering limit with a
message that says what was wrong, nothing outside the job is read or
written, what reached the printer is a closed PJL job, and the next job
prints.
"""

import os
import re
import struct
import subprocess
import sys
import time
import unittest
import zlib

from simapp import PORT, AppTestCase, SimApp, make_documents, read_pcl, require_app
from simcups import _ipp_attr
from simnet import PrinterSetup, SimNet

# The application's rendering limit here, in seconds (its default is 300).
RENDER_LIMIT = 4
# How long a client streaming raster may send nothing (its default is 60).
READ_LIMIT = 3
# What a job may take beyond the limit: the queue, Ghostscript's start, polling.
SLACK = 15


def setUpModule():
    require_app()


def png(width, height, colour_type, row):
    """A PNG of `height` equal lines: `row` is one line's bytes (8 bits a sample)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    pixels = zlib.compress((b"\0" + row) * height)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


# A client that sends an IPP request from standard input as one HTTP chunk,
# never the last chunk, and waits with its connection open.
STALLING_CLIENT = r"""
import socket, sys, time
body = sys.stdin.buffer.read()
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"POST /ipp/print/desk HTTP/1.1\r\nHost: localhost:%s\r\nContent-Type: application/ipp\r\n"
          b"Transfer-Encoding: chunked\r\n\r\n" % sys.argv[1].encode() + b"%x\r\n" % len(body) + body + b"\r\n")
s.settimeout(120)
try:
    while s.recv(65536):
        pass
except OSError:
    pass
time.sleep(120)
"""


class AppBadDocumentsTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        # desk speaks PCL alone; counter makes copies itself (PJL).
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="desk"),
                          PrinterSetup(model="Writer 9000 (ABC)", sysname="counter",
                                       device_id="MFG:VQ;CMD:PCL,PJL;MDL:Writer 9000 (ABC);CLS:PRINTER;")]).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(options=["render-time-limit=%d" % RENDER_LIMIT, "read-time-limit=%d" % READ_LIMIT])
            cls.app.cli(["add", "-d", "desk", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
            cls.app.cli(["add", "-d", "counter", "-v", cls.net.printers[1].uri, "-m", "vqip_pcl"])
            cls.docs = make_documents(cls.net.workdir)
        except Exception:
            cls.net.stop()
            raise

    def write(self, name, data):
        path = os.path.join(self.net.workdir, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
        return path

    def assert_aborted_cleanly(self, path, document_format, message_parts, reason=None, submit=None):
        """The job ends aborted in time with a message naming the fault, the
        printer got nothing or a closed PJL job, and the next job prints.
        `submit` (path -> job id) sends the job in place of a Print-Job."""
        p = self.net.printers[0]
        before = len(p.sink_jobs())
        started = time.monotonic()
        job = submit(path) if submit else self.app.submit("desk", path, document_format)
        report = self.app.wait_job("desk", job, timeout=RENDER_LIMIT + SLACK + 30)
        took = time.monotonic() - started
        name = os.path.basename(path)
        self.assertEqual(report.get("job-state"), "aborted", (name, report, self.app.log_tail()))
        message = report.get("job-state-message", "")
        if message_parts:
            self.assertTrue(any(part in message for part in message_parts), (name, message, message_parts))
        if reason:
            self.assertIn(reason, report.get("job-state-reasons", ""), (name, report))
        self.assertLess(took, RENDER_LIMIT + SLACK, (name, report))
        time.sleep(1)
        for got in p.sink_jobs()[before:]:
            if got["bytes"] == 0:
                continue  # a connection the job left before sending anything
            read = read_pcl(got["file"])
            self.assertEqual(read["error"], "", (name, read))
            self.assertTrue(read["closed"], (name, read))
        good, good_format, pages = self.docs["ps"]
        before = len(p.sink_jobs())
        started = time.monotonic()
        job = self.app.submit("desk", good, good_format)
        report = self.app.wait_job("desk", job, timeout=90)
        self.assertEqual(report.get("job-state"), "completed", (name, "next job", report, self.app.log_tail()))
        # The printer is free again once the bad job has ended: the next job is not kept waiting.
        self.assertLess(time.monotonic() - started, SLACK, (name, "next job"))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
        self.assertTrue(read["closed"], read)
        self.assertEqual(len(read["pages"]), pages, read)
        return message

    def test_a_corrupt_pdf(self):
        path = self.write("corrupt.pdf", b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\n" +
                          os.urandom(4000) + b"\ntrailer << /Root 1 0 R >>\n%%EOF\n")
        self.assert_aborted_cleanly(path, "application/pdf", ["could not be read"])

    def test_an_image_larger_than_the_page_limits(self):
        # PAPPL takes images up to 16384 pixels a side; the application reads
        # them itself, and says so.
        path = os.path.join(self.net.workdir, "wide.jpg")
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeggray", "-r72", "-g20000x8",
                        "-o", path, "-c", "showpage"], check=True, timeout=60, stdout=subprocess.DEVNULL)
        self.assert_aborted_cleanly(path, "image/jpeg",
                                    ["The JPEG image is 20000 x 8 pixels: images up to 16384 x 16384 pixels"],
                                    reason="document-unprintable-error")

    def test_raster_cut_short_and_bad_pngs(self):
        # PWG raster comes straight from the request (ipptool sends it
        # chunked, as CUPS does): cut inside a page, PAPPL 1.3.1 alone waits
        # a minute for each missing line; cut inside a later page's header,
        # it prints the pages before and calls the job completed. PAPPL's
        # own PNG reading, after any libpng error (a PNG wider than its
        # limit is enough), repeats the error without end.
        with open(self.docs["pwg"][0], "rb") as f:
            raster = f.read()
        # Each page of Ghostscript's raster starts with its header, whose first field is "PwgRaster".
        second_header = raster.find(b"PwgRaster", 8)
        third_header = raster.find(b"PwgRaster", second_header + 1)
        self.assertGreater(second_header, 0)
        self.assertGreater(third_header, second_header)
        # Apple raster (URF) of two pages alike, so alike in size after the file's 12-byte header.
        urf_path = os.path.join(self.net.workdir, "two.urf")
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sPAPERSIZE=a4", "-sDEVICE=urf", "-r300",
                        "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-o", urf_path,
                        "-c", "72 72 300 200 rectfill showpage " * 2],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        with open(urf_path, "rb") as f:
            urf = f.read()
        urf_page = (len(urf) - 12) // 2
        ink = png(300, 40, 0, b"\0" * 300)
        cases = [
            ("cut-in-page.pwg", raster[:(second_header + third_header) // 2], "image/pwg-raster",
             "The document ends in the middle of page 2, after", "document-format-error"),
            ("cut-in-header.pwg", raster[:second_header + 900], "image/pwg-raster",
             "The document ends in the header of page 2", "document-format-error"),
            ("cut-in-page.urf", urf[:12 + urf_page * 3 // 2], "image/urf",
             "The document ends in the middle of page 2, after", "document-format-error"),
            ("wide.png", png(20000, 2, 0, b"\xc8" * 20000), "image/png",
             "The PNG image is 20000 x 2 pixels: images up to 16384 x 16384 pixels", "document-unprintable-error"),
            ("damaged.png", ink[:len(ink) // 2], "image/png", "The PNG image could not be read", "document-format-error"),
        ]
        for name, data, document_format, message, reason in cases:
            with self.subTest(name):
                self.assert_aborted_cleanly(self.write(name, data), document_format, [message], reason=reason)

    def test_a_client_that_stops_sending_raster(self):
        # PAPPL reads raster while it prints it and waits on the connection
        # without end: a client that stops in the middle of page 2 and keeps
        # its connection open would hold the printer.
        with open(self.docs["pwg"][0], "rb") as f:
            raster = f.read()
        second_header = raster.find(b"PwgRaster", 8)
        third_header = raster.find(b"PwgRaster", second_header + 1)
        path = self.write("stalled.pwg", raster[:(second_header + third_header) // 2])

        def submit_and_stall(path):
            with open(path, "rb") as f:
                document = f.read()
            request = struct.pack("!BBHI", 2, 0, 0x0002, 7) + b"\x01" + b"".join([
                _ipp_attr(0x47, "attributes-charset", "utf-8"),
                _ipp_attr(0x48, "attributes-natural-language", "en"),
                _ipp_attr(0x45, "printer-uri", "ipp://localhost:%d/ipp/print/desk" % PORT),
                _ipp_attr(0x42, "requesting-user-name", "tester"),
                _ipp_attr(0x42, "job-name", "stalled"),
                _ipp_attr(0x49, "document-format", "image/pwg-raster")]) + b"\x03" + document
            # The client sends one chunk and no last chunk, then waits for the
            # answer with its connection open (for longer than the test waits).
            client = subprocess.Popen(self.net.client_cmd([sys.executable, "-c", STALLING_CLIENT, str(PORT)]),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(client.kill)
            client.stdin.write(request)
            client.stdin.close()
            # The job is the newest one the printer has.
            listing = self.app._test_file("get-jobs.test", """{
  NAME "Get-Jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-name
  STATUS successful-ok
}
""")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                out = self.net.client_run(["ipptool", "-tv", self.app.printer_uri("desk"), listing], timeout=30).stdout
                ids = [int(m) for m in re.findall(r"job-id \(integer\) = (\d+)", out)]
                names = re.findall(r"job-name \(nameWithoutLanguage\) = (\S+)", out)
                if "stalled" in names:
                    return max(ids)
                time.sleep(0.5)
            self.fail("the stalled job never appeared")

        self.assert_aborted_cleanly(path, "image/pwg-raster",
                                    ["The client sent nothing for %d seconds; the document ends in the middle of page 2"
                                     % READ_LIMIT], reason="document-format-error", submit=submit_and_stall)

    def test_pngs_print_as_their_pixels_over_white_paper(self):
        # The same picture (a black left half) as grey, as grey whose right
        # half is transparent, and as RGB: the same page, and ink on it.
        p = self.net.printers[0]
        width, half = 400, 200
        cases = [
            ("grey.png", png(width, 100, 0, b"\0" * half + b"\xff" * half)),
            ("transparent.png", png(width, 100, 4, b"\0\xff" * half + b"\0\0" * half)),
            ("rgb.png", png(width, 100, 2, b"\0\0\0" * half + b"\xff\xff\xff" * half)),
        ]
        inked = {}
        for name, data in cases:
            before = len(p.sink_jobs())
            job = self.app.submit("desk", self.write(name, data), "image/png")
            report = self.app.wait_job("desk", job, timeout=60)
            self.assertEqual(report.get("job-state"), "completed", (name, report, self.app.log_tail()))
            read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
            self.assertTrue(read["closed"], (name, read))
            self.assertEqual(len(read["pages"]), 1, (name, read))
            inked[name] = read["pages"][0]["inked"]
        self.assertGreater(inked["grey.png"], 0, inked)
        self.assertEqual(len(set(inked.values())), 1, inked)

    def test_copies_of_an_image(self):
        # PAPPL repeats an image's page for each copy; a printer that makes
        # copies itself gets the page once and the number in its PJL job.
        path = self.write("copies.png", png(40, 20, 0, b"\0" * 40))
        for name, printer, pages, quantity in (("desk", self.net.printers[0], 2, 0),
                                               ("counter", self.net.printers[1], 1, 2)):
            for document, document_format in ((path, "image/png"), (self.docs["jpeg"][0], "image/jpeg")):
                with self.subTest(name + " " + document_format):
                    before = len(printer.sink_jobs())
                    job = self.app.submit(name, document, document_format, options={"copies": ("integer", "2")})
                    report = self.app.wait_job(name, job, timeout=60)
                    self.assertEqual(report.get("job-state"), "completed", (report, self.app.log_tail()))
                    read = read_pcl(printer.wait_sink_jobs(before + 1)[-1]["file"])
                    self.assertTrue(read["closed"], read)
                    self.assertEqual((len(read["pages"]), read["quantity"]), (pages, quantity), read)

    def test_postscript_that_loops_forever(self):
        path = self.write("loop.ps", b"%!PS-Adobe-3.0\n{ 1 pop } loop\nshowpage\n")
        self.assert_aborted_cleanly(path, "application/postscript",
                                    ["took longer than %d seconds" % RENDER_LIMIT,
                                     "took more than %d" % RENDER_LIMIT])

    def test_postscript_that_reaches_for_files(self):
        canary = self.write("canary", b"not for documents\n")
        written = os.path.join(self.net.workdir, "written-by-document")
        # Each program prints a page only if the file operation succeeded.
        # Ghostscript refuses deleting and renaming with an ioerror that
        # names the operator, reading and writing as an invalid access.
        refused = "outside its job"
        cases = [
            ("shadow.ps", "(/etc/shadow) (r) file pop", refused),
            ("read.ps", "(%s) (r) file pop" % canary, refused),
            ("write.ps", "(%s) (w) file dup (x) writestring closefile" % written, refused),
            ("delete.ps", "(%s) deletefile" % canary, "ioerror in --deletefile--"),
            ("rename.ps", "(%s) (%s) renamefile" % (canary, written), "ioerror in --renamefile--"),
        ]
        for name, program, message in cases:
            with self.subTest(name):
                path = self.write(name, ("%%!PS-Adobe-3.0\n%s\n72 72 100 100 rectfill showpage\n" % program).encode())
                self.assert_aborted_cleanly(path, "application/postscript", [message])
                self.assertTrue(os.path.exists(canary), name)
                self.assertFalse(os.path.exists(written), name)


if __name__ == "__main__":
    unittest.main()
