# ctest-timeout: 900
"""The backend against printers and networks that misbehave, run as CUPS runs
it (device URI as the program name) inside the simulated network.

For every fault: the exit status and the messages CUPS expects (a failed job
exits 1 and ends with the "ERROR: Unable to send print file to printer" line;
discovery exits 0 and lists exactly the printers it should), no signal exit,
no wait beyond what the design allows (an SNMP exchange gives up after 5 s:
one try and four retries of 1 s; discovery browses 5 s, then gives the hosts
still asked 1 s more), and for every job that succeeds the printer's port
received each byte exactly once, in order (compared by SHA-256).

The matrix gives each job one try to reach its printer (VQIP_CONNECT_TIMEOUT
0): how the backend retries a busy or silent printer is test_busy.py's.
"""

import gzip
import os
import re
import subprocess
import time
import unittest

import simnet
from simnet import (FloodSetup, PrinterSetup, SimNetError, backend_command, leftovers, ppd_text,
                    sim_ppd_dir, write_ppds)
from simbackend import BACKEND, BUILD_DIR, GENERIC_LINE, require_backend, sha
from simcups import write_job_file

JOB_FAILED = "ERROR: Unable to send print file to printer"
CACHE_FILE = "vqip.backend.plist"
SNMP_EXCHANGE = 5.0   # 1 s per try, 4 retries
BROWSE = 5.0          # discovery's browsing time
STOP_GRACE = 1.0      # what discovery still asks gets this long after browsing
SLACK = 5.0           # start-up, scheduling, a loaded machine
JOB_ARGS = ["42", "alice", "faults", "1", ""]
# What a job says while it looks for its printer, when its one try connected
# or found the printer busy (refused); and when the try got no answer at all.
CONNECTING = ["STATE: +connecting-to-device", "STATE: -connecting-to-device"]
# A printer that does not answer at its address may have moved: the job
# looks for it on the local networks first (at most about 3 s).
SEARCH = 3.0
SEARCHED = ["INFO: Looking for the printer on the local networks...",
            "DEBUG: The search for the printer took N seconds and did not find it"]
NOT_REACHED_SILENT = (["STATE: +connecting-to-device"] + SEARCHED +
                      ["STATE: +offline-report", "STATE: -offline-report",
                       "STATE: -connecting-to-device"])


RUN_IDS = []


class SimNet(simnet.SimNet):
    """The harness's network, remembered so the module can check that each
    one left nothing behind."""

    def start(self):
        RUN_IDS.append(self.run_id)
        return super().start()


def tearDownModule():
    left = {run_id: leftovers(run_id) for run_id in RUN_IDS}
    left = {run_id: what for run_id, what in left.items() if any(what.values())}
    if left:
        raise AssertionError("simulated networks left things behind: %s" % left)


def setUpModule():
    require_backend()


class Run:
    """One finished backend process."""

    def __init__(self, proc, stdout, stderr, elapsed):
        self.returncode = proc.returncode
        self.stdout = stdout.decode("utf-8", "replace")
        self.stderr = stderr.decode("utf-8", "replace")
        self.elapsed = elapsed

    @property
    def error_lines(self):
        return self.stderr.splitlines()

    def __repr__(self):
        return "exit %s after %.1fs\n--- stdout\n%s--- stderr\n%s" % (
            self.returncode, self.elapsed, self.stdout[-3000:], self.stderr[-3000:])


