# ctest-timeout: 900
"""How long the backend waits, and for what, when a printer stops answering,
stops reading, or is cancelled while it takes nothing; run as CUPS runs the
backend and through a private cupsd.

  * a job fed through a filter on standard input, to a printer that never
    reads, ends soon after its cancel, sleeping meanwhile, and the queue's
    next job prints;
  * a host that drops connection requests costs each try the connect limit
    (10 s), not the kernel's two minutes of SYN retries, and SIGTERM ends a
    standard-input job at once;
  * a printer reading at print speed (its window often closed) whose link
    goes down mid-job fails the job within the response limit and 10 s;
  * a printer that stops reading for longer than the response limit while
    its agent answers is paused, not gone: the job completes byte for byte.
"""

import os
import signal
import subprocess
import time
import unittest

from simnet import SimNet, PrinterSetup, ppd_text, wait_for
from simcups import cups_available, start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, Backend, feed, require_backend, sha

JOB_FAILED = "ERROR: Unable to send print file to printer: "
NOT_ACCEPTING = "INFO: The printer is not accepting data..."
NOT_RESPONDING_RETRY = "INFO: The printer is not responding; will retry in 5 seconds..."
CONNECT_LIMIT = 10.0  # one connect's own limit
SEARCH = 3.0          # a printer that does not answer may have moved: the search
RESPONSE_LIMIT = 8    # VQIP_PRINTER_TIMEOUT of the jobs below
STALL = 10.0          # time without progress before the backend says so
SLACK = 6.0           # start-up, scheduling, a loaded machine
PRINT_SPEED = 100_000  # bytes per second

PRINTERS = [
    PrinterSetup(model="Writer 9000 (ABC)", sysname="paper-out", sink_never_read=1),
    PrinterSetup(model="Writer 7100", sysname="drops-syns", sink_drop_syns=True),
    PrinterSetup(model="Writer 9000dn", sysname="print-speed", sink_rate=PRINT_SPEED),
    PrinterSetup(model="Writer 9000 (ABC)", sysname="pauses", sink_pause_after=300_000,
                 sink_pause_for=2 * RESPONSE_LIMIT + 4),
]
NEVER_READS, DROPS_SYNS, PRINT_SPEED_PRINTER, PAUSES = range(4)


def setUpModule():
    require_backend()


def backend_processes(uri):
    """{pid: CPU seconds} of every running backend whose program name (as
    cupsd runs it) is the device URI `uri`."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if f.read().split(b"\0", 1)[0] != uri.encode():
                    continue
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime and stime, the 14th and 15th fields (counted from the pid).
        found[int(name)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return found


class BackendLivenessTest(unittest.TestCase):
    """The backend run directly, as CUPS would run it."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(PRINTERS, build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_a_host_that_drops_connection_requests_costs_each_try_the_connect_limit(self):
        p = self.net.printers[DROPS_SYNS]
        job = Backend(self.net, p.uri, ["50", "dan", "t", "1", ""], stdin=subprocess.PIPE)
        feed(job.proc, os.urandom(100_000))
        # The agent answers, so the try goes as far as the connect; the
        # search for a moved printer may follow it.
        try:
            job.wait_line(NOT_RESPONDING_RETRY, CONNECT_LIMIT + SEARCH + SLACK)
        finally:
            if job.proc.poll() is None and NOT_RESPONDING_RETRY not in job.text():
                job.proc.kill()
                print(job.text())
        first = job.when(NOT_RESPONDING_RETRY)
        self.assertGreater(first, CONNECT_LIMIT - 0.5, job.text())
        self.assertIsNone(job.proc.poll(), "a silent printer does not fail the job")
        # The next try starts after 5 s; SIGTERM lands in its connect.
        time.sleep(max(0.0, first + 5 + 3 - (time.monotonic() - job.started)))
        job.proc.send_signal(signal.SIGTERM)
        cancelled = time.monotonic()
        self.assertEqual(job.finish(SLACK), 1, job.text())
        self.assertLess(time.monotonic() - cancelled, 1.0, job.text())
        self.assertEqual(job.text()[-1],
                         JOB_FAILED + "The job was cancelled before the printer could be reached")
        self.assertEqual(p.sink_connections(), 0)

    def test_a_printer_at_print_speed_whose_link_goes_down_fails_within_the_limit(self):
        p = self.net.printers[PRINT_SPEED_PRINTER]
        path = write_job_file(self.net, "print-speed", os.urandom(120 * PRINT_SPEED))
        job = Backend(self.net, p.uri, ["51", "eve", "t", "1", "", path],
                      env={"VQIP_PRINTER_TIMEOUT": str(RESPONSE_LIMIT)})
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        time.sleep(3)
        p.vanish()
        gone = time.monotonic()
        try:
            self.assertEqual(job.finish(RESPONSE_LIMIT + 10 + SLACK), 1, job.text())
        finally:
            p.reappear()
        self.assertLess(time.monotonic() - gone, RESPONSE_LIMIT + 10, job.text())
        self.assertEqual(job.text()[-1], JOB_FAILED + "The printer stopped responding (Connection timed out)")

    def test_a_printer_paused_beyond_the_limit_whose_agent_answers_completes_the_job(self):
        p = self.net.printers[PAUSES]
        data = os.urandom(1_000_000)
        path = write_job_file(self.net, "pauses", data)
        job = Backend(self.net, p.uri, ["52", "fay", "t", "1", "", path],
                      env={"VQIP_PRINTER_TIMEOUT": str(RESPONSE_LIMIT)})
        self.assertEqual(job.finish(2 * RESPONSE_LIMIT + 4 + STALL + 3 * SLACK), 0, job.text())
        self.assertIn(NOT_ACCEPTING, job.text())
        self.assertGreater(job.took, 2 * RESPONSE_LIMIT, "the printer did not pause: %s" % job.text())
        got = p.wait_sink_jobs(1)[-1]
        self.assertEqual((got["bytes"], got["sha256"], got["ended"]), (len(data), sha(data), "eof"))


