# ctest-timeout: 300
"""What the scheduler shows about a printer after a job through the backend:
the state and supplies that the printer's agent serves in its Printer MIB
(hrPrinterDetectedErrorState, prtMarkerSuppliesTable), read through a private
cupsd over IPP and `lpstat -l -p`, as an administrator would see them.

  * the marker levels, names, colours and types of each supply;
  * an empty input tray as media-empty, an open door and a jam as the
    printer's alerts;
  * a printer without those tables gets neither, and its job prints all the same.
"""

import hashlib
import os
import unittest

from simnet import SimNet, PrinterSetup, Supply
from simcups import start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, require_backend_and_scheduler


def setUpModule():
    require_backend_and_scheduler()


SUPPLIES = [Supply("Black Toner", 40),
            Supply("Cyan Toner", 150, colorant="cyan", max_capacity=200),
            Supply("Waste Bin", 10, colorant=None, type=4, supply_class=4)]


class StatusTest(unittest.TestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", supplies=SUPPLIES, tray_empty=True),   # 0
        PrinterSetup(model="Writer 9000 (ABC)", supplies=SUPPLIES[:1], door_open=True,
                     jammed=True),                                                    # 1
        PrinterSetup(model="Writer 9000 (ABC)"),                                       # 2 no Printer MIB
    ]

    @classmethod
    def setUpClass(cls):
        cls.net, cls.cups = start_network_with_scheduler(SimNet(cls.PRINTERS, build_dir=BUILD_DIR), BACKEND)

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def print_job(self, index, queue, new_queue=True):
        """One job to printer `index` through a queue on its URI (a new one
        unless told); the job completes and arrives whole."""
        p = self.net.printers[index]
        if new_queue:
            self.cups.add_queue(queue, p.uri)
        before = len(p.sink_jobs())
        data = os.urandom(30_000)
        job = self.cups.print_file(queue, write_job_file(self.net, queue + ".job", data))
        report = self.cups.wait_job_done(job)
        self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
        self.assertEqual(p.wait_sink_jobs(before + 1)[-1]["sha256"], hashlib.sha256(data).hexdigest())
        return self.cups.printer(queue), self.cups.lp(["lpstat", "-l", "-p", queue]).stdout

    def test_supplies_and_an_empty_tray_show_after_a_job(self):
        attrs, lpstat = self.print_job(0, "office")
        self.assertEqual(attrs.get("marker-levels"), [40, 75, 90], (attrs, self.cups.error_log()[-3000:]))
        self.assertEqual(attrs.get("marker-names"), ["Black Toner", "Cyan Toner", "Waste Bin"])
        self.assertEqual(attrs.get("marker-colors"), ["#000000", "#00FFFF", "none"])
        self.assertEqual(attrs.get("marker-types"), ["toner", "toner", "waste-toner"])
        self.assertIn("media-empty-warning", attrs["printer-state-reasons"])
        self.assertNotIn("door-open-warning", attrs["printer-state-reasons"])
        self.assertRegex(lpstat, r"Alerts:.*media-empty-warning")

    def test_open_door_and_jam_are_alerts(self):
        attrs, lpstat = self.print_job(1, "lab")
        self.assertEqual(attrs.get("marker-levels"), [40], attrs)
        for reason in ("door-open-warning", "media-jam-warning"):
            self.assertIn(reason, attrs["printer-state-reasons"])
            self.assertRegex(lpstat, r"Alerts:.*" + reason)
        self.assertNotIn("media-empty-warning", attrs["printer-state-reasons"])

    def test_a_condition_that_cleared_between_jobs_leaves_the_alerts(self):
        p = self.net.printers[0]
        attrs, _ = self.print_job(0, "refilled")
        self.assertIn("media-empty-warning", attrs["printer-state-reasons"])
        # The tray is filled and the door left open while no job runs: the
        # next job's first look shows it.
        p.set_conditions(tray_empty=False, door_open=True)
        try:
            attrs, lpstat = self.print_job(0, "refilled", new_queue=False)
        finally:
            p.set_conditions(tray_empty=True, door_open=False)
        self.assertNotIn("media-empty-warning", attrs["printer-state-reasons"], attrs)
        self.assertIn("door-open-warning", attrs["printer-state-reasons"])
        self.assertNotRegex(lpstat, r"Alerts:.*media-empty")

    def test_printer_without_the_tables_reports_nothing(self):
        attrs, _ = self.print_job(2, "plain")
        self.assertEqual(attrs["printer-state-reasons"], ["none"], attrs)
        self.assertNotIn("marker-levels", attrs)


if __name__ == "__main__":
    unittest.main()
