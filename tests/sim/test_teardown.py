# ctest-timeout: 180
"""The simulated network leaves nothing behind: no namespace, no process and no
file of its run, after a normal end, after a failure inside the run, after a
signal to the harness, and (through the cleanup command) after SIGKILL."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

from simnet import HERE, SimNet, PrinterSpec, leftovers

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
            with SimNet([PrinterSpec(), PrinterSpec(subnet=1, sink_reset_after=10)]) as net:
                ids.append(net.run_id)
                self.assertRunPresent(net.run_id, 2)
                self.assertTrue(os.path.isdir(net.workdir))
            self.assertEqual(leftovers(net.run_id), NOTHING)
            self.assertFalse(os.path.exists(net.workdir))
        self.assertNotEqual(ids[0], ids[1])

    def test_failure_inside_the_run_tears_down(self):
        with self.assertRaises(ZeroDivisionError):
            with SimNet([PrinterSpec()]) as net:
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


if __name__ == "__main__":
    unittest.main()
