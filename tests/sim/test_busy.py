# ctest-timeout: 900
"""Printing through printers that are busy, switched off, vanish mid-job or
stop taking data, run as CUPS runs the backend and through a private cupsd.

  * a printer that refuses while it is busy gets the job by itself once it
    is free, and the queue never stops;
  * a switched-off printer keeps the job processing with offline-report among
    the printer's state reasons, and gets it when it is switched on again;
  * a printer whose link goes mid-job fails the job within the response limit
    (VQIP_PRINTER_TIMEOUT) and a few seconds, naming the cause;
  * a printer that accepts and never reads (its window closed, as when out of
    paper): not a failure however long it lasts; the backend says it is not
    accepting data; a cancelled standard-input job to it ends at once, and the
    queue's next job prints;
  * the page log holds one page per copy that reached the printer.
"""

import os
import re
import signal
import subprocess
import time
import unittest

from simnet import SimNet, PrinterSetup, ppd_text, wait_for
from simcups import CupsServer, cups_available, start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, Backend, feed, require_backend, sha

JOB_FAILED = "ERROR: Unable to send print file to printer: "
NOT_ACCEPTING = "INFO: The printer is not accepting data..."
SNMP_EXCHANGE = 5.0   # a silent agent costs 1 s per try and 4 retries
# A printer that does not answer may have moved: each try then looks for it
# on the local networks, for at most about 3 s.
SEARCH = 3.0
RESPONSE_LIMIT = 8    # VQIP_PRINTER_TIMEOUT for the vanishing printer
STALL = 10.0          # time without progress before the backend says so
SLACK = 6.0           # start-up, scheduling, a loaded machine
SLOW_RATE = 20_000    # bytes per second


# The printers of BackendTest and CupsOfflineTest, by index.
PRINTERS = [
    PrinterSetup(model="Writer 9000 (ABC)", sysname="switched-off"),
    PrinterSetup(model="Writer 7100", sysname="vanishes", sink_rate=SLOW_RATE),
    PrinterSetup(model="Writer 9000dn", sysname="paper-out", sink_never_read=1),
]
SWITCHED_OFF, VANISHES, NEVER_READS = range(3)


def setUpModule():
    require_backend()