class FaultTestCase(unittest.TestCase):
    """Runs the backend in the client namespace of self.net, bounded in time."""

    net = None

    def cache_dir(self, name):
        path = os.path.join(self.net.workdir, "cache-" + name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o755)
        return path

    def start_backend(self, uri=None, args=(), cache_dir=None, binds=(), user=None,
                      stdin=subprocess.DEVNULL):
        env = dict(os.environ, CUPS_CACHEDIR=cache_dir or self.cache_dir("default"),
                   VQIP_CONNECT_TIMEOUT="0")
        env.pop("VQIP_SNMP_COMMUNITY", None)
        argv = self.net.client_cmd(backend_command(BACKEND, uri, args, binds, user))
        proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        return proc, time.monotonic()

    def finish(self, started, limit, input=None):
        proc, t0 = started
        try:
            out, err = proc.communicate(input=input, timeout=limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail("the backend still ran after %.0f s: %r" % (
                limit, Run(proc, out, err, time.monotonic() - t0)))
        run = Run(proc, out, err, time.monotonic() - t0)
        self.assertGreaterEqual(run.returncode, 0, "the backend died of a signal: %r" % run)
        return run

    def run_backend(self, limit, uri=None, args=(), input=None, **kw):
        started = self.start_backend(uri, args, stdin=subprocess.PIPE if input is not None
                                     else subprocess.DEVNULL, **kw)
        return self.finish(started, limit, input)

    def discover(self, limit, **kw):
        run = self.run_backend(limit, **kw)
        self.assertEqual(run.returncode, 0, run)
        lines = run.stdout.splitlines()
        self.assertTrue(lines and lines[0] == GENERIC_LINE, run)
        return run, lines[1:]

    @staticmethod
    def expected_line(printer):
        return 'network %s "%s" "%s" "%s" "%s"' % (printer.uri, printer.cleaned_model,
                                                  printer.sysname, printer.setup.identification(),
                                                  printer.location)

    def assertListsExactly(self, lines, printers, run):
        heard = {p.ip: len(p.slp_requests()) for p in self.net.printers}
        self.assertEqual(sorted(lines), sorted(self.expected_line(p) for p in printers),
                         "%r\nSLP requests heard per printer: %s" % (run, heard))

    def assertJobFailed(self, run, before_error=None, causes=None):
        """Exit 1, the final message last (naming one of `causes` when
        given), nothing but CUPS lines before it."""
        self.assertEqual(run.returncode, 1, run)
        lines = run.error_lines
        self.assertTrue(lines and lines[-1].startswith(JOB_FAILED + ": "), run)
        if causes is not None:
            self.assertIn(lines[-1][len(JOB_FAILED + ": "):], causes, run)
        # The DEBUG lines that tell each dropped failure's cause are for the
        # log; what the scheduler shows is checked.
        before = [re.sub(r"took [0-9.]+ seconds", "took N seconds", line) for line in lines[:-1]]
        before = [line for line in before if not line.startswith("DEBUG: ") or line in SEARCHED]
        for line in before:
            self.assertRegex(line, r"^(PAGE: 1 1|INFO: Sending print file, \d+ bytes\.\.\.|"
                                   r"STATE: [-+](connecting-to-device|offline-report))$|"
                                   + "|".join(re.escape(l) for l in SEARCHED), run)
        if before_error is not None:
            self.assertEqual(before, before_error, run)
        self.assertEqual(run.stdout, "", run)

    def write_job(self, name, data):
        return write_job_file(self.net, name, data)


class PrintFaultTest(FaultTestCase):
    """Jobs to printers whose raw port fails, and to one that disappears."""

    GOOD, REFUSES, RESETS, SLOW, VANISHES, HALF_CLOSES, HALF_CLOSES_AND_RESETS, CHATTY = range(8)
    RESET_AFTER = 256 * 1024
    RATE = 300 * 1000
    CHATTER = 0.01        # seconds between back-channel bytes, well under the backend's poll step
    DELIVERY_GRACE = 10.0  # how long an acknowledged job waits for the printer's close
    RESET_CAUSES = ("Connection reset by peer", "Broken pipe")

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([
            PrinterSetup(model="Writer 9000 (ABC)"),
            PrinterSetup(model="Writer 7100", sink="refuse"),
            PrinterSetup(model="Writer 9000dn", sink_reset_after=cls.RESET_AFTER),
            PrinterSetup(model="Writer 9000 (SLOW)", sink_rate=cls.RATE),
            PrinterSetup(model="Writer 7100", sysname="going-away"),
            PrinterSetup(model="Writer 9000 (ABC)", sink_half_close=True),
            PrinterSetup(model="Writer 9000dn", sink_half_close=True, sink_reset_after=cls.RESET_AFTER),
            PrinterSetup(model="Writer 7100", sink_chatter=cls.CHATTER),
        ], build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def printer(self, index):
        return self.net.printers[index]

    def test_discovery_lists_every_printer_and_one_that_vanishes_then_fails_its_job(self):
        # Raw-port faults do not show in discovery: every printer is listed.
        run, lines = self.discover(BROWSE + SLACK)
        self.assertListsExactly(lines, self.net.printers, run)
        self.assertEqual(run.stderr, "", run)

        gone = self.printer(self.VANISHES)
        uri = next(line.split()[1] for line in lines if '"going-away"' in line)
        gone.vanish()
        run = self.run_backend(SNMP_EXCHANGE * len(self.net.client_ips) + SEARCH + SLACK, uri=uri,
                               args=JOB_ARGS, input=os.urandom(50000))
        self.assertJobFailed(run, before_error=NOT_REACHED_SILENT)
        self.assertEqual(gone.sink_connections(), 0)

    def test_job_arrives_exactly_once_in_order(self):
        p = self.printer(self.GOOD)
        big = os.urandom(3 * 1024 * 1024 + 123)
        small = os.urandom(100000)
        path = self.write_job("small", small)
        for how, args, data, sent in [
                ("standard input", JOB_ARGS, big, big),
                ("file, 3 copies", ["43", "bob", "t", "3", "", path], None, small * 3)]:
            with self.subTest(how):
                before = len(p.sink_jobs())
                run = self.run_backend(30, uri=p.uri, args=args, input=data)
                self.assertEqual(run.returncode, 0, run)
                self.assertNotIn("ERROR:", run.stderr, run)
                jobs = p.wait_sink_jobs(before + 1)[before:]
                self.assertEqual(len(jobs), 1, "one connection per job")
                self.assertEqual((jobs[0]["bytes"], jobs[0]["sha256"], jobs[0]["ended"]),
                                 (len(sent), sha(sent), "eof"))
                if data is None:
                    self.assertEqual(run.error_lines.count("PAGE: 1 1"), 3, run)
                    self.assertEqual(run.error_lines[-1],
                                     "INFO: Sending print file, %d bytes..." % len(small), run)

    def test_empty_job_never_connects(self):
        p = self.printer(self.GOOD)
        before = p.sink_connections()
        run = self.run_backend(SLACK, uri=p.uri, args=JOB_ARGS, input=b"")
        self.assertEqual((run.returncode, run.stderr), (0, ""), run)
        time.sleep(0.5)
        self.assertEqual(p.sink_connections(), before)

    def test_slow_printer_still_receives_every_byte(self):
        p = self.printer(self.SLOW)
        data = os.urandom(600 * 1000)
        path = self.write_job("slow", data)
        least = 2 * len(data) / self.RATE
        run = self.run_backend(least * 2 + SLACK, uri=p.uri,
                               args=["44", "carol", "t", "2", "", path])
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("ERROR:", run.stderr, run)
        job = p.wait_sink_jobs(1, timeout=least * 2 + SLACK)[-1]
        self.assertEqual((job["bytes"], job["sha256"]), (2 * len(data), sha(data * 2)))
        # The printer really took its time (socket buffers may let the
        # backend end earlier than that).
        self.assertGreater(job["finished"] - job["started"], least * 0.7, job)

    def test_refused_connection_fails_the_job(self):
        p = self.printer(self.REFUSES)
        path = self.write_job("refused", os.urandom(20000))
        for how, args, data, before_error in [
                # Not billed: the copy never went to the printer.
                ("file", ["45", "dave", "t", "1", "", path], None, CONNECTING),
                ("standard input", JOB_ARGS, os.urandom(20000), CONNECTING)]:
            with self.subTest(how):
                run = self.run_backend(SLACK, uri=p.uri, args=args, input=data)
                self.assertJobFailed(run, before_error, causes=("Connection refused",))

    def test_reset_mid_job_fails_the_job_and_what_arrived_is_the_start_of_it(self):
        p = self.printer(self.RESETS)
        data = os.urandom(16 * 1024 * 1024)
        path = self.write_job("reset", data)
        for how, args, stdin in [("standard input", JOB_ARGS, data),
                                 ("file", ["46", "erin", "t", "2", "", path], None)]:
            with self.subTest(how):
                before = len(p.sink_jobs())
                run = self.run_backend(30, uri=p.uri, args=args, input=stdin)
                self.assertJobFailed(run, causes=self.RESET_CAUSES)
                job = p.wait_sink_jobs(before + 1)[before]
                self.assertEqual((job["bytes"], job["ended"]), (self.RESET_AFTER, "reset"))
                self.assertEqual(job["sha256"], sha(data[:self.RESET_AFTER]))
                counts = [int(m.group(1)) for m in
                          (re.match(r"INFO: Sending print file, (\d+) bytes", l)
                           for l in run.error_lines) if m]
                if stdin is None:
                    # It failed during the first copy, after sending no more
                    # than it had; the reset may end the first block before
                    # its progress line.
                    self.assertEqual(run.error_lines.count("PAGE: 1 1"), 1, run)
                    self.assertTrue(counts == sorted(counts)
                                    and all(c < len(data) for c in counts), run)


    def test_reset_before_the_printer_took_the_last_bytes_fails_the_job(self):
        # The whole job fits into the socket buffers, so every write succeeds
        # before the reset arrives; a job that never reached the printer must
        # still not be reported as printed: the backend waits for the printer
        # to end the connection after its last byte.
        p = self.printer(self.RESETS)
        for how, size in [("10 bytes lost", self.RESET_AFTER + 10),
                          ("100000 bytes lost", self.RESET_AFTER + 100000)]:
            with self.subTest(how):
                before = len(p.sink_jobs())
                run = self.run_backend(30, uri=p.uri, args=JOB_ARGS, input=os.urandom(size))
                job = p.wait_sink_jobs(before + 1)[before]
                self.assertEqual((job["bytes"], job["ended"]), (self.RESET_AFTER, "reset"))
                self.assertJobFailed(run, causes=self.RESET_CAUSES)

    def test_a_printer_that_ends_its_side_first_is_not_taken_for_a_delivery(self):
        # Its end of stream arrives before the job does; only a reset or the
        # grace time after the last acknowledgement decides.
        data = os.urandom(self.RESET_AFTER + 10)
        p = self.printer(self.HALF_CLOSES_AND_RESETS)
        run = self.run_backend(self.DELIVERY_GRACE + SLACK, uri=p.uri, args=JOB_ARGS, input=data)
        job = p.wait_sink_jobs(1)[0]
        self.assertEqual((job["bytes"], job["ended"]), (self.RESET_AFTER, "reset"))
        self.assertJobFailed(run, before_error=CONNECTING, causes=self.RESET_CAUSES)

        p = self.printer(self.HALF_CLOSES)
        started = time.monotonic()
        run = self.run_backend(self.DELIVERY_GRACE + SLACK, uri=p.uri, args=JOB_ARGS, input=data)
        self.assertEqual((run.returncode, run.error_lines), (0, CONNECTING), run)
        self.assertGreaterEqual(time.monotonic() - started, self.DELIVERY_GRACE * 0.9,
                                "confirmed before the grace time")
        job = p.wait_sink_jobs(1)[0]
        self.assertEqual((job["bytes"], job["sha256"], job["ended"]), (len(data), sha(data), "eof"))

    def test_a_chatty_printer_does_not_hold_the_job_beyond_the_grace_time(self):
        # It sends a byte every 10 ms and keeps the connection open after the
        # job's end: the grace time runs from the acknowledgement regardless.
        p = self.printer(self.CHATTY)
        data = os.urandom(100000)
        path = self.write_job("chatty", data)
        run = self.run_backend(self.DELIVERY_GRACE + SLACK, uri=p.uri,
                               args=["47", "fred", "t", "1", "", path])
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("ERROR:", run.stderr, run)
        job = p.wait_sink_jobs(1)[0]
        self.assertEqual((job["bytes"], job["sha256"]), (len(data), sha(data)))


class SnmpGarbageTest(FaultTestCase):
    """Printers whose SNMP agent answers with garbage, or not at all."""

    KINDS = ["silent", "random", "truncated", "overlong", "wrong-id", "wrong-type",
             "bad-value", "huge"]
    # Kinds the SNMP layer cannot take for an answer: the exchange times out.
    TIMING_OUT = 7

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (OK)", sysname="sound")] +
                         [PrinterSetup(model="Writer 9000", snmp_fault=kind) for kind in cls.KINDS],
                         build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_discovery_lists_only_the_sound_printer_and_asks_each_other_boundedly(self):
        # The hosts are asked at once; none is retried once browsing has
        # ended, and what is still asked then gets the stop grace.
        run, lines = self.discover(BROWSE + STOP_GRACE + SLACK)
        self.assertListsExactly(lines, self.net.printers[:1], run)
        # An answer that cannot be read is told once per host, as a DEBUG line.
        told = run.error_lines
        self.assertTrue(all(line.startswith("DEBUG: ") for line in told), run)
        self.assertEqual(len(told), len(set(told)), run)
        for p in self.net.printers[1:]:
            with self.subTest(p.setup.snmp_fault):
                heard = len(p.snmp_requests())
                self.assertGreaterEqual(heard, 1)
                if p.setup.snmp_fault == "wrong-type":
                    # Answered at once (a MAC that is no MAC): retried at
                    # each SLP answer while browsing, 3 requests a time.
                    self.assertLessEqual(heard, 3 * 12)
                else:
                    # Browsing lasts one exchange's time (5 datagrams), so
                    # at most two exchanges.
                    self.assertLessEqual(heard, 2 * 5)

    def test_job_to_a_garbling_printer_fails_within_one_exchange(self):
        started = [(p, self.start_backend(p.uri, JOB_ARGS, stdin=subprocess.PIPE))
                   for p in self.net.printers[1:]]
        for p, proc in started:
            with self.subTest(p.setup.snmp_fault):
                run = self.finish(proc, SNMP_EXCHANGE * len(self.net.client_ips) + SEARCH + SLACK,
                                  input=os.urandom(30000))
                self.assertJobFailed(run, before_error=NOT_REACHED_SILENT)
                self.assertEqual(p.sink_connections(), 0)


class SlpMalformedTest(FaultTestCase):
    """Printers that answer discovery with malformed SLP datagrams."""

    FAULTS = ["truncated", "bad-version", "bad-length", "bad-escape", "random", "oversize",
              "empty"]

    def test_any_nonempty_answer_counts_and_the_loop_keeps_asking(self):
        setups = ([PrinterSetup(model="Writer 7100", sysname="well-formed")] +
                 [PrinterSetup(model="Writer 9000 (%s)" % f, slp_fault=f, sysname=f)
                  for f in self.FAULTS])
        with SimNet(setups, build_dir=BUILD_DIR) as net:
            self.net = net
            run, lines = self.discover(BROWSE + SLACK)
            # The request loop looks only at who answered; SNMP then decides.
            # An empty datagram is no answer at all.
            self.assertListsExactly(lines, [p for p in net.printers if p.setup.slp_fault != "empty"],
                                    run)
            self.assertEqual(run.stderr, "", run)
            # Malformed answers neither end nor stall the loop: requests go
            # on about every 500 ms for the whole browsing time.
            heard = net.printers[0].slp_requests()
            self.assertGreaterEqual(len(heard), 7, heard)
            self.assertEqual(len({e["xid"] for e in heard}), len(heard), "a new id per request")


class FloodTest(FaultTestCase):
    """Discovery under a flood of SLP replies from many addresses."""

    def test_unbroken_flood_from_sixty_addresses(self):
        flood = FloodSetup(addresses=60, burst=1, continuous_after=1.0, duration=60.0)
        setups = [PrinterSetup(model="Writer 9000 (A)", sysname="a"),
                 PrinterSetup(model="Writer 7100", sysname="b")]
        with SimNet(setups, flooders=[flood], build_dir=BUILD_DIR) as net:
            self.net = net
            # The flood never pauses, so the loop must notice the end of
            # browsing at an answer, not only after a quiet wait; the flood's
            # hosts answer SNMP at once with a model nobody serves.
            run, lines = self.discover(BROWSE + SLACK + 2)
            self.assertListsExactly(lines, net.printers, run)
            self.assertEqual(run.stderr, "", run)
            flooder = net.flooders[0]
            stream = next(p for p in flooder.processes if p.name == "flood")
            self.assertTrue(stream.alive(), "the flooder ended: %s" % stream.log_tail())
            stats = flooder.stats()
            self.assertGreaterEqual(stats["sent"], 5000, stats)
            self.assertEqual(stats["requesters"], [net.client_ips[0]], stats)

    def test_flood_from_hosts_without_snmp_costs_one_exchange_each(self):
        flood = FloodSetup(addresses=4, burst=3, snmp=False, silent_snmp=4)
        with SimNet([PrinterSetup(model="Writer 9000 (A)", sysname="a")], flooders=[flood],
                    build_dir=BUILD_DIR) as net:
            self.net = net
            f = net.flooders[0]
            run, lines = self.discover(BROWSE + STOP_GRACE + SLACK)
            self.assertListsExactly(lines, net.printers, run)
            for ip in f.ips:
                heard = [e for e in f.snmp_requests() if e["dst"] == ip]
                # One exchange is 5 datagrams; only browsing time allows a retry.
                self.assertTrue(1 <= len(heard) <= 10, "%s heard %d SNMP requests" % (ip, len(heard)))


class CacheDirTest(FaultTestCase):
    """A model cache folder the backend cannot write."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (A)", sysname="a"),
                          PrinterSetup(model="Writer 7100", sysname="b")],
                         build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_discovery_goes_on_and_reports_the_cache_it_cannot_write(self):
        for name, old_file, how, errno_ in [
                ("read-only mount, old file", True, "mount", 30),
                ("read-only mount, no file", False, "mount", 30),
                ("not writable for lp, old file", True, "lp", 13),
                ("not writable for lp, no file", False, "lp", None)]:
            with self.subTest(name):
                folder = self.cache_dir(name.replace(" ", "-").replace(",", ""))
                path = os.path.join(folder, CACHE_FILE)
                if old_file:
                    run, lines = self.discover(BROWSE + SLACK, cache_dir=folder)
                    self.assertListsExactly(lines, self.net.printers, run)
                    with open(path, "rb") as f:
                        old = f.read()
                binds, user = ([(folder, folder, True)], None) if how == "mount" else ((), "lp")
                run, lines = self.discover(BROWSE + SLACK, cache_dir=folder, binds=binds,
                                           user=user)
                self.assertListsExactly(lines, self.net.printers, run)
                if errno_ is not None:
                    self.assertEqual(run.error_lines, [
                        "ERROR: Unable to create cache file %s, error: %d" % (path, errno_)], run)
                if old_file:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), old, "the old cache file is left as it was")
                else:
                    self.assertFalse(os.path.exists(path))


class PpdFolderTest(FaultTestCase):
    """PPD folders that hold huge, binary and special files."""

    def make_ppd_folder(self, root):
        """The harness's vendor PPD files, one more that is valid but huge,
        and junk. Returns the folder to mount over the backend's own."""
        folder = write_ppds(os.path.join(root, "sim", "ppd"))
        big = os.path.join(folder, "VQ Writer 5000.ppd")
        head, rest = ppd_text("Writer 5000").split("\n", 1)
        with open(big, "w") as f:
            line = "*% " + "padding " * 12 + "\n"
            f.write(head + "\n" + line * (24 * 1024 * 1024 // len(line)) + rest)
        with open(os.path.join(folder, "random.ppd"), "wb") as f:
            f.write(os.urandom(4 * 1024 * 1024))
        with open(os.path.join(folder, "en.lproj", "binary.ppd"), "wb") as f:
            f.write(bytes(range(256)) * 4096)
        with open(os.path.join(folder, "sparse.ppd"), "wb") as f:
            f.truncate(96 * 1024 * 1024)
        with gzip.open(os.path.join(folder, "bomb.ppd.gz"), "wb", compresslevel=9) as f:
            zeros = bytes(1024 * 1024)
            for _ in range(96):
                f.write(zeros)
        with open(os.path.join(folder, "long-line.ppd"), "w") as f:
            f.write('*PPD-Adobe: "4.3"\n*Manufacturer: "VQ"\n*Product: "(%s)"\n' % ("x" * (16 << 20)))
        os.mkfifo(os.path.join(folder, "fifo.ppd"))
        os.symlink("/dev/zero", os.path.join(folder, "zero.ppd"))
        for dirpath, _, names in os.walk(folder):
            for n in names:
                if not os.path.islink(os.path.join(dirpath, n)):
                    os.chmod(os.path.join(dirpath, n), 0o644)
        return folder

    def test_discovery_serves_the_models_of_the_valid_files_and_nothing_hangs(self):
        setups = [PrinterSetup(model="Writer 5000 (XL)", sysname="big"),
                 PrinterSetup(model="Writer 9000 (A)", sysname="a"),
                 PrinterSetup(model="Scribe 100", sysname="unsupported")]
        with SimNet(setups, build_dir=BUILD_DIR) as net:
            self.net = net
            folder = self.make_ppd_folder(os.path.join(net.workdir, "ppd-root"))
            binds = [(folder, sim_ppd_dir(BUILD_DIR), True)]
            cache = self.cache_dir("ppd")
            # Reading the junk (about 200 MiB) is bounded work.
            for attempt in ("first run", "with the cache file"):
                with self.subTest(attempt):
                    run, lines = self.discover(BROWSE + SLACK + 40, binds=binds, cache_dir=cache)
                    self.assertListsExactly(lines, net.printers[:2], run)
                    self.assertEqual(run.stderr, "", run)
                    self.assertTrue(os.path.exists(os.path.join(cache, CACHE_FILE)))


if __name__ == "__main__":
    unittest.main()
