# ctest-timeout: 400
"""A queue that follows its printer when the printer's address changes.

  * after a move the old device URI prints at the new address, byte for
    byte, with status 0, an "INFO:" line naming the new address and a
    "WARNING:" line with the URI discovery now lists; the next job goes
    straight there (the printer's SLP responder hears no request);
  * with another printer of the same model now at the old address, the job
    still reaches the queue's printer and none of it reaches the other;
  * a printer that is nowhere gets no data, and neither does anyone else:
    the job keeps trying (searching again at each try) until SIGTERM ends it;
  * through the private cupsd a queue keeps printing across a move without
    any administrator action.
"""

import hashlib
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from simnet import SimNet, PrinterSetup, wait_for
from simcups import CupsServer, cups_available, require_lp_reaches_ppds, write_job_file
from simbackend import BACKEND, BUILD_DIR, Backend, require_backend
from simhosts import device_uri

MODEL = "Writer 9000 (ABC)"
# Addresses no printer starts on (printers start at .10, flooders at .100).
NEW_ADDRESSES = ["10.77.0.%d" % n for n in range(200, 210)]


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("the simulated printer network needs root")
    require_backend()


class Job(Backend):
    """Print mode as CUPS starts it, in the client namespace: the device URI
    as program name and in DEVICE_URI, six arguments, the job on standard
    input; standard error is collected line by line while it runs."""

    def __init__(self, net, uri, data, cache_dir):
        super().__init__(net, uri, ["7", "tester", "moved", "1", ""],
                         env={"DEVICE_URI": uri, "CUPS_CACHEDIR": cache_dir}, stdin=subprocess.PIPE)
        self.proc.stdin.write(data)
        self.proc.stdin.close()

    def search_seconds(self):
        found = [float(m.group(1)) for m in
                 (re.match(r"DEBUG: The search for the printer took ([0-9.]+) seconds", l)
                  for l in self.text()) if m]
        return found


class MoveTestCase(unittest.TestCase):
    PRINTERS = []

    def setUp(self):
        self.net = SimNet(self.PRINTERS, build_dir=BUILD_DIR).start()
        self.addCleanup(self.net.stop)
        self.cache = os.path.join(self.net.workdir, "cache")
        os.makedirs(self.cache)

    def job(self, uri, data):
        return Job(self.net, uri, data, self.cache)

    def assertArrivedWhole(self, printer, data, before=0):
        jobs = printer.wait_sink_jobs(before + 1)
        self.assertEqual(len(jobs), before + 1, "one connection for the job")
        got = jobs[-1]
        self.assertEqual((got["ended"], got["bytes"]), ("eof", len(data)))
        self.assertEqual(got["sha256"], hashlib.sha256(data).hexdigest())


class MovedPrinter(MoveTestCase):
    PRINTERS = [PrinterSetup(model=MODEL, sysname="front-desk")]

    def test_the_old_uri_follows_the_printer_and_the_next_job_goes_straight_there(self):
        p = self.net.printers[0]
        old_uri = p.uri
        p.move_to(NEW_ADDRESSES[0])
        new_uri = device_uri(p.ip, MODEL, p.params)
        data = os.urandom(300_001)

        j = self.job(old_uri, data)
        self.assertEqual(j.finish(), 0, j.text())
        self.assertArrivedWhole(p, data)
        self.assertIn("INFO: The printer has moved to %s" % p.ip, j.text())
        self.assertIn("WARNING: The printer's device URI is now %s; update the queue with lpadmin -v"
                      % new_uri, j.text())
        (searched,) = j.search_seconds()
        self.assertLess(searched, 3.5, j.text())
        print("\n--- a moved printer's job (search %.2f s, whole run %.2f s):\n%s"
              % (searched, j.took, j.text()), file=sys.stderr)
        state = os.stat(os.path.join(self.cache, "vqip.moved.plist"))
        self.assertEqual(state.st_mode & 0o777, 0o600)

        heard = len(p.slp_requests())
        j = self.job(old_uri, data)
        self.assertEqual(j.finish(), 0, j.text())
        self.assertArrivedWhole(p, data, before=1)
        self.assertEqual(len(p.slp_requests()), heard, "the next job searched again")
        self.assertEqual(j.search_seconds(), [], j.text())
        self.assertIn("INFO: The printer has moved to %s" % p.ip, j.text())