class BackendTest(unittest.TestCase):
    """The backend run directly, as CUPS would run it."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(PRINTERS, build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_switched_off_printer_is_offline_and_gets_the_job_when_back(self):
        p = self.net.printers[SWITCHED_OFF]
        p.vanish()
        data = os.urandom(200_000)
        job = Backend(self.net, p.uri, ["40", "ann", "t", "1", ""], stdin=subprocess.PIPE)
        feed(job.proc, data)
        # Its agent does not answer: one try costs a whole SNMP exchange, then
        # a search of the local networks (it may have moved).
        job.wait_line("INFO: The printer is not responding; will retry in 5 seconds...",
                      SNMP_EXCHANGE + SEARCH + SLACK)
        first = job.text()[:4]
        first[2] = re.sub(r"took [0-9.]+ seconds", "took N seconds", first[2])
        self.assertEqual(first, ["STATE: +connecting-to-device",
                                 "INFO: Looking for the printer on the local networks...",
                                 "DEBUG: The search for the printer took N seconds and did not find it",
                                 "STATE: +offline-report"])
        self.assertIsNone(job.proc.poll(), "a printer that does not answer does not fail the job")
        p.reappear()
        self.assertEqual(job.finish(2 * SNMP_EXCHANGE + SEARCH + 10 + SLACK), 0, job.text())
        lines = job.text()
        self.assertEqual(lines[-2:], ["STATE: -offline-report", "STATE: -connecting-to-device"], lines)
        got = p.wait_sink_jobs(1)[-1]
        self.assertEqual((got["bytes"], got["sha256"], got["ended"]), (len(data), sha(data), "eof"))

    def test_printer_that_vanishes_mid_job_fails_it_within_the_response_limit(self):
        p = self.net.printers[VANISHES]
        path = write_job_file(self.net, "vanish", os.urandom(60 * SLOW_RATE))
        job = Backend(self.net, p.uri, ["41", "bob", "t", "1", "", path],
                      env={"VQIP_PRINTER_TIMEOUT": str(RESPONSE_LIMIT)})
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        time.sleep(1)
        p.vanish()
        gone = time.monotonic()
        self.assertEqual(job.finish(RESPONSE_LIMIT + 2 * SLACK), 1, job.text())
        took = time.monotonic() - gone
        self.assertLess(took, RESPONSE_LIMIT + SLACK, job.text())
        self.assertGreater(took, RESPONSE_LIMIT - 2, "failed before the limit: %s" % job.text())
        self.assertEqual(job.text()[-1], JOB_FAILED + "The printer stopped responding (Connection timed out)")

    def test_stalled_printer_is_reported_and_a_cancelled_standard_input_job_ends(self):
        p = self.net.printers[NEVER_READS]
        # A response limit below the stall time: a printer that answers with a
        # closed window has not stopped responding, however long it pauses.
        job = Backend(self.net, p.uri, ["42", "carol", "t", "1", ""], stdin=subprocess.PIPE,
                      env={"VQIP_PRINTER_TIMEOUT": str(RESPONSE_LIMIT)})
        feed(job.proc, os.urandom(8 * 1024 * 1024))
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        job.wait_line(NOT_ACCEPTING, STALL + SLACK)
        time.sleep(RESPONSE_LIMIT)
        # SIGTERM while the filter may still send: only the stalled printer
        # makes the backend give up, and it has taken nothing for 10 s.
        self.assertIsNone(job.proc.poll(), job.text())
        job.proc.send_signal(signal.SIGTERM)
        cancelled = time.monotonic()
        self.assertEqual(job.finish(SLACK + 5), 1, job.text())
        self.assertLess(time.monotonic() - cancelled, 3, job.text())
        self.assertEqual(job.text()[-1], JOB_FAILED + "The job was cancelled while the printer took no data")
        self.assertTrue(p.wait_sink_jobs(1)[0]["stalled"])

        # The printer's next connection is read: the next job prints.
        data = os.urandom(300_000)
        job = Backend(self.net, p.uri, ["43", "carol", "t", "1", ""], stdin=subprocess.PIPE)
        feed(job.proc, data)
        self.assertEqual(job.finish(30), 0, job.text())
        got = p.wait_sink_jobs(2)[1]
        self.assertEqual((got["bytes"], got["sha256"]), (len(data), sha(data)))


class CupsTestCase(unittest.TestCase):
    """A private cupsd with a raw queue per printer."""

    def setUp(self):
        reason = cups_available()
        if reason:
            self.skipTest(reason)

    def watch_until_done(self, cups, queue, job_id, timeout, seen):
        """Polls the job and `lpstat -l -p queue` until the job is done; every
        printer listing goes into `seen`. Returns the job's report."""
        deadline = time.monotonic() + timeout
        while True:
            seen.append(cups.lp(["lpstat", "-l", "-p", queue]).stdout)
            report = cups.job(job_id)
            if report["state"] in ("completed", "canceled", "aborted", "stopped") or \
                    "printer-stopped" in report["reasons"]:
                return report
            if time.monotonic() > deadline:
                raise AssertionError("job %d still %s after %ss" % (job_id, report, timeout))
            time.sleep(0.5)


class CupsBusyTest(CupsTestCase):
    BUSY_FOR = 15

    def test_busy_printer_prints_the_job_by_itself_and_the_queue_never_stops(self):
        with SimNet([PrinterSetup(model="Writer 9000 (ABC)", sink_refuse_for=self.BUSY_FOR)],
                    build_dir=BUILD_DIR) as net:
            p = net.printers[0]
            busy_until = time.monotonic() + self.BUSY_FOR - 3
            cups = CupsServer(net, BACKEND).start()
            cups.add_queue("busy", p.uri)
            data = os.urandom(100_000)
            job = cups.print_file("busy", write_job_file(net, "busy-job", data), ["copies=2"])
            seen = []
            report = self.watch_until_done(cups, "busy", job, self.BUSY_FOR + 30 + SLACK, seen)
            self.assertEqual(report["state"], "completed", (report, cups.error_log()[-3000:]))
            self.assertGreater(time.monotonic(), busy_until, "printed while the printer refused")
            for listing in seen:
                self.assertNotIn("disabled", listing, "the queue stopped")
            self.assertIn("The printer is busy; will retry in 5 seconds", cups.error_log())
            got = p.wait_sink_jobs(1)
            self.assertEqual(len(got), 1, "one connection for the job")
            self.assertEqual((got[0]["bytes"], got[0]["sha256"]), (2 * len(data), sha(data * 2)))
            self.assertEqual(cups.page_totals(job), [2], "one page per copy, none per try")


