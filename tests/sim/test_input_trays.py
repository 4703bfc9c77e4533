# ctest-timeout: 120
"""A printer's input trays read from its agent's prtInputTable by the status
library, on the simulated network (sim_input_trays in the client namespace):

  * trays of A4 and Letter (micrometres and ten-thousandths of inches), one
    empty, a manual feed that tells only a media name;
  * a printer without the table gets the fallback sizes.
"""

import os
import unittest

from simnet import SimNet, InputTray, PrinterSetup
from simbackend import BUILD_DIR

TOOL = os.path.join(BUILD_DIR, "sim_input_trays")
FALLBACK = "iso_a4_210x297mm,na_letter_8.5x11in,na_legal_8.5x14in,iso_a5_148x210mm,na_executive_7.25x10.5in"


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("the simulated printer network needs root")
    if not os.access(TOOL, os.X_OK):
        raise AssertionError("sim_input_trays is not built in %r" % BUILD_DIR)


class InputTraysTest(unittest.TestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", inputs=[
            InputTray(name="Cassette"),
            InputTray(name="Lower", unit=3, feed=110000, cross_feed=85000, level=0,
                      media_name="na-letter-white"),
            InputTray(name=None, description="Bypass", type=5, unit=3, feed=-2, cross_feed=-2,
                      level=-3, media_name="LEGAL", media_type=None),
        ]),
        PrinterSetup(model="Writer 9000 (ABC)"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS, build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def trays(self, index):
        r = self.net.client_run([TOOL, self.net.printers[index].ip], timeout=30)
        self.assertEqual(r.returncode, 0, (r.stdout, r.stderr))
        return [line.split("\t") for line in r.stdout.splitlines()]

    def test_trays_with_their_sizes_and_paper(self):
        self.assertEqual(self.trays(0), [
            ["tray-1", "Cassette", "iso_a4_210x297mm", "loaded"],
            ["tray-2", "Lower", "na_letter_8.5x11in", "empty"],
            ["manual", "Bypass", "na_legal_8.5x14in", "loaded"],
            ["ready", "iso_a4_210x297mm,na_legal_8.5x14in"],
        ])

    def test_a_printer_without_the_table_gets_the_fallback(self):
        self.assertEqual(self.trays(1), [["ready", FALLBACK]])


if __name__ == "__main__":
    unittest.main()
