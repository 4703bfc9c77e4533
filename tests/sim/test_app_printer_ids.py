# ctest-timeout: 300
"""Printers made while the application runs answer their own printer-id at
once (PAPPL 1.3.1 alone answers 0 until a restart), so `delete -d NAME`
finds them; numbers are never given twice, across a restart too."""

import unittest

from simapp import AppTestCase, SimApp, require_app
from simnet import PrinterSetup, SimNet


def setUpModule():
    require_app()


class AppPrinterIdTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="office"),
                          PrinterSetup(model="Writer 9000 (ABC)", sysname="lobby")]).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start()
        except Exception:
            cls.net.stop()
            raise

    def add(self, name, index):
        self.app.cli(["add", "-d", name, "-v", self.net.printers[index].uri, "-m", "vqip_pcl"])

    def printer_id(self, name):
        return int(self.app.attributes(name, ["printer-id"]).get("printer-id", "0"))

    def test_new_printers_answer_their_own_ids_and_can_be_deleted(self):
        self.add("office", 0)
        self.add("lobby", 1)
        first, second = self.printer_id("office"), self.printer_id("lobby")
        self.assertGreater(first, 0)
        self.assertGreater(second, first)
        self.app.cli(["delete", "-d", "lobby"])
        self.assertNotIn("lobby", self.app.printers())
        # A deleted printer's number is not given again.
        self.add("annex", 1)
        third = self.printer_id("annex")
        self.assertGreater(third, second)
        self.app.stop()
        self.app.start()
        self.assertEqual((self.printer_id("office"), self.printer_id("annex")), (first, third))
        self.add("lobby", 1)
        self.assertGreater(self.printer_id("lobby"), third)
        for name in ("office", "annex", "lobby"):
            self.app.cli(["delete", "-d", name])
        self.assertEqual(self.app.printers(), [])


if __name__ == "__main__":
    unittest.main()