class CupsCancelTest(unittest.TestCase):
    """A private cupsd with a filter in front of the backend."""

    @classmethod
    def setUpClass(cls):
        cls.net = None
        if cups_available():
            return
        cls.net, cls.cups = start_network_with_scheduler(SimNet(PRINTERS[:1], build_dir=BUILD_DIR), BACKEND)

    @classmethod
    def tearDownClass(cls):
        if cls.net:
            cls.net.stop()

    def setUp(self):
        reason = cups_available()
        if reason:
            self.skipTest(reason)

    def test_a_cancelled_job_whose_input_ended_to_a_printer_that_never_reads_ends_and_sleeps(self):
        # The scheduler's gziptoany passes the data through, so the backend
        # reads it from standard input; the job is small enough that the
        # filter ends and the backend waits in delivery confirmation.
        p = self.net.printers[NEVER_READS]
        ppd = os.path.join(self.net.workdir, "filtered.ppd")
        with open(ppd, "w") as f:
            f.write(ppd_text(p.setup.model) +
                    '*cupsFilter2: "text/plain application/vnd.cups-raw 0 gziptoany"\n')
        self.cups.add_queue("stuck", p.uri, ppd=ppd)
        job = self.cups.print_file("stuck", write_job_file(self.net, "stuck.txt", os.urandom(200_000)),
                                   ["document-format=text/plain"])
        wait_for(lambda: p.sink_connections() == 1, 30, "the job to reach the printer")
        backends = backend_processes(p.uri)
        self.assertEqual(len(backends), 1, backends)
        pid, cpu_before = next(iter(backends.items()))
        watched_from = time.monotonic()
        # Cancelled before the printer has taken nothing for the stall time:
        # the backend gives up once it has.
        time.sleep(3)
        self.assertEqual(self.cups.lp(["cancel", "stuck-%d" % job]).returncode, 0)
        cancelled = time.monotonic()
        cpu, watched_to = cpu_before, watched_from
        while True:
            now = backend_processes(p.uri)
            if pid not in now:
                break
            cpu, watched_to = now[pid], time.monotonic()
            self.assertLess(watched_to - cancelled, 15, "the backend outlived its cancel by 15 s")
            time.sleep(0.2)
        self.assertLess(time.monotonic() - cancelled, 15)
        self.assertEqual(self.cups.wait_job_done(job, timeout=20)["state"], "canceled")
        wall = watched_to - watched_from
        self.assertGreater(wall, 5, "too short a watch to judge the processor time")
        self.assertLess((cpu - cpu_before) / wall, 0.01,
                        "the backend spent %.2f s of CPU in %.1f s" % (cpu - cpu_before, wall))
        wait_for(lambda: "is idle" in self.cups.lp(["lpstat", "-p", "stuck"]).stdout, 20,
                 "the queue to be idle again")
        data = os.urandom(100_000)
        job = self.cups.print_file("stuck", write_job_file(self.net, "next.txt", data),
                                   ["document-format=text/plain"])
        self.assertEqual(self.cups.wait_job_done(job)["state"], "completed", self.cups.error_log()[-3000:])
        got = p.wait_sink_jobs(2)[1]
        self.assertEqual((got["bytes"], got["sha256"]), (len(data), sha(data)))


if __name__ == "__main__":
    unittest.main()
