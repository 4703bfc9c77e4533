# ctest-timeout: 400
"""Bad documents through the printer application on the simulated network:
a corrupt PDF, an image larger than the page limits, PostScript that loops
forever or reaches for files outside its job. Each job ends aborted within
the rendering limit with a message that says what was wrong, nothing outside
the job is read or written, what reached the printer is a closed PJL job,
and the next job prints.
"""

import os
import subprocess
import time
import unittest

from simapp import AppTestCase, SimApp, make_documents, read_pcl, require_app
from simnet import PrinterSetup, SimNet

# The application's rendering limit here, in seconds (its default is 300).
RENDER_LIMIT = 4
# What a job may take beyond the limit: the queue, Ghostscript's start, polling.
SLACK = 15


def setUpModule():
    require_app()


class AppBadDocumentsTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="desk")]).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(options=["render-time-limit=%d" % RENDER_LIMIT])
            cls.app.cli(["add", "-d", "desk", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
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

    def assert_aborted_cleanly(self, path, document_format, message_parts, reason=None):
        """The job ends aborted in time with a message naming the fault, the
        printer got nothing or a closed PJL job, and the next job prints."""
        p = self.net.printers[0]
        before = len(p.sink_jobs())
        started = time.monotonic()
        job = self.app.submit("desk", path, document_format)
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
            read = read_pcl(got["file"])
            self.assertEqual(read["error"], "", (name, read))
            self.assertTrue(read["closed"], (name, read))
        good, good_format, pages = self.docs["ps"]
        before = len(p.sink_jobs())
        job = self.app.submit("desk", good, good_format)
        report = self.app.wait_job("desk", job, timeout=90)
        self.assertEqual(report.get("job-state"), "completed", (name, "next job", report, self.app.log_tail()))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
        self.assertTrue(read["closed"], read)
        self.assertEqual(len(read["pages"]), pages, read)
        return message

    def test_a_corrupt_pdf(self):
        path = self.write("corrupt.pdf", b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\n" +
                          os.urandom(4000) + b"\ntrailer << /Root 1 0 R >>\n%%EOF\n")
        self.assert_aborted_cleanly(path, "application/pdf", ["could not be read"])

    def test_an_image_larger_than_the_page_limits(self):
        # PAPPL takes images up to 16384 pixels a side. PAPPL 1.3.1 decodes
        # images itself and says why only in its log and the job's reasons:
        # its job message stays "Job aborted.", and no hook of the
        # application's runs between its check and the job's end.
        path = os.path.join(self.net.workdir, "wide.jpg")
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeggray", "-r72", "-g20000x8",
                        "-o", path, "-c", "showpage"], check=True, timeout=60, stdout=subprocess.DEVNULL)
        self.assert_aborted_cleanly(path, "image/jpeg", [], reason="document-unprintable-error")
        self.assertIn("JPEG image is too large to print.", self.app.log_tail(400000))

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