class AnotherPrinterAtTheOldAddress(MoveTestCase):
    # The same model: only the parameter string tells them apart.
    PRINTERS = [PrinterSetup(model=MODEL, sysname="queue-printer"),
             PrinterSetup(model=MODEL, sysname="other-printer")]

    def test_the_job_reaches_its_own_printer_and_nothing_reaches_the_other(self):
        mine, other = self.net.printers
        old_uri, old_ip = mine.uri, mine.ip
        mine.move_to(NEW_ADDRESSES[0])
        other.move_to(old_ip)
        data = os.urandom(100_000)

        j = self.job(old_uri, data)
        self.assertEqual(j.finish(), 0, j.text())
        self.assertArrivedWhole(mine, data)
        self.assertIn("INFO: The printer has moved to %s" % mine.ip, j.text())
        time.sleep(0.3)
        self.assertEqual(other.sink_connections(), 0, "the other printer was sent data")


class PrinterNowhere(MoveTestCase):
    PRINTERS = [PrinterSetup(model=MODEL, sysname="gone"),
             PrinterSetup(model=MODEL, sysname="bystander")]

    def test_no_data_to_anyone_retry_lines_and_sigterm_ends_it(self):
        gone, bystander = self.net.printers
        uri = gone.uri
        gone.stop_services()
        gone.vanish()

        j = self.job(uri, os.urandom(50_000))
        # Nobody at its address: not responding, as a switched-off printer.
        retry = re.compile(r"INFO: The printer is not responding; will retry in 5 seconds\.\.\.$")
        wait_for(lambda: any(retry.match(l) for l in j.text()), 20, "the first retry line")
        self.assertIn("STATE: +offline-report", j.text())
        # The second try searches again.
        wait_for(lambda: len(j.search_seconds()) >= 2, 20, "a second search")
        self.assertIsNone(j.proc.poll(), j.text())
        j.proc.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        code = j.finish(10)
        self.assertLess(time.monotonic() - asked, 4.5, j.text())
        self.assertNotEqual(code, 0, j.text())
        self.assertEqual(gone.sink_connections() + bystander.sink_connections(), 0)
        self.assertFalse([l for l in j.text() if "moved" in l], j.text())


class QueueAcrossAMove(MoveTestCase):
    PRINTERS = [PrinterSetup(model=MODEL, sysname="front-desk")]

    def setUp(self):
        reason = cups_available()
        if reason:
            self.skipTest(reason)
        require_lp_reaches_ppds(BUILD_DIR)
        super().setUp()
        self.cups = CupsServer(self.net, BACKEND).start()
        self.addCleanup(self.cups.stop)

    def print_and_check(self, queue, p, name, size):
        data = os.urandom(size)
        path = write_job_file(self.net, name, data)
        before = len(p.sink_jobs())
        job = self.cups.print_file(queue, path)
        report = self.cups.wait_job_done(job, timeout=90)
        self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
        self.assertArrivedWhole(p, data, before)

    def test_the_queue_keeps_printing_without_an_administrator(self):
        p = self.net.printers[0]
        self.cups.add_queue("front", p.uri)
        self.print_and_check("front", p, "before-move", 200_000)
        p.move_to(NEW_ADDRESSES[1])
        for n in range(2):
            self.print_and_check("front", p, "after-move-%d" % n, 150_000 + n)
        printer = self.cups.lp(["lpstat", "-l", "-p", "front"]).stdout
        self.assertRegex(printer, r"printer front is idle\.\s+enabled", printer)
        log = self.cups.error_log()
        self.assertIn("The printer has moved to %s" % p.ip, log)
        self.assertIn(device_uri(p.ip, MODEL, p.params), log)
        # The scheduler ran the backend as lp, which kept the address in its cache folder.
        self.assertTrue(os.path.exists(os.path.join(self.cups.cache_dir, "vqip.moved.plist")))


if __name__ == "__main__":
    unittest.main()
