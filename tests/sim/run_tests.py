#!/usr/bin/env python3
"""Runs one module of the simulated-network tests for CTest.

Exit status: 0 passed, 1 failed, 77 skipped (not root, or every test of the
module skipped), so CTest can report skips as skips.
"""

import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def tear_down_before_the_limit(limit):
    """CTest ends a test that runs out of time with SIGKILL, which no teardown
    survives: end the run a little earlier, taking its networks down."""
    if limit <= 40:
        return

    def expired(signum, frame):
        from simnet import SimNet
        sys.stderr.write("run_tests: close to the %d s limit, tearing the simulated network down\n"
                         % limit)
        SimNet.stop_all()
        os._exit(1)
    signal.signal(signal.SIGALRM, expired)
    signal.alarm(limit - 20)


def main(argv):
    if len(argv) != 1:
        sys.stderr.write("usage: run_tests.py MODULE\n")
        return 2
    if os.geteuid() != 0:
        print("SKIP: the simulated printer network needs root to make network namespaces")
        return 77
    sys.path.insert(0, HERE)
    tear_down_before_the_limit(int(os.environ.get("VQIP_SIM_TIMEOUT", "0")))
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[0])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    # A class skipped in its set-up counts one skip and no test run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
