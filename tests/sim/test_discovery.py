# ctest-timeout: 300
"""Discovery from end to end on the simulated printer network: the backend run
with no arguments in the client namespace lists exactly the supported
printers, one well-formed device line each, with URIs that print mode and a
real CUPS scheduler accept; it asks about every 500 ms and ends on time, also
when a host answers discovery but never SNMP."""

import os
import statistics
import subprocess
import sys
import time
import unittest

from simnet import PrinterSetup, SimNet
import simcups
from simbackend import BACKEND, BUILD_DIR, GENERIC_LINE
from simdevices import (CUPS_LINE_LIMIT, cache_dir, expected_entry, parse_device_line,
                        run_discovery, shown)

# A system name that would end the info field and start a forged line.
HOSTILE_NAME = 'lab "7"\nnetwork vqip://10.9.9.9/Evil/1:2 "Evil" "x'
# A client interface sends one request, answers come back within
# milliseconds, and the next request follows the first quiet 500 ms.
REQUESTS_PER_RUN = range(8, 13)
# Discovery runs 5 s, then what is still asked gets 1 s more.
RUN_LIMIT = 6.5


def print_job(net, uri, data):
    """Runs print mode the way CUPS does: the device URI as the program name
    and in DEVICE_URI, six arguments, the job on standard input."""
    exec_as = "import os, sys; os.execv(sys.argv[1], sys.argv[2:])"
    argv = [sys.executable, "-c", exec_as, BACKEND, uri, "1", "tester", "discovered", "1", ""]
    env = dict(os.environ, DEVICE_URI=uri, CUPS_CACHEDIR=cache_dir(net))
    return subprocess.run(net.client_cmd(argv), input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, env=env)


def requests_during(printer, client_ip, started, ended):
    return [e for e in printer.slp_requests()
            if e["src"] == client_ip and started <= e["time"] <= ended]


def skip_reason():
    if os.geteuid() != 0:
        return "the simulated printer network needs root"
    if not BACKEND or not os.access(BACKEND, os.X_OK):
        return "VQIP_SIM_BACKEND does not name the built vqip-sim backend"
    if not BUILD_DIR:
        return "VQIP_SIM_BUILD_DIR is not set"
    return None


