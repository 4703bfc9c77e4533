# ctest-timeout: 600
"""What the printer really has, through the printer application on the
simulated network: a printer whose input table holds Letter in tray 1 and
A4 in tray 2.

  * media-ready and media-col-ready list what the trays hold, each
    media-col with its size, its tray, type and margins; they follow a tray
    emptied;
  * jobs read back with the pcl tests' reader, one table of rows (document,
    job attributes, what the printer gets): the sheet size, the tray (the
    one asked for, else the one holding the size, else the printer's
    choice), and where the content lands for orientation-requested and
    print-scaling: PWG raster as the client made it (never turned twice),
    JPEG placed by PAPPL, PDF turned and fitted by Ghostscript.
"""

import os
import re
import subprocess
import unittest

from simapp import AppTestCase, SimApp, read_pcl, require_app
from simnet import InputTray, PrinterSetup, SimNet, Supply
from simproc import wait_for

# PCL's page size codes and tray numbers (ESC & l # A, ESC & l # H).
A4, LETTER, A5 = 26, 2, 25
AUTO_TRAY, TRAY_1, TRAY_2 = 7, 8, 1
LETTER_SIZE = "na_letter_8.5x11in"
A4_SIZE = "iso_a4_210x297mm"
# A4 at 600 dpi is 4961 x 7016 dots; the printer's logical page, the
# raster's width, is 142 dots narrower.
A4_WIDTH_600 = 4961 - 2 * 142
A4_HEIGHT_600 = 7016
LANDSCAPE = 4


def setUpModule():
    require_app()


