# ctest-timeout: 400
"""The backend as CUPS runs it: a private cupsd in the client namespace of a
simulated network, with the freshly built backend as its only backend.

  * `lpinfo` lists, through the backend's discovery, exactly the supported
    printers that answer SLP and SNMP, with their model and system name;
  * a raw queue on a discovered URI prints files (and copies) that arrive at
    the printer's port 9100 byte for byte, with one "PAGE:" per copy;
  * a job to a printer that resets the connection fails as CUPS reports it:
    aborted under the abort-job policy, the printer stopped (and the job held
    back) under stop-printer, with the backend's error as the printer's
    message;
  * a printer that ends its sending side at once and resets before it has
    read the whole job does not have the job counted as printed;
  * cancelling a job that is still being sent ends it at once, and the
    queue prints the next one.
"""

import hashlib
import os
import pwd
import re
import time
import unittest

from simnet import SimNet, PrinterSetup, wait_for
from simcups import parse_lpinfo, start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, GENERIC, require_backend_and_scheduler

RESET_AFTER = 64 * 1024
SLOW_RATE = 20_000  # bytes per second


def setUpModule():
    require_backend_and_scheduler()


class CupsTest(unittest.TestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", sysname="front-desk"),       # 0 listed
        PrinterSetup(model="Writer 7100", sink_reset_after=RESET_AFTER),      # 1 listed, resets
        PrinterSetup(model="Scribe 100"),                                     # 2 no PPD
        PrinterSetup(model="Writer 9000dn", snmp=False),                      # 3 no agent
        PrinterSetup(model="Writer 9000dn", slp_silent=True),                 # 4 never answers
        PrinterSetup(model="Writer 9000dn", sysname="lab", subnet=1),         # 5 listed
        PrinterSetup(model="Writer 9000", sink_rate=SLOW_RATE),               # 6 listed, slow
        PrinterSetup(model="Writer 7100", sysname="no-back-channel",          # 7 listed, half-closes
                     sink_half_close=True, sink_reset_after=4 * RESET_AFTER),
    ]
    LISTED = (0, 1, 5, 6, 7)

    @classmethod
    def setUpClass(cls):
        cls.net, cls.cups = start_network_with_scheduler(SimNet(cls.PRINTERS, build_dir=BUILD_DIR), BACKEND)
        cls._devices = None

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def devices(self):
        """What lpinfo lists, asked once for the whole class: {uri: (class,
        make-and-model, info)}."""
        if CupsTest._devices is None:
            r = self.cups.lp(["lpinfo", "--timeout", "30", "-l", "-v"], timeout=90)
            self.assertEqual(r.returncode, 0, r.stderr)
            CupsTest._devices = {uri: (d.get("class"), d.get("make-and-model"), d.get("info"))
                                 for uri, d in parse_lpinfo(r.stdout).items()}
        return CupsTest._devices

    def discovered_uri(self, index):
        p = self.net.printers[index]
        uris = [u for u in self.devices() if u.startswith("vqip://%s/" % p.ip)]
        self.assertEqual(len(uris), 1, "lpinfo did not list %s once: %s" % (p.ip, self.devices()))
        return uris[0]

    def write_job(self, name, size):
        data = os.urandom(size)
        return write_job_file(self.net, name, data), data

    def pages_logged(self, job_id):
        """The one page total the scheduler logged for a job."""
        totals = self.cups.page_totals(job_id)
        self.assertEqual(len(totals), 1, "one page-log total for job %d" % job_id)
        return totals[0]

    def test_lpinfo_lists_exactly_the_supported_answering_printers(self):
        want = {GENERIC[0]: GENERIC[1:]}
        for i in self.LISTED:
            p = self.net.printers[i]
            want[p.uri] = ("network", p.cleaned_model, p.sysname)
        self.assertEqual(self.devices(), want, self.cups.error_log()[-3000:])
        # CUPS ran it as its unprivileged user, which kept the model cache in
        # the scheduler's cache folder.
        cache = os.stat(os.path.join(self.cups.cache_dir, "vqip.backend.plist"))
        self.assertEqual(cache.st_uid, pwd.getpwnam("lp").pw_uid)

    def test_raw_queue_on_discovered_uri_prints_byte_exact(self):
        p = self.net.printers[0]
        self.cups.add_queue("front", self.discovered_uri(0))
        # Sizes around the backend's read block and its connection buffer,
        # and copies, which CUPS hands to the backend for a raw queue.
        for size, copies in [(300_001, 1), (8192 * 3, 2), (17, 1), (20_000, 3)]:
            with self.subTest(size=size, copies=copies):
                path, data = self.write_job("job-%d-%d" % (size, copies), size)
                before = len(p.sink_jobs())
                job = self.cups.print_file("front", path, ["copies=%d" % copies])
                report = self.cups.wait_job_done(job)
                self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
                jobs = p.wait_sink_jobs(before + 1)
                self.assertEqual(len(jobs), before + 1, "one connection per job")
                got = jobs[-1]
                self.assertEqual(got["ended"], "eof")
                self.assertEqual(got["bytes"], size * copies)
                self.assertEqual(got["sha256"], hashlib.sha256(data * copies).hexdigest())
                self.assertEqual(self.pages_logged(job), copies)
        r = self.cups.lp(["lpstat", "-W", "completed", "-o", "front"])
        self.assertEqual(len(re.findall(r"^front-\d+ ", r.stdout, re.M)), 4, r.stdout)

    def test_printer_that_resets_fails_the_job_as_cups_reports_it(self):
        p = self.net.printers[1]
        uri = self.discovered_uri(1)
        path, data = self.write_job("reset-job", 2 * 1024 * 1024)
        for policy in ("abort-job", "stop-printer"):
            with self.subTest(policy=policy):
                queue = "reset-" + policy
                self.cups.add_queue(queue, uri, error_policy=policy)
                before = len(p.sink_jobs())
                job = self.cups.print_file(queue, path)
                report = self.cups.wait_job_done(job)
                got = p.wait_sink_jobs(before + 1)[-1]
                self.assertEqual(got["ended"], "reset")
                self.assertLessEqual(got["bytes"], RESET_AFTER)
                printer = self.cups.lp(["lpstat", "-l", "-p", queue]).stdout
                if policy == "abort-job":
                    self.assertEqual(report["state"], "aborted", report)
                    done = self.cups.lp(["lpstat", "-W", "completed", "-o", queue]).stdout
                    self.assertRegex(done, r"^%s-%d " % (queue, job))
                    self.assertRegex(printer, r"printer %s is idle" % queue)
                else:
                    self.assertEqual(report["state"], "pending", report)
                    self.assertIn("printer-stopped", report["reasons"])
                    waiting = self.cups.lp(["lpstat", "-W", "not-completed", "-o", queue]).stdout
                    self.assertRegex(waiting, r"^%s-%d " % (queue, job))
                    self.assertRegex(printer, r"printer %s disabled" % queue)
                    self.assertIn("Unable to send print file to printer", printer)

    def test_a_half_closing_printer_that_resets_leaves_the_job_not_completed(self):
        # Its end of stream arrives before the job: 10 bytes more than it reads.
        p = self.net.printers[7]
        self.cups.add_queue("half", self.discovered_uri(7), error_policy="abort-job")
        path, _ = self.write_job("half-job", 4 * RESET_AFTER + 10)
        job = self.cups.print_file("half", path)
        report = self.cups.wait_job_done(job)
        got = p.wait_sink_jobs(1)[-1]
        self.assertEqual((got["bytes"], got["ended"]), (4 * RESET_AFTER, "reset"))
        self.assertEqual(report["state"], "aborted", (report, self.cups.error_log()[-3000:]))
        done = self.cups.lp(["lpstat", "-W", "completed", "-o", "half"]).stdout
        self.assertRegex(done, r"^half-%d " % job)

    def test_cancel_ends_a_job_in_progress_and_the_queue_goes_on(self):
        p = self.net.printers[6]
        self.cups.add_queue("slow", self.discovered_uri(6))
        big, _ = self.write_job("slow-big", 50 * SLOW_RATE)
        before = len(p.sink_jobs())
        job = self.cups.print_file("slow", big)
        wait_for(lambda: p.sink_connections() > before, 30, "the job to reach the printer")
        started = time.monotonic()
        r = self.cups.lp(["cancel", "slow-%d" % job])
        self.assertEqual(r.returncode, 0, r.stderr)
        report = self.cups.wait_job_done(job, timeout=20)
        self.assertEqual(report["state"], "canceled", report)
        self.assertLess(time.monotonic() - started, 10, "the backend outlived its job")
        self.assertLess(p.wait_sink_jobs(before + 1)[-1]["bytes"], 50 * SLOW_RATE)
        # Nothing of the canceled job is left running, and the queue prints on.
        self.assertRegex(self.cups.lp(["lpstat", "-p", "slow"]).stdout, r"printer slow is idle")
        small, data = self.write_job("slow-small", 1000)
        job = self.cups.print_file("slow", small)
        self.assertEqual(self.cups.wait_job_done(job)["state"], "completed")
        self.assertEqual(p.wait_sink_jobs(before + 2)[-1]["sha256"], hashlib.sha256(data).hexdigest())


if __name__ == "__main__":
    unittest.main()
