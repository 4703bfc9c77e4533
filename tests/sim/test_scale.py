# ctest-timeout: 400
"""Discovery at scale, kept small enough for a two-core machine (the larger
cases are in bench/bench.py): every printer listed within about 6 s although
20 hosts answer discovery and never SNMP, also through the private cupsd's
lpinfo; printers whose agents answer 50 ms late; a host that streams empty
datagrams at the discovery socket; and the backend's threads and descriptors
stay bounded meanwhile."""

import unittest

import simcups
from simbackend import BACKEND, BUILD_DIR, GENERIC_LINE, require_backend
from simdevices import WatchedDiscovery as Watched
from simnet import FloodSetup, PrinterSetup, SimNet

# Discovery runs 5 s, then what is still asked gets 1 s more.
RUN_LIMIT = 6.5
# The main thread, and a request loop and a worker per interface.
MAX_THREADS = 1 + 2 * 2
# Standard streams, a multicast and an SNMP socket per interface, and a few
# the libraries hold; a descriptor per host asked would go far past this.
MAX_DESCRIPTORS = 16


def setUpModule():
    require_backend()


class ScaleCase(unittest.TestCase):
    def addresses(self, run):
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], GENERIC_LINE)
        return run.addresses()

    def assert_all_listed_in_time(self, run, printers):
        self.assertEqual(self.addresses(run), sorted(p.ip for p in printers))
        self.assertLess(run.elapsed, RUN_LIMIT, "the run took %.1f s" % run.elapsed)


class PrintersAmongHostsWithoutSnmp(ScaleCase):
    """5 supported printers and 20 hosts that answer discovery but never SNMP."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000dn", sink="refuse") for _ in range(5)],
                         flooders=[FloodSetup(addresses=20, silent_snmp=20)],
                         build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_all_five_listed_within_six_seconds_with_bounded_threads_and_descriptors(self):
        run = Watched(self.net)
        self.assert_all_listed_in_time(run, self.net.printers)
        self.assertGreater(run.threads, 0, "the backend was never seen running")
        self.assertLessEqual(run.threads, MAX_THREADS)
        self.assertLessEqual(run.descriptors, MAX_DESCRIPTORS)
        # Every silent host was asked, so the bounds were not met by skipping them.
        flooder = self.net.flooders[0]
        self.assertEqual({e["dst"] for e in flooder.snmp_requests()}, set(flooder.silent_ips))

    def test_lpinfo_lists_all_five(self):
        reason = simcups.cups_available()
        if reason:
            self.skipTest(reason)
        cups = simcups.CupsServer(self.net, BACKEND).start()
        listing = cups.lp(["lpinfo", "-v"], timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        uris = sorted(line.split(" ", 1)[1] for line in listing.stdout.splitlines()
                      if line.startswith("network vqip://"))
        self.assertEqual(uris, sorted(p.uri for p in self.net.printers), listing.stdout)


class PrintersThatAnswerLate(ScaleCase):
    def test_two_dozen_printers_at_50_ms_are_listed_in_time(self):
        setups = [PrinterSetup(model="Writer 7100", sink="refuse", snmp_delay_ms=50)
                  for _ in range(24)]
        with SimNet(setups, build_dir=BUILD_DIR, start_timeout=120) as net:
            self.assert_all_listed_in_time(Watched(net), net.printers)


class HostStreamingEmptyDatagrams(ScaleCase):
    def test_empty_datagrams_every_200_ms_neither_hold_the_run_nor_hide_printers(self):
        setups = [PrinterSetup(model="Writer 9000dn", sink="refuse"),
                  PrinterSetup(model="Scribe 100", sink="refuse", slp_empty_every=0.2)]
        with SimNet(setups, build_dir=BUILD_DIR) as net:
            run = Watched(net)
            self.assertEqual(self.addresses(run), [net.printers[0].ip])
            self.assertLess(run.elapsed, RUN_LIMIT, "the run took %.1f s" % run.elapsed)
            # The stream really reached the backend while it ran.
            heard = [e for e in net.printers[1].slp_requests() if e["src"] == net.client_ips[0]]
            self.assertGreaterEqual(len(heard), 8, heard)


if __name__ == "__main__":
    unittest.main()