@unittest.skipIf(skip_reason(), skip_reason())
class DiscoveryOnAMixedNetwork(unittest.TestCase):
    """Two supported printers on two interfaces (one with a hostile system
    name), an unsupported model, a host that answers discovery but not SNMP,
    a printer with an empty device identification, and one whose system name
    (3000 bytes) and location are longer than a device line may be."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([
            PrinterSetup(model="Writer 9000 (ABC)"),
            PrinterSetup(model="Writer 7100", subnet=1, sysname=HOSTILE_NAME),
            PrinterSetup(model="Scribe 100"),
            PrinterSetup(model="Writer 9000dn", snmp=False),
            PrinterSetup(model="Writer 9000dn", empty_device_id=True),
            PrinterSetup(model="Writer 9000dn", sysname="S" * 3000, location="L" * 250),
        ], build_dir=BUILD_DIR).start()
        cls.supported = [cls.net.printers[0], cls.net.printers[1], cls.net.printers[5]]
        cls.result, cls.started, cls.ended = run_discovery(cls.net)

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def lines(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.result.stderr, "")
        self.assertTrue(self.result.stdout.endswith("\n"), self.result.stdout)
        return self.result.stdout[:-1].split("\n")

    def test_generic_line_then_one_line_per_supported_printer(self):
        lines = self.lines()
        self.assertEqual(lines[0], GENERIC_LINE)
        found = [parse_device_line(line) for line in lines[1:]]
        for entry in found:
            entry.pop("uri")
        expected = [expected_entry(p) for p in self.supported]
        # Fields are cut to 200 bytes, as quoted.
        for entry in expected:
            entry["info"] = entry["info"][:200]
            entry["location"] = entry["location"][:200]
        key = lambda e: e["address"]
        self.assertEqual(sorted(found, key=key), sorted(expected, key=key))

    def test_every_line_fits_the_schedulers_reader(self):
        for line in self.lines():
            self.assertLess(len(line.encode()) + 1, CUPS_LINE_LIMIT, line[:100])

    def test_hostile_system_name_stays_inside_its_field(self):
        hostile = self.net.printers[1]
        lines = [line for line in self.lines() if hostile.ip in line]
        self.assertEqual(len(lines), 1, self.result.stdout)
        self.assertEqual(parse_device_line(lines[0])["info"], shown(HOSTILE_NAME))
        self.assertFalse([line for line in self.lines() if line.startswith("network vqip://10.9")])

    def test_requests_go_out_about_every_half_second_with_process_wide_ids(self):
        ids = []
        for printer, client_ip in ((self.net.printers[0], self.net.client_ips[0]),
                                   (self.net.printers[1], self.net.client_ips[1])):
            heard = requests_during(printer, client_ip, self.started, self.ended)
            self.assertIn(len(heard), REQUESTS_PER_RUN, heard)
            gaps = [b["time"] - a["time"] for a, b in zip(heard, heard[1:])]
            self.assertTrue(0.45 <= statistics.median(gaps) <= 0.75, gaps)
            xids = [e["xid"] for e in heard]
            self.assertTrue(all(32768 <= x <= 65535 for x in xids), xids)
            # Each request takes the counter's next id (65535 wraps to 32768);
            # the other interface's loop draws from the same counter between.
            steps = [(b - a) % 32768 for a, b in zip(xids, xids[1:])]
            self.assertTrue(all(1 <= step <= 3 for step in steps), xids)
            ids += xids
            # Every responder of the subnet heard the same requests.
            for other in self.net.printers:
                if other.subnet == printer.subnet and other.setup.slp:
                    self.assertEqual([e["xid"] for e in requests_during(
                        other, client_ip, self.started, self.ended)], xids)
        self.assertEqual(len(ids), len(set(ids)), "an id was handed out twice")

    def test_host_without_snmp_delays_the_end_by_one_second_at_most(self):
        silent = self.net.printers[3]
        answered = [e for e in requests_during(silent, self.net.client_ips[0], self.started,
                                               self.ended) if e["answered"]]
        self.assertGreater(len(answered), 5, "the host kept answering discovery")
        elapsed = self.ended - self.started
        self.assertGreaterEqual(elapsed, 5.0)
        self.assertLess(elapsed, RUN_LIMIT, "the run took %.1f s" % elapsed)

    def test_print_mode_accepts_every_discovered_uri(self):
        for line in self.lines()[1:]:
            entry = parse_device_line(line)
            printer = next(p for p in self.supported if p.ip == entry["address"])
            with self.subTest(printer=printer.ip):
                before = len(printer.sink_jobs())
                data = os.urandom(20000)
                r = print_job(self.net, entry["uri"], data)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                jobs = printer.wait_sink_jobs(before + 1)
                self.assertEqual(len(jobs), before + 1)
                self.assertEqual(printer.sink_data(), data)

    def test_cups_lists_the_printers_and_takes_their_uris(self):
        reason = simcups.cups_available()
        if reason:
            self.skipTest(reason)
        cups = simcups.CupsServer(self.net, BACKEND, model_dir=self.net.ppd_dir).start()
        listing = cups.lp(["lpinfo", "-v"], timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        listed = listing.stdout.splitlines()
        self.assertIn("network vqip", listed)
        uris = sorted(line.split(" ", 1)[1] for line in listed if line.startswith("network vqip://"))
        discovered = {e["uri"]: e for e in (parse_device_line(line) for line in self.lines()[1:])}
        self.assertEqual(uris, sorted(discovered), listing.stdout)

        # lpinfo -l -v shows each printer's device ID and location.
        long_listing = cups.lp(["lpinfo", "-l", "-v"], timeout=60)
        self.assertEqual(long_listing.returncode, 0, long_listing.stderr)
        shown_by_cups = simcups.parse_lpinfo(long_listing.stdout)
        for uri, entry in discovered.items():
            with self.subTest(uri=uri):
                self.assertIn(uri, shown_by_cups, long_listing.stdout)
                self.assertEqual(shown_by_cups[uri]["device-id"], entry["device_id"])
                self.assertEqual(shown_by_cups[uri]["location"], entry["location"])
        # With that device ID, cups-driverd offers the printer's PPD.
        w7100 = next(e for e in discovered.values() if e["model"] == "Writer 7100")
        models = cups.lp(["lpinfo", "--device-id", w7100["device_id"], "-m"], timeout=60)
        self.assertEqual(models.returncode, 0, models.stderr)
        offered = [line for line in models.stdout.splitlines() if "VQ " in line]
        self.assertTrue(offered and all(line.endswith("VQ Writer 7100") for line in offered),
                        models.stdout)

        for index, uri in enumerate(uris):
            with self.subTest(uri=uri):
                # lpadmin refusing the URI raises.
                cups.add_queue("found%d" % index, uri)
                stored = cups.lp(["lpstat", "-v", "found%d" % index])
                self.assertEqual(stored.stdout.strip(), "device for found%d: %s" % (index, uri))
        # A job through the first queue reaches its printer.
        printer = next(p for p in self.supported if p.ip == discovered[uris[0]]["address"])
        before = len(printer.sink_jobs())
        data = os.urandom(30000)
        job = cups.print_file("found0", simcups.write_job_file(self.net, "job.bin", data))
        done = cups.wait_job_done(job)
        self.assertEqual(done["state"], "completed", (done, cups.error_log()[-3000:]))
        printer.wait_sink_jobs(before + 1)
        self.assertEqual(printer.sink_data(), data)


@unittest.skipIf(skip_reason(), skip_reason())
class DiscoveryOnAWellBehavedNetwork(unittest.TestCase):
    def test_run_ends_within_about_a_second_after_five(self):
        setups = [PrinterSetup(model="Writer 9000 (ABC)"), PrinterSetup(model="Writer 9000dn"),
                 PrinterSetup(model="Scribe 100"), PrinterSetup(model="Writer 7100", subnet=1)]
        with SimNet(setups, build_dir=BUILD_DIR) as net:
            result, started, ended = run_discovery(net)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.splitlines()
            self.assertEqual(lines[0], GENERIC_LINE)
            self.assertEqual(sorted(parse_device_line(line)["address"] for line in lines[1:]),
                             sorted(p.ip for p in net.printers if p.setup.model != "Scribe 100"))
            elapsed = ended - started
            self.assertGreaterEqual(elapsed, 5.0)
            self.assertLess(elapsed, 6.5, "the run took %.1f s" % elapsed)


if __name__ == "__main__":
    unittest.main()
