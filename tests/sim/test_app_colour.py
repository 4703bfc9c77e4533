# ctest-timeout: 300
"""Colour by the printer's Printer MIB (vqip-printer-app on the simulated
network): two printers whose device IDs both say monochrome ("CMD:PCL"),
one whose agent lists cyan, magenta, yellow and black colorants and one
whose agent lists black alone.

  * the four-colorant printer is made a colour printer: print-color-mode-
    supported lists color, and a colour JPEG and an sRGB PWG raster page
    arrive as PCL 5c colour pages (read back by the pcl tests' reader); the
    black one stays monochrome and the JPEG arrives monochrome;
  * after a restart the printers are made again from the saved state before
    any agent is asked: the four-colorant printer is a colour printer at once
    (its colorants were kept), and without the kept colorants it becomes one
    once its watch has read them.
"""

import os
import subprocess
import unittest

from simapp import AppTestCase, SimApp, read_pcl, require_app
from simnet import PrinterSetup, SimNet, Supply
from simproc import wait_for

TONERS = [Supply("Cyan Toner", 80, colorant="cyan"), Supply("Magenta Toner", 80, colorant="magenta"),
          Supply("Yellow Toner", 80, colorant="yellow"), Supply("Black Toner", 80, colorant="black")]
# What the application logs when it offers colour to a printer made monochrome.
FOLLOWED = "lists colour colorants: colour modes are offered"


def setUpModule():
    require_app()


def colour_documents(folder):
    """A red JPEG and a one-page sRGB PWG raster with a red and a green box."""
    def gs(device, out, program, extra=()):
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sPAPERSIZE=a4", "-sDEVICE=" + device]
                       + list(extra) + ["-o", out, "-c", program], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
    boxes = "1 0 0 setrgbcolor 100 100 300 400 rectfill 0 1 0 setrgbcolor 100 550 200 100 rectfill showpage"
    jpeg = os.path.join(folder, "red.jpg")
    gs("jpeg", jpeg, boxes, ["-r72"])
    pwg = os.path.join(folder, "red.pwg")
    gs("pwgraster", pwg, boxes, ["-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"])
    return [(jpeg, "image/jpeg"), (pwg, "image/pwg-raster")]


class ColourByPrinterMibTest(AppTestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", sysname="colour-by-mib", supplies=TONERS),
        PrinterSetup(model="Writer 9000 (ABC)", sysname="black-only", supplies=[Supply("Black Toner", 80)]),
    ]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(auto_add=True)
            wait_for(lambda: len(cls.app.printers()) >= 2, 30, "the printers to be added")
            cls.docs = colour_documents(cls.net.workdir)
        except Exception:
            cls.net.stop()
            raise

    def modes(self, name):
        return set(self.app.attributes(name).get("print-color-mode-supported", "").split(","))

    def printed(self, index, name, path, document_format):
        """The pages of the document as printer `index` received them."""
        p = self.net.printers[index]
        before = len(p.sink_jobs())
        job = self.app.submit(name, path, document_format)
        report = self.app.wait_job(name, job, timeout=90)
        self.assertEqual(report.get("job-state"), "completed", (name, path, report, self.app.log_tail()))
        read = read_pcl(p.wait_sink_jobs(before + 1)[-1]["file"])
        self.assertEqual(read["error"], "", (name, path, read))
        self.assertTrue(read["closed"], (name, path, read))
        self.assertEqual(len(read["pages"]), 1, (name, path, read))
        self.assertGreater(read["pages"][0]["inked"], 0, (name, path, read))
        return read["pages"]

    def test_colorants_decide_colour_modes_and_pages(self):
        self.assertEqual(self.modes("colour-by-mib"), {"auto", "monochrome", "color"})
        self.assertEqual(self.modes("black-only"), {"auto", "monochrome"})
        # The colorants were read before the queue was made: it was never made monochrome first.
        self.assertFalse(FOLLOWED in self.app.log_tail(10_000_000), "the colour printer was made monochrome first")
        for path, document_format in self.docs:
            self.assertTrue(self.printed(0, "colour-by-mib", path, document_format)[0]["colour"],
                            (path, "PCL 5c colour on the four-colorant printer"))
        # The black printer takes the JPEG in grey (PAPPL refuses sRGB raster
        # where the driver lists grey raster only).
        path, document_format = self.docs[0]
        self.assertFalse(self.printed(1, "black-only", path, document_format)[0]["colour"])

    def restart(self):
        """Restarts the application on its saved state; the log's size before."""
        self.app.stop()
        logged = os.path.getsize(self.app.log_file)
        self.app.start(auto_add=False)
        return logged

    def logged_since(self, offset):
        with open(self.app.log_file, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def test_colour_survives_a_restart(self):
        # The colorants last told are kept: the printer is made colour again.
        logged = self.restart()
        self.assertEqual(self.modes("colour-by-mib"), {"auto", "monochrome", "color"})
        self.assertFalse(FOLLOWED in self.logged_since(logged), "the colour printer was made monochrome first")
        # A state without them (an earlier version's): the printer is made as
        # its device ID says, and offered colour once its watch has read its colorants.
        self.app.stop()
        os.unlink(os.path.join(self.app.state, "colorants"))
        logged = self.restart()
        self.app.wait_printer("colour-by-mib", lambda a: "color" in a.get("print-color-mode-supported", ""), 30,
                              "colour modes from the colorants")
        self.assertTrue(FOLLOWED in self.logged_since(logged), "colour was not offered by the watch")
        self.assertEqual(self.modes("black-only"), {"auto", "monochrome"})
        path, document_format = self.docs[1]
        self.assertTrue(self.printed(0, "colour-by-mib", path, document_format)[0]["colour"])

if __name__ == "__main__":
    unittest.main()