class CupsOfflineTest(CupsTestCase):
    """A switched-off printer and one that vanishes mid-job, on one scheduler."""

    @classmethod
    def setUpClass(cls):
        if cups_available():
            return
        cls.net, cls.cups = start_network_with_scheduler(
            SimNet(PRINTERS, build_dir=BUILD_DIR), BACKEND,
            settings={"VQIP_PRINTER_TIMEOUT": str(RESPONSE_LIMIT)})

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "net", None):
            cls.net.stop()

    def test_switched_off_printer_keeps_the_job_processing_offline_until_it_is_back(self):
        p = self.net.printers[SWITCHED_OFF]
        self.cups.add_queue("off", p.uri)
        p.vanish()
        data = os.urandom(50_000)
        job = self.cups.print_file("off", write_job_file(self.net, "off-job", data))
        wait_for(lambda: "offline-report" in self.cups.lp(["lpstat", "-l", "-p", "off"]).stdout,
                 SNMP_EXCHANGE + SLACK, "offline-report among the printer's state reasons")
        self.assertEqual(self.cups.job(job)["state"], "processing")
        p.reappear()
        seen = []
        report = self.watch_until_done(self.cups, "off", job, 2 * SNMP_EXCHANGE + 30 + SLACK, seen)
        self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
        for listing in seen:
            self.assertNotIn("disabled", listing, "the queue stopped")
        got = p.wait_sink_jobs(1)[-1]
        self.assertEqual((got["bytes"], got["sha256"]), (len(data), sha(data)))
        self.assertEqual(self.cups.page_totals(job), [1])
        self.assertNotIn("offline-report", self.cups.lp(["lpstat", "-l", "-p", "off"]).stdout)

    def test_vanished_printer_ends_the_job_within_the_response_limit(self):
        p = self.net.printers[VANISHES]
        self.cups.add_queue("gone", p.uri, error_policy="abort-job")
        job = self.cups.print_file("gone", write_job_file(self.net, "gone-job", os.urandom(60 * SLOW_RATE)))
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        time.sleep(1)
        p.vanish()
        gone = time.monotonic()
        report = self.cups.wait_job_done(job, timeout=RESPONSE_LIMIT + 2 * SLACK)
        self.assertLess(time.monotonic() - gone, RESPONSE_LIMIT + SLACK)
        self.assertEqual(report["state"], "aborted", report)
        self.assertIn("The printer stopped responding", self.cups.lp(["lpstat", "-l", "-p", "gone"]).stdout)

    def test_cancelled_standard_input_job_to_a_stalled_printer_ends_and_the_next_prints(self):
        # A queue whose PPD file names a filter (the scheduler's own
        # gziptoany, which passes uncompressed data through): the backend
        # reads the job from standard input, behind the filter.
        p = self.net.printers[NEVER_READS]
        ppd = os.path.join(self.net.workdir, "filtered.ppd")
        with open(ppd, "w") as f:
            f.write(ppd_text(p.setup.model) +
                    '*cupsFilter2: "text/plain application/vnd.cups-raw 0 gziptoany"\n')
        self.cups.add_queue("stalled", p.uri, ppd=ppd)
        stalled = write_job_file(self.net, "stalled.txt", os.urandom(8 * 1024 * 1024))
        job = self.cups.print_file("stalled", stalled, ["document-format=text/plain"])
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        self.assertRegex(self.cups.error_log(), r"\[Job %d\] Started filter \S*gziptoany" % job)
        wait_for(lambda: "not accepting data" in self.cups.lp(["lpstat", "-l", "-p", "stalled"]).stdout,
                 STALL + 2 * SLACK, "the printer's message to say it takes no data")
        self.assertEqual(self.cups.lp(["cancel", "stalled-%d" % job]).returncode, 0)
        cancelled = time.monotonic()
        self.assertEqual(self.cups.wait_job_done(job, timeout=20)["state"], "canceled")
        wait_for(lambda: "is idle" in self.cups.lp(["lpstat", "-p", "stalled"]).stdout, 20,
                 "the queue to be idle again")
        self.assertLess(time.monotonic() - cancelled, 10, "the backend outlived its cancelled job")
        data = os.urandom(100_000)
        job = self.cups.print_file("stalled", write_job_file(self.net, "after.txt", data),
                                   ["document-format=text/plain"])
        self.assertEqual(self.cups.wait_job_done(job)["state"], "completed", self.cups.error_log()[-3000:])
        got = p.wait_sink_jobs(2)[1]
        self.assertEqual((got["bytes"], got["sha256"]), (len(data), sha(data)))


if __name__ == "__main__":
    unittest.main()
