# ctest-timeout: 600
"""The printer application (vqip-printer-app) on the simulated printer
network, as an IPP client sees it:

  * its device list is the project's discovery: each supported printer once,
    with the device URI the backend lists, and neither a host whose agent
    never answers nor a printer of another family;
  * every supported printer gets a queue by itself, once, named after its
    system name, with its location and its agent's device ID; a second start
    adds none;
  * printer-state-reasons and printer-supply follow the printer: low toner,
    paper out and an open door come and go as the agent says;
  * a 3-page PWG raster job, a JPEG, a 2-page PDF and a PostScript file each
    arrive as a closed PJL job of PCL raster pages, read back by the pcl
    tests' reader with the right page count, size and resolution; printer-
    ready PCL arrives byte for byte;
  * the 2-page PDF's pages, as the printer reads them, equal Ghostscript's
    own 600 dpi 1-bit rendering of it bit for bit inside PCL's logical page;
  * a private CUPS scheduler's driverless queue on the application's printer
    (lpadmin -m everywhere, as the README makes it) prints the 2-page PDF.
"""

import hashlib
import os
import subprocess
import time
import unittest

from simapp import AppTestCase, SimApp, make_documents, read_pcl, require_app
from simbackend import BACKEND
from simcups import CupsServer
from simnet import PrinterSetup, SimNet, Supply
from simproc import wait_for

class DeviceSearch:
    BROWSE = 5  # seconds the application's discovery browses


A4_CODE = 26
A4_MM = (210, 297)
# The PWG raster is sent at 300 dpi and printed at its own resolution; the
# documents rendered here are rendered at 600 dpi (print-quality normal).
RESOLUTION = {"pwg": 300, "jpeg": 600, "pdf": 600, "ps": 600}
# PCL prints raster inside its logical page, 71 dots at 300 dpi inside a
# metric sheet's left and right edges: the driver sends what lies there.
A4_INSET_300 = 71


