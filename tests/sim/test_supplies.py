# ctest-timeout: 400
"""Supplies as real printers' agents serve them, read through a private cupsd
over IPP after a job through the backend: the marker names, levels and
colours, and the printer-state-reasons the levels give.

  * a supplies table that is the last thing in the agent's view;
  * an empty waste bin (all its room left: 0 % full, no warning); columns
    left out (no class, unit or colorant), a waste bin known by its type;
  * levels in percent with an unknown capacity, the unknown values, a zero;
  * names with quotes, backslashes, commas, ISO 8859-1 bytes and a NUL;
  * row indexes that skip, and more supplies than CUPS keeps.

Each printer also gets a queue on CUPS's own socket backend with SNMP on, as
a reference; with VQIP_SIM_SUPPLIES_REPORT set to a file name, what both
queues showed is written there as JSON.
"""

import json
import os
import unittest

from simnet import SimNet, PrinterSetup, Supply
from simcups import start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, require_backend_and_scheduler
from simppd import ppd_text

SOCKET_BACKEND = "/usr/lib/cups/backend/socket"
LATIN1 = 4
UTF8 = 106


def printer(charset=UTF8, **knobs):
    """A printer with the objects CUPS's own backends need before they read
    supplies (a device description, a localization), so the reference
    queue has its chance."""
    return PrinterSetup(model="Writer 9000 (ABC)", device_description="Simulated printer",
                        charset=charset, **knobs)


def setUpModule():
    require_backend_and_scheduler()


def forty_skipping():
    return [Supply("S%d" % i, 50, index=2 * i - 1) for i in range(1, 41)]


class Shape:
    def __init__(self, what, setup, names, levels, reasons, colors=None):
        self.what, self.setup, self.names, self.levels = what, setup, names, levels
        self.reasons, self.colors = set(reasons), colors


SHAPES = [
    Shape("supplies table at the end of the agent's view; an empty waste bin (all its room left)",
          printer(supplies_end_of_view=True,
                       supplies=[Supply("Black Toner", 40), Supply("Drum", 3, colorant=None, type=9),
                                 Supply("Waste Toner", 100, colorant=None, type=4, supply_class=4)]),
          ["Black Toner", "Drum", "Waste Toner"], [40, 3, 0], ["opc-near-eol-report"]),
    Shape("no class, unit or colorant column; waste by its type with 3 % room left; an ink at 1 %",
          printer(supplies=[
              Supply("Waste", 3, colorant=None, type=4, supply_class=None),
              Supply("Cyan Ink", 1, colorant=None, type=6, supply_class=None)]),
          ["Waste", "Cyan Ink"], [97, 1],
          ["waste-receptacle-almost-full-report", "marker-supply-empty-warning"], ["none", "none"]),
    Shape("percent unit with unknown capacity; levels -1, -2, -3 and 0 of unknown capacity",
          printer(supplies=[
              Supply("Toner", 3, max_capacity=-2, unit=19),
              Supply("a", -1, max_capacity=-2, unit=7), Supply("b", -2, max_capacity=-2, unit=7),
              Supply("c", -3, max_capacity=-2, unit=7), Supply("d", 0, max_capacity=-2, unit=7)]),
          ["Toner", "a", "b", "c", "d"], [3, -1, -2, -3, 0],
          ["toner-low-report", "toner-empty-warning"]),
    Shape("quotes, backslash, comma, ISO 8859-1 and a NUL; colours beyond the basic ones",
          printer(charset=LATIN1, supplies=[
              Supply(b"O'Neil \"X\"", 50, colorant="orange"),
              Supply(b"a\\b, c\\", 50, colorant="light-cyan"),
              Supply(b"Caf\xe9 ''\x00", 50, colorant="photo-black")]),
          ["O'Neil \"X\"", "a\\b, c\\", "Caf\u00e9 ''"], [50, 50, 50], [],
          ["#FFA500", "#E0FFFF", "#000000"]),
    Shape("40 supplies at indexes that skip",
          printer(supplies=forty_skipping()),
          ["S%d" % i for i in range(1, 33)], [50] * 32, []),
]
LEVEL_REASONS = {"toner-low-report", "toner-empty-warning", "marker-supply-low-report",
                 "marker-supply-empty-warning", "opc-near-eol-report", "opc-life-over-warning",
                 "developer-low-report", "developer-empty-warning",
                 "waste-receptacle-almost-full-report", "waste-receptacle-full-warning"}


class SuppliesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net, cls.cups = start_network_with_scheduler(
            SimNet([s.setup for s in SHAPES], build_dir=BUILD_DIR), BACKEND,
            other_backends={"socket": SOCKET_BACKEND}, snmp_community="vortex")
        cls.seen = {}

    @classmethod
    def tearDownClass(cls):
        try:
            report = os.environ.get("VQIP_SIM_SUPPLIES_REPORT")
            if report:
                with open(report, "w") as f:
                    json.dump(cls.seen, f, indent=1, ensure_ascii=False)
                with open(report + ".log", "w") as f:
                    f.write(cls.cups.error_log())
        finally:
            cls.net.stop()

    def job_through(self, queue, uri):
        # A PPD file, as CUPS's own backends read supplies only for a queue
        # with one; its filter passes the data through.
        ppd = os.path.join(self.net.workdir, "supplies.ppd")
        with open(ppd, "w") as f:
            f.write(ppd_text("Writer 9000 (ABC)") +
                    '*cupsFilter2: "text/plain application/vnd.cups-raw 0 gziptoany"\n')
        self.cups.add_queue(queue, uri, ppd=ppd)
        job = self.cups.print_file(queue, write_job_file(self.net, queue + ".job", os.urandom(2000)),
                                   ["document-format=text/plain"])
        report = self.cups.wait_job_done(job, timeout=90)
        attrs = self.cups.printer(queue)
        self.seen[queue] = dict(attrs, job=report["state"])
        return report, attrs

    def test_each_shape_shows_whole_in_the_scheduler(self):
        for i, shape in enumerate(SHAPES):
            p = self.net.printers[i]
            with self.subTest(shape.what):
                report, attrs = self.job_through("v%d" % i, p.uri)
                self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
                self.assertEqual(attrs.get("marker-names"), shape.names, attrs)
                self.assertEqual(attrs.get("marker-levels"), shape.levels, attrs)
                for name in ("marker-colors", "marker-types"):
                    self.assertEqual(len(attrs.get(name, [])), len(shape.names), attrs)
                if shape.colors:
                    self.assertEqual(attrs.get("marker-colors"), shape.colors, attrs)
                shown = set(attrs.get("printer-state-reasons", [])) & LEVEL_REASONS
                self.assertEqual(shown, shape.reasons, attrs)
            # The reference, for the record only: it is not what is tested.
            self.job_through("s%d" % i, "socket://%s:9100/" % p.ip)


if __name__ == "__main__":
    unittest.main()
