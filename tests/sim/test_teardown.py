# ctest-timeout: 180
"""The simulated network leaves nothing behind: no namespace, no process and no
file of its run, after a normal end, after a failure inside the run, after a
signal to the harness, and (through the cleanup command) after SIGKILL; the
same holds with a private cupsd running, and a backend busy with a job."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

from simnet import HERE, SimNet, PrinterSetup, leftovers, wait_for
from simcups import CupsServer, cups_available
from simbackend import BACKEND, BUILD_DIR

SIMNET = os.path.join(HERE, "simnet.py")
NOTHING = {"namespaces": [], "processes": [], "files": []}


class TeardownTest(unittest.TestCase):
    def assertRunPresent(self, run_id, printers):
        left = leftovers(run_id)
        # bridge + client + one namespace per printer
        self.assertEqual(len(left["namespaces"]), 2 + printers, left)
        self.assertTrue(left["processes"], left)
        self.assertTrue(left["files"], left)

    def test_two_runs_in_a_row_leave_nothing(self):
        ids = []
        for _ in range(2):
            with SimNet([PrinterSetup(), PrinterSetup(subnet=1, sink_reset_after=10)]) as net:
                ids.append(net.run_id)
                self.assertRunPresent(net.run_id, 2)
                self.assertTrue(os.path.isdir(net.workdir))
            self.assertEqual(leftovers(net.run_id), NOTHING)
            self.assertFalse(os.path.exists(net.workdir))
        self.assertNotEqual(ids[0], ids[1])

    def test_failure_inside_the_run_tears_down(self):
        with self.assertRaises(ZeroDivisionError):
            with SimNet([PrinterSetup()]) as net:
                run_id = net.run_id
                1 / 0
        self.assertEqual(leftovers(run_id), NOTHING)

    def start_cli(self):
        proc = subprocess.Popen([sys.executable, SIMNET, "up", "--printers", "2", "--hold", "60"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        self.assertTrue(line, proc.stderr.read() if proc.poll() is not None else "no output")
        run_id = json.loads(line)["run_id"]
        self.assertRunPresent(run_id, 2)
        return proc, run_id

    def test_sigterm_to_the_harness_tears_down(self):
        proc, run_id = self.start_cli()
        proc.send_signal(signal.SIGTERM)
        proc.wait(30)
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(leftovers(run_id), NOTHING)

    def test_cleanup_removes_what_a_killed_run_left(self):
        proc, run_id = self.start_cli()
        proc.kill()
        proc.wait(30)
        time.sleep(0.2)
        self.assertRunPresent(run_id, 2)
        r = subprocess.run([sys.executable, SIMNET, "cleanup", "--run-id", run_id],
                           stdout=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(leftovers(run_id), NOTHING)


def cups_missing():
    if not os.access(BACKEND, os.X_OK):
        return "VQIP_SIM_BACKEND does not name a built backend"
    return cups_available()


def alive(pid):
    """Whether pid runs (a zombie whose parent died before reaping it does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def namespace_pids(ns):
    r = subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE, text=True)
    return [int(x) for x in r.stdout.split()]


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


# A harness holding a private cupsd, killed without a chance to tear down.
CUPS_HOLDER = """
import json, sys, time
sys.path.insert(0, %r)
from simnet import SimNet, PrinterSetup
from simcups import CupsServer
net = SimNet([PrinterSetup()], build_dir=%r).start()
cups = CupsServer(net, %r).start()
print(json.dumps({"run_id": net.run_id, "cupsd": cups.process.pid}), flush=True)
time.sleep(120)
"""


@unittest.skipIf(cups_missing(), cups_missing())
class CupsTeardownTest(unittest.TestCase):
    def test_failure_with_a_job_in_progress_ends_cupsd_and_the_backend(self):
        with self.assertRaises(ZeroDivisionError):
            # 1 MB at 20 kB/s: the backend is still sending when the run fails.
            with SimNet([PrinterSetup(sink_rate=20000)], build_dir=BUILD_DIR) as net:
                run_id = net.run_id
                cups = CupsServer(net, BACKEND).start()
                cups.add_queue("slow", net.printers[0].uri)
                path = os.path.join(net.workdir, "big")
                with open(path, "wb") as f:
                    f.write(os.urandom(1 << 20))
                os.chmod(path, 0o644)
                cups.print_file("slow", path)
                wait_for(lambda: net.printers[0].sink_connections() == 1, 30, "the job to connect")
                busy = namespace_pids(net.client_ns)
                self.assertIn(cups.process.pid, busy)
                # CUPS runs the backend with the device URI as its program name.
                self.assertTrue(any(cmdline(pid)[:1] == [net.printers[0].uri.encode()]
                                    for pid in busy), "no backend runs for the job")
                1 / 0
        self.assertEqual(leftovers(run_id), NOTHING)
        self.assertEqual([pid for pid in busy if alive(pid)], [])

    def test_cleanup_ends_the_cupsd_of_a_killed_run(self):
        proc = subprocess.Popen([sys.executable, "-c", CUPS_HOLDER % (HERE, BUILD_DIR, BACKEND)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        self.assertTrue(line, proc.stderr.read() if proc.poll() is not None else "no output")
        started = json.loads(line)
        proc.kill()
        proc.wait(30)
        self.assertTrue(alive(started["cupsd"]))
        r = subprocess.run([sys.executable, SIMNET, "cleanup", "--run-id", started["run_id"]],
                           stdout=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(leftovers(started["run_id"]), NOTHING)
        self.assertFalse(alive(started["cupsd"]))


if __name__ == "__main__":
    unittest.main()