def read_pbm(path):
    """A binary PBM: (width, height, rows as bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 2
    if data[:2] != b"P4":
        raise ValueError("%s is not a binary PBM" % path)
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while data[end:end + 1].isdigit():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    at += 1  # the one whitespace byte before the raster
    width, height = fields
    row = (width + 7) // 8
    if len(data) - at < row * height:
        raise ValueError("%s is cut short" % path)
    return width, height, [data[at + y * row:at + (y + 1) * row] for y in range(height)]


def bits(row, start, count):
    """`count` pixels of a packed row from pixel `start`, as an int."""
    value = int.from_bytes(row, "big")
    return (value >> (len(row) * 8 - start - count)) & ((1 << count) - 1)


def setUpModule():
    require_app()


class AppOnNetworkTest(AppTestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", sysname="front-desk", location="Room 7",
                     supplies=[Supply("Black Toner", 40)]),                     # 0
        PrinterSetup(model="Scribe 100", sysname="lab", supplies=[Supply("Black Toner", 3)]),  # 1 toner low
        PrinterSetup(model="Writer 7100", snmp=False),                          # 2 answers SLP only
        PrinterSetup(model="Copier 12", device_id="MFG:Other;CMD:PCL;MDL:Copier 12;"),  # 3 another family
    ]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(auto_add=True)
            wait_for(lambda: len(cls.app.printers()) >= 2, 30, "the printers to be added")
            cls.docs = make_documents(cls.net.workdir)
        except Exception:
            cls.net.stop()
            raise

    def test_each_supported_printer_is_listed_once_and_nothing_else(self):
        out = self.app.cli(["devices"], timeout=60).stdout.split()
        self.assertEqual(sorted(out), sorted([self.net.printers[0].uri, self.net.printers[1].uri]), out)

    def test_printers_are_added_once_with_name_location_and_device_id(self):
        self.assertEqual(sorted(self.app.printers()), ["front-desk", "lab"])
        attrs = self.app.attributes("front-desk")
        self.assertEqual(attrs.get("printer-location"), "Room 7", attrs)
        self.assertEqual(attrs.get("printer-make-and-model"), "VQ Writer 9000 (ABC)")
        self.assertIn("MDL:Writer 9000 (ABC)", attrs.get("printer-device-id", ""))
        # A second start (state kept) searches again and adds nobody twice.
        self.app.stop()
        self.app.start(auto_add=True)
        # The search at start browses for 5 s, then adds what is new.
        time.sleep(DeviceSearch.BROWSE + 3)
        self.assertEqual(sorted(self.app.printers()), ["front-desk", "lab"])

    def test_state_reasons_and_supplies_follow_the_printer(self):
        attrs = self.app.wait_printer("lab", lambda a: "toner-low" in a.get("printer-state-reasons", ""), 30,
                                      "toner-low on the low printer")
        self.assertIn("Black Toner", attrs.get("printer-supply-description", ""))
        self.assertIn("level=3", attrs.get("printer-supply", ""))
        p = self.net.printers[0]
        p.set_conditions(tray_empty=True)
        try:
            self.app.wait_printer("front-desk", lambda a: "media-empty" in a.get("printer-state-reasons", ""),
                                  30, "media-empty")
            p.set_conditions(tray_empty=False, door_open=True)
            # PAPPL 1.3.1 shows an open door as the open cover it is.
            attrs = self.app.wait_printer("front-desk",
                                          lambda a: "cover-open" in a.get("printer-state-reasons", ""), 30,
                                          "cover-open")
            self.assertNotIn("media-empty", attrs["printer-state-reasons"])
        finally:
            p.set_conditions(tray_empty=False, door_open=False)
        self.app.wait_printer("front-desk", lambda a: a.get("printer-state-reasons") == "none", 30,
                              "the reasons to clear")

    def test_documents_arrive_as_pcl_pages_of_the_right_count_and_size(self):
        p = self.net.printers[0]
        for name in ("pwg", "jpeg", "pdf", "ps"):
            path, document_format, pages = self.docs[name]
            before = len(p.sink_jobs())
            job = self.app.submit("front-desk", path, document_format)
            report = self.app.wait_job("front-desk", job, timeout=90)
            self.assertEqual(report.get("job-state"), "completed", (name, report, self.app.log_tail()))
            got = p.wait_sink_jobs(before + 1)[-1]
            read = read_pcl(got["file"])
            self.assertEqual(read["error"], "", (name, read))
            self.assertTrue(read["closed"], (name, read))
            self.assertEqual(len(read["pages"]), pages, (name, read))
            dpi = RESOLUTION[name]
            for page in read["pages"]:
                self.assertEqual(page["size_code"], A4_CODE, (name, page))
                self.assertEqual(page["resolution"], dpi, (name, page))
                # Ghostscript's A4 is 595 x 842 points, PWG's 210 x 297 mm: within 1 mm.
                width = A4_MM[0] * dpi / 25.4 - 2 * A4_INSET_300 * dpi / 300
                self.assertLessEqual(abs(page["width"] - width), dpi / 25.4, (name, page))
                self.assertLessEqual(abs(page["height"] - A4_MM[1] * dpi / 25.4), dpi / 25.4, (name, page))
                self.assertGreater(page["inked"], 0, (name, page))

    def test_pdf_pages_equal_ghostscripts_own_rendering(self):
        # The application renders 1-bit pages (pbmraw) with these options,
        # sharing a PDF's pages among its interpreters; the reference is one
        # interpreter rendering it whole. Both are Ghostscript's own halftone:
        # no dither of ours comes between, so the pages must match bit for
        # bit inside the logical page, the part of the sheet PCL prints.
        p = self.net.printers[0]
        path, document_format, pages = self.docs["pdf"]
        folder = os.path.join(self.net.workdir, "pdf-pages")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sDEVICE=pbmraw", "-r600",
                        "-sPAPERSIZE=a4", "-sOutputFile=" + os.path.join(folder, "gs-%d.pbm"), path],
                       check=True, timeout=60)
        before = len(p.sink_jobs())
        job = self.app.submit("front-desk", path, document_format)
        report = self.app.wait_job("front-desk", job, timeout=90)
        self.assertEqual(report.get("job-state"), "completed", (report, self.app.log_tail()))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"], pbm_folder=folder)
        self.assertEqual((read["error"], len(read["pages"])), ("", pages), read)
        inset = A4_INSET_300 * 600 // 300
        for n in range(1, pages + 1):
            width, height, printed = read_pbm(os.path.join(folder, "page-%d.pbm" % n))
            gs_width, gs_height, rendered = read_pbm(os.path.join(folder, "gs-%d.pbm" % n))
            # The logical page lies inside the rendering; rows past the sheet's
            # length (at most two, from points to dots) are not printed.
            self.assertLessEqual(inset + width, gs_width, n)
            self.assertLessEqual(gs_height - height, 2, (n, height, gs_height))
            differing = [y for y in range(min(height, gs_height))
                         if bits(printed[y], 0, width) != bits(rendered[y], inset, width)]
            self.assertEqual(differing[:10], [], "page %d: %d rows differ" % (n, len(differing)))
            self.assertGreater(sum(bin(bits(r, 0, width)).count("1") for r in printed), 10000, n)

    def test_a_driverless_cups_queue_prints_a_pdf_through_the_application(self):
        # CUPS 2.4 makes the queue from what the application answers over IPP
        # and sends the PDF on with its ipp backend; the application renders it.
        cups = CupsServer(self.net, BACKEND, other_backends={"ipp": "/usr/lib/cups/backend/ipp"}).start()
        made = cups.lp(["lpadmin", "-p", "desk", "-E", "-m", "everywhere", "-v", self.app.printer_uri("front-desk")])
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        p = self.net.printers[0]
        path, _, pages = self.docs["pdf"]
        before = len(p.sink_jobs())
        job = cups.print_file("desk", path)
        report = cups.wait_job_done(job, timeout=180)
        self.assertEqual(report["state"], "completed", (report, cups.error_log()[-3000:], self.app.log_tail()))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
        self.assertEqual(read["error"], "", read)
        self.assertTrue(read["closed"], read)
        self.assertEqual(len(read["pages"]), pages, read)
        for page in read["pages"]:
            self.assertEqual((page["size_code"], page["resolution"]), (A4_CODE, 600), page)
            self.assertGreater(page["inked"], 0, page)

    def test_printer_ready_pcl_arrives_unchanged(self):
        p = self.net.printers[0]
        data = b"\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1bE" + os.urandom(50_000) + \
            b"\x1bE\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X"
        path = os.path.join(self.net.workdir, "ready.pcl")
        with open(path, "wb") as f:
            f.write(data)
        for document_format in ("application/vnd.hp-pcl", "application/octet-stream"):
            before = len(p.sink_jobs())
            job = self.app.submit("front-desk", path, document_format)
            report = self.app.wait_job("front-desk", job)
            self.assertEqual(report.get("job-state"), "completed", (document_format, report))
            got = p.wait_sink_jobs(before + 1)[-1]
            self.assertEqual(got["sha256"], hashlib.sha256(data).hexdigest(), document_format)


if __name__ == "__main__":
    unittest.main()