def make_media_documents(folder):
    """name -> (path, document-format): an A4 PDF and a 300 dpi PWG raster
    page with a black bar 400 x 60 points across the top left, and a black
    JPEG 600 x 400 pixels at 100 pixels to the inch (6 x 4 inches)."""
    def gs(device, out, program, extra=()):
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + device] + list(extra)
                       + ["-o", out, "-c", program], check=True, timeout=60, stdout=subprocess.DEVNULL)
    bar = "72 700 400 60 rectfill showpage"
    docs = {"pdf": (os.path.join(folder, "bar.pdf"), "application/pdf"),
            "pwg": (os.path.join(folder, "bar.pwg"), "image/pwg-raster"),
            "jpeg": (os.path.join(folder, "wide.jpg"), "image/jpeg")}
    gs("pdfwrite", docs["pdf"][0], bar, ["-sPAPERSIZE=a4"])
    gs("pwgraster", docs["pwg"][0], bar,
       ["-sPAPERSIZE=a4", "-r300", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"])
    gs("jpeggray", docs["jpeg"][0], "0 setgray clippath fill showpage", ["-g600x400", "-r100"])
    return docs


def box_size(page):
    left, top, right, bottom = page["box"]
    return right - left, bottom - top


def near(value, expected, tolerance):
    return abs(value - expected) <= tolerance


def media_col_ready(attrs):
    """media-col-ready as (size name, source, type, margins) per collection."""
    text = attrs.get("media-col-ready", "")
    out = []
    for col in re.findall(r"\{(media-.*?source=[^ }]+.*?)\}(?:,|$)", text):
        fields = dict(re.findall(r"(media-[a-z-]+)=([^ {}]+)", col))
        out.append((fields.get("media-size-name"), fields.get("media-source"), fields.get("media-type"),
                    tuple(fields.get("media-%s-margin" % side) for side in ("left", "right", "top", "bottom"))))
    return sorted(out)


class AppMediaTest(AppTestCase):
    # With supplies the agent has a Printer MIB and takes SETs (set_tray_level).
    PRINTERS = [PrinterSetup(model="Writer 9000 (ABC)", sysname="trays", supplies=[Supply("Black Toner", 80)], inputs=[
        InputTray(name="Cassette", unit=3, feed=110000, cross_feed=85000, media_name="na-letter-white"),
        InputTray(name="Lower"),
    ])]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start()
            cls.app.cli(["add", "-d", "trays", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
            cls.docs = make_media_documents(cls.net.workdir)
            cls.app.wait_printer("trays", lambda a: a.get("media-ready") == "%s,%s" % (LETTER_SIZE, A4_SIZE), 30,
                                 "media-ready from the trays")
        except Exception:
            cls.net.stop()
            raise

    MARGINS = ("635", "635", "423", "423")

    def test_media_col_ready_lists_each_tray(self):
        attrs = self.app.attributes("trays")
        self.assertEqual(media_col_ready(attrs), sorted([(LETTER_SIZE, "tray-1", "stationery", self.MARGINS),
                                                         (A4_SIZE, "tray-2", "stationery", self.MARGINS)]),
                         attrs.get("media-col-ready"))
        self.assertIn("x-dimension=21590 y-dimension=27940", attrs["media-col-ready"])
        # PAPPL pairs each ready media with a tray by its place: each tray shows its own sheet.
        trays = attrs.get("printer-input-tray", "")
        self.assertIn("mediafeed=27940;mediaxfeed=21590;maxcapacity=-2;level=-2;status=0;name=tray-1;", trays)
        self.assertIn("mediafeed=29700;mediaxfeed=21000;maxcapacity=-2;level=-2;status=0;name=tray-2;", trays)

    # Named to run last: the jobs above expect Letter in tray 1.
    def test_trays_emptied_leave_media_ready(self):
        p = self.net.printers[0]
        p.set_tray_level(1, 0)
        try:
            # The application reads the trays once a minute.
            attrs = self.app.wait_printer("trays", lambda a: a.get("media-ready") == A4_SIZE, 75,
                                          "tray 1's Letter to leave media-ready")
            self.assertEqual(media_col_ready(attrs), [(A4_SIZE, "tray-2", "stationery", self.MARGINS)])
            # A Letter job now lets the printer pick its tray.
            page = self.print_and_read("pdf", {"media": ("keyword", LETTER_SIZE)})
            self.assertEqual((page["size_code"], page["source"]), (LETTER, AUTO_TRAY), page)
        finally:
            p.set_tray_level(1, 250)

    def print_and_read(self, name, attributes):
        path, document_format = self.docs[name]
        p = self.net.printers[0]
        before = len(p.sink_jobs())
        job = self.app.submit("trays", path, document_format, attributes)
        report = self.app.wait_job("trays", job, timeout=90)
        self.assertEqual(report.get("job-state"), "completed", (name, attributes, report, self.app.log_tail()))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
        self.assertEqual(read["error"], "", read)
        self.assertTrue(read["closed"], read)
        self.assertEqual(len(read["pages"]), 1, read)
        return read["pages"][0]

    def test_sizes_and_trays(self):
        letter = "{MEMBER collection media-size {MEMBER integer x-dimension 21590 MEMBER integer y-dimension 27940}"
        rows = [
            # (attributes, PCL page size, PCL tray)
            ({}, A4, AUTO_TRAY),                                                   # the default: A4, auto
            ({"media-col": ("collection", "{MEMBER keyword media-source tray-2}")}, A4, TRAY_2),
            ({"media-col": ("collection", "{MEMBER keyword media-source tray-1}")}, A4, TRAY_1),
            ({"media": ("keyword", LETTER_SIZE)}, LETTER, TRAY_1),                 # the tray holding it
            ({"media": ("keyword", A4_SIZE)}, A4, TRAY_2),
            ({"media": ("keyword", "iso_a5_148x210mm")}, A5, AUTO_TRAY),           # in no tray
            ({"media-col": ("collection", letter + "}")}, LETTER, TRAY_1),
            ({"media-col": ("collection", letter + " MEMBER keyword media-source auto}")}, LETTER, AUTO_TRAY),
        ]
        for attributes, size, tray in rows:
            for name in ("pdf", "pwg"):
                if name == "pwg" and size != A4:
                    continue  # a raster page keeps the size it was made for
                page = self.print_and_read(name, attributes)
                self.assertEqual((page["size_code"], page["source"]), (size, tray), (name, attributes, page))

    def test_orientation_and_scaling(self):
        # The bar of the A4 documents: 400 x 60 points at 600 dpi (PDF) and
        # 300 dpi (the PWG raster as it was made).
        pdf_bar = (400 * 600 / 72, 60 * 600 / 72)
        pwg_bar = (400 * 300 / 72, 60 * 300 / 72)
        # Turned a quarter to the left on A4 and scaled by 595/842 to fit.
        pdf_turned = (pdf_bar[1] * 595 / 842, pdf_bar[0] * 595 / 842)
        printable = A4_WIDTH_600 - 16  # PAPPL's 1/4 inch margins, a little inside PCL's logical page
        letter = {"media": ("keyword", LETTER_SIZE)}
        rows = [
            # (document, attributes, the inked box's width and height, tolerance in dots)
            ("pdf", {}, pdf_bar, 10),
            # The A4 page fitted to Letter (by 792/842), or at its own size.
            ("pdf", letter, (pdf_bar[0] * 792 / 842, pdf_bar[1] * 792 / 842), 10),
            ("pdf", dict(letter, **{"print-scaling": ("keyword", "none")}), pdf_bar, 10),
            ("pdf", {"orientation-requested": ("enum", LANDSCAPE)}, pdf_turned, 10),
            # A turned page is scaled to the turned sheet even unfitted.
            ("pdf", {"orientation-requested": ("enum", LANDSCAPE), "print-scaling": ("keyword", "none")},
             pdf_turned, 10),
            # The client renders PWG raster: the page prints as it came.
            ("pwg", {}, pwg_bar, 4),
            ("pwg", {"orientation-requested": ("enum", LANDSCAPE)}, pwg_bar, 4),
            # A landscape image fitted to A4's width; at its own size (100
            # pixels to the inch: 6 x 4 inches); turned and fitted to the height.
            ("jpeg", {"print-scaling": ("keyword", "fit")}, (printable, printable * 2 / 3), 10),
            ("jpeg", {"print-scaling": ("keyword", "none")}, (3600, 2400), 10),
            ("jpeg", {"print-scaling": ("keyword", "fit"), "orientation-requested": ("enum", LANDSCAPE)},
             ((A4_HEIGHT_600 - 200) * 2 / 3, A4_HEIGHT_600 - 200), 12),
        ]
        for name, attributes, (width, height), tolerance in rows:
            page = self.print_and_read(name, attributes)
            # The driver never turns the page itself: PCL portrait, the sheet upright.
            self.assertIn(page["orientation"], (0, -1), (name, attributes, page))
            size = LETTER if "media" in attributes else A4
            self.assertEqual(page["size_code"], size, (name, attributes, page))
            got = box_size(page)
            self.assertTrue(near(got[0], width, tolerance) and near(got[1], height, tolerance),
                            (name, attributes, got, (width, height), page))


if __name__ == "__main__":
    unittest.main()
