# ctest-timeout: 600
"""SNMPv3 against real snmpd agents whose users live in their persistent
folders, some with SNMPv1 switched off:

  * discovery with an authPriv user lists the printer that has that user,
    and names on standard error each printer that refuses the credentials
    (unknown user, wrong digest from another hash or passphrase); the same
    with SHA-256 and AES-256, and with an authNoPriv user;
  * lpinfo through the private cupsd lists it and a queue on the listed URI
    prints through it, byte for byte; a job's state and supplies reports
    come over SNMPv3 too;
  * a job with a wrong passphrase or user fails at once, status 1, with the
    sentence that names the refusal and without a retry; a setting that
    does not parse ends a job or a discovery with one "ERROR:" line;
  * a host that answers with the queue's interface index, MAC and model but
    does not hold the user's keys never gets a byte, at the URI's address
    nor in the search for a printer that moved (over SNMPv1 it would);
  * a passphrase changed on the printer mid-run is refused until the
    backend's setting changes too;
  * a queue whose printer moved, with its address remembered: the short
    check at the URI's address goes out as SNMPv3 only (a recorder there
    hears no SNMPv1 message and no community) and the job goes on to the
    remembered address; back at the URI's address, with SNMPv1 off, the
    printer gets the job there at once, without a search;
  * 5 printers among 20 hosts that answer no SNMP are listed in time;
  * no passphrase appears in anything the backend printed or wrote.
"""

import hashlib
import os
import re
import subprocess
import time
import unittest

from simbackend import BACKEND, BUILD_DIR, GENERIC_LINE, require_backend
from simcups import CupsServer, cups_available, parse_lpinfo, require_lp_reaches_ppds, write_job_file
from simdevices import WatchedDiscovery, parse_device_line
from simhosts import V3User, device_uri
from simnet import FloodSetup, PrinterSetup, SimNet, Supply
from simproc import backend_command, wait_for

MODEL = "Writer 9000 (ABC)"
JOB_FAILED = "ERROR: Unable to send print file to printer"
REFUSED = "The printer refused the SNMPv3 credentials: "
# An address on the printers' subnet that nobody has.
NOBODY = "10.77.0.230"
# Discovery runs 5 s, then what is still asked gets 1 s more.
RUN_LIMIT = 6.5

ADMIN = V3User(name="vqadmin", auth="SHA", auth_passphrase="sim-admin-auth-7Qx",
               priv="AES", priv_passphrase="sim-admin-priv-3Kd")
STRONG = V3User(name="vqstrong", auth="SHA-256", auth_passphrase="sim-strong-auth-9Wp",
                priv="AES-256", priv_passphrase="sim-strong-priv-5Rt")
READER = V3User(name="vqreader", auth="SHA-512", auth_passphrase="sim-reader-auth-2Ln",
                priv=None, priv_passphrase=None)
# The impostor's user has the admin's name and other keys.
FORGED = V3User(name="vqadmin", auth="SHA", auth_passphrase="sim-forged-auth-8Hv",
                priv="AES", priv_passphrase="sim-forged-priv-4Mz")
CHANGED_READER = V3User(name="vqreader", auth="SHA-512", auth_passphrase="sim-reader-auth-NEW-6Fj",
                        priv=None, priv_passphrase=None)

# Every passphrase this module ever sets; none may show up in the backend's output or files.
PASSPHRASES = sorted({p for u in (ADMIN, STRONG, READER, FORGED, CHANGED_READER)
                      for p in (u.auth_passphrase, u.priv_passphrase) if p}
                     | {"short1", "sim-wrong-passphrase-1", "sim-wrong-passphrase-2"})
# What the backend printed, over every run of the module.
PRINTED = []


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("the simulated printer network needs root")
    require_backend()


def offers(name):
    """Whether this Net-SNMP's snmpd takes the protocol (it names its list in its help)."""
    r = subprocess.run(["snmpd", "-H"], capture_output=True, text=True)
    return name in (r.stdout + r.stderr)


class Run:
    def __init__(self, returncode, stdout, stderr, elapsed):
        self.returncode, self.stdout, self.stderr, self.elapsed = returncode, stdout, stderr, elapsed
        PRINTED.append(stdout + stderr)

    @property
    def lines(self):
        return self.stderr.splitlines()

    def listed(self):
        return sorted(parse_device_line(l)["address"] for l in self.stdout.splitlines()
                      if l.startswith("network vqip://"))

    def __repr__(self):
        return "status %s after %.1f s, stdout %r, stderr %r" % (self.returncode, self.elapsed,
                                                                 self.stdout, self.stderr)


class SnmpV3Case(unittest.TestCase):
    @classmethod
    def cache_dir(cls, name):
        path = os.path.join(cls.net.workdir, "cache-" + name)
        os.makedirs(path, exist_ok=True)
        return path

    def run_backend(self, settings, uri=None, args=(), data=None, limit=60, cache="default"):
        env = dict(os.environ, CUPS_CACHEDIR=self.cache_dir(cache), VQIP_CONNECT_TIMEOUT="0")
        for name in list(env):
            if name.startswith("VQIP_SNMP_"):
                del env[name]
        env.update(settings)
        argv = self.net.client_cmd(backend_command(BACKEND, uri, args))
        started = time.monotonic()
        r = subprocess.run(argv, input=data, capture_output=True, env=env, timeout=limit)
        return Run(r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"),
                   time.monotonic() - started)

    def discover(self, settings):
        run = self.run_backend(settings)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.splitlines()[0], GENERIC_LINE, run)
        return run

    def print_job(self, settings, uri, data, cache="default"):
        return self.run_backend(dict(settings, DEVICE_URI=uri), uri, ["7", "tester", "v3", "1", ""],
                                data=data, cache=cache)


class V3Network(SnmpV3Case):
    @classmethod
    def setUpClass(cls):
        admin_printer = PrinterSetup(model=MODEL, sysname="v3-admin", v1=False, v3_users=[ADMIN])
        cls.strong = offers("SHA-256") and offers("AES-256")
        setups = [
            admin_printer,                                                              # 0
            PrinterSetup(model=MODEL, sysname="v3-strong", v1=False,                   # 1
                         v3_users=[STRONG if cls.strong else ADMIN]),
            PrinterSetup(model="Writer 7100", sysname="v3-reader", v1=False, v3_users=[READER]),  # 2
            # 3: the impostor, with SNMPv1 on, claims printer 0's parameters (set below).
            PrinterSetup(model=MODEL, sysname="v3-impostor", v1=True, v3_users=[FORGED]),
            # 4: a Printer MIB with a toner and an open door, asked over SNMPv3 only.
            PrinterSetup(model="Writer 9000dn", sysname="v3-supplies", v1=False, v3_users=[ADMIN],
                         supplies=[Supply("Black Toner", 40)], door_open=True),
        ]
        cls.net = SimNet(setups, build_dir=BUILD_DIR)
        cls.net.start()
        try:
            real = cls.net.printers[0]
            impostor = cls.net.printers[3]
            impostor.stop_services()
            impostor.setup.claims_params = (real.ifindex, real.mac)
            impostor.start_services()
            wait_for(impostor.ready, 30, "the impostor's agent")
        except BaseException:
            cls.net.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def printer(self, index):
        return self.net.printers[index]

    def test_discovery_lists_the_printer_of_the_user_and_names_each_refusal(self):
        run = self.discover(ADMIN.backend_env())
        self.assertEqual(run.listed(), sorted([self.printer(0).ip, self.printer(4).ip]), run)
        line = next(l for l in run.stdout.splitlines() if l.startswith("network vqip://%s/" % self.printer(0).ip))
        self.assertEqual(parse_device_line(line)["uri"], self.printer(0).uri)
        self.assertEqual(parse_device_line(line)["info"], "v3-admin")
        said = set(run.lines)
        self.assertIn("ERROR: %s: %sunknown user" % (self.printer(2).ip, REFUSED), said, run)
        self.assertIn("ERROR: %s: %swrong authentication passphrase" % (self.printer(3).ip, REFUSED),
                      said, run)
        if self.strong:
            # The same user name is unknown there; another hash is a wrong digest.
            self.assertIn("ERROR: %s: %sunknown user" % (self.printer(1).ip, REFUSED), said, run)
        self.assertLess(run.elapsed, RUN_LIMIT, run)

    def test_sha256_with_aes256_and_sha512_without_privacy_are_spoken(self):
        if not self.strong:
            self.skipTest("this Net-SNMP offers no SHA-256 with AES-256")
        run = self.discover(STRONG.backend_env())
        self.assertEqual(run.listed(), [self.printer(1).ip], run)
        run = self.discover(READER.backend_env())
        self.assertEqual(run.listed(), [self.printer(2).ip], run)

    def test_a_queue_on_the_listed_uri_prints_through_cupsd(self):
        reason = cups_available()
        if reason:
            self.skipTest(reason)
        require_lp_reaches_ppds(BUILD_DIR, create=True)
        cups = CupsServer(self.net, BACKEND, settings=ADMIN.backend_env()).start()
        listing = cups.lp(["lpinfo", "--timeout", "30", "-v"], timeout=90)
        PRINTED.append(listing.stdout + listing.stderr)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        uris = sorted(line.split(" ", 1)[1] for line in listing.stdout.splitlines()
                      if line.startswith("network vqip://"))
        self.assertEqual(uris, sorted([self.printer(0).uri, self.printer(4).uri]), listing.stdout)
        before = len(self.printer(0).sink_jobs())
        impostor_before = self.printer(3).sink_connections()
        data = os.urandom(200_000)
        path = write_job_file(self.net, "v3-job.bin", data)
        cups.add_queue("v3queue", self.printer(0).uri)
        job_id = cups.print_file("v3queue", path)
        job = cups.wait_job_done(job_id, timeout=90)
        self.assertEqual(job["state"], "completed", job)
        jobs = self.printer(0).wait_sink_jobs(before + 1)
        self.assertEqual(jobs[-1]["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(self.printer(3).sink_connections(), impostor_before)
        SnmpV3Case.cups_cache = cups.cache_dir

    def test_a_job_prints_with_authpriv_and_each_wrong_setting_fails_at_once_naming_why(self):
        p = self.printer(0)
        data = os.urandom(50_000)
        before = len(p.sink_jobs())
        run = self.print_job(ADMIN.backend_env(), p.uri, data)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(p.wait_sink_jobs(before + 1)[-1]["sha256"], hashlib.sha256(data).hexdigest())
        before = p.sink_connections()
        cases = [
            ("VQIP_SNMP_AUTH_PASSPHRASE", "sim-wrong-passphrase-1", "wrong authentication passphrase"),
            ("VQIP_SNMP_PRIV_PASSPHRASE", "sim-wrong-passphrase-2", "wrong privacy passphrase"),
            ("VQIP_SNMP_USER", "vqnobody", "unknown user"),
            ("VQIP_SNMP_AUTH", "SHA-512", "wrong authentication passphrase"),
        ]
        for name, value, sentence in cases:
            with self.subTest(setting=name):
                # A week to keep trying: only a refusal taken as final ends the job soon.
                run = self.print_job(dict(ADMIN.backend_env(), **{name: value, "VQIP_CONNECT_TIMEOUT": "604800"}),
                                     p.uri, b"never sent\n")
                self.assertEqual(run.returncode, 1, run)
                # One try, no search, no printer reported off.
                self.assertEqual(run.lines, ["STATE: +connecting-to-device", "STATE: -connecting-to-device",
                                             "%s: %s%s" % (JOB_FAILED, REFUSED, sentence)], run)
                self.assertLess(run.elapsed, 20, run)
        self.assertEqual(p.sink_connections(), before)

    def test_the_printer_state_and_supplies_are_asked_over_snmpv3(self):
        p = self.printer(4)
        run = self.print_job(ADMIN.backend_env(), p.uri, os.urandom(20_000))
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("STATE: +door-open-warning", run.lines, run)
        self.assertTrue([l for l in run.lines if l.startswith("ATTR: ") and "marker-levels=40" in l
                         and "marker-names=" in l], run)

    def test_a_setting_that_does_not_parse_ends_job_and_discovery_with_one_error_line(self):
        cases = [
            ({"VQIP_SNMP_VERSION": "2"}, "VQIP_SNMP_VERSION must be 1 or 3"),
            ({"VQIP_SNMP_VERSION": "3"}, "VQIP_SNMP_USER must be set for SNMP version 3"),
            (dict(ADMIN.backend_env(), VQIP_SNMP_AUTH="SHA-1024"), "VQIP_SNMP_AUTH must be "),
            (dict(ADMIN.backend_env(), VQIP_SNMP_PRIV="DES"), "VQIP_SNMP_PRIV must be "),
            (dict(ADMIN.backend_env(), VQIP_SNMP_AUTH_PASSPHRASE="short1"),
             "VQIP_SNMP_AUTH_PASSPHRASE is shorter than 8 characters"),
            ({"VQIP_SNMP_VERSION": "3", "VQIP_SNMP_USER": "vqreader",
              "VQIP_SNMP_PRIV_PASSPHRASE": "sim-wrong-passphrase-1"},
             "SNMPv3 privacy needs authentication: VQIP_SNMP_AUTH_PASSPHRASE is not set"),
        ]
        for settings, error in cases:
            for mode in ("discovery", "job"):
                with self.subTest(error=error, mode=mode):
                    if mode == "discovery":
                        run = self.run_backend(settings)
                    else:
                        run = self.print_job(settings, self.printer(0).uri, b"never sent\n")
                    self.assertEqual(run.returncode, 1, run)
                    self.assertEqual(len(run.lines), 1, run)
                    self.assertTrue(run.lines[0].startswith("ERROR: " + error), run)
                    self.assertEqual(run.stdout, "", run)

    def test_a_host_with_the_queues_mac_and_model_but_not_the_keys_never_gets_a_byte(self):
        real, impostor = self.printer(0), self.printer(3)
        queue_params = real.params
        # The impostor really answers with the queue's parameter string.
        self.assertEqual(device_uri(impostor.ip, MODEL, queue_params).split("/")[-1],
                         real.uri.split("/")[-1])
        at_impostor = device_uri(impostor.ip, MODEL, queue_params)
        run = self.print_job(ADMIN.backend_env(), at_impostor, b"for the real printer only\n", cache="impostor-1")
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.lines[-1], "%s: %swrong authentication passphrase" % (JOB_FAILED, REFUSED), run)
        # The queue's printer is off: the search meets only the impostor.
        real.vanish()
        try:
            moved = device_uri(NOBODY, MODEL, queue_params)
            run = self.print_job(ADMIN.backend_env(), moved, b"for the real printer only\n", cache="impostor-2")
            self.assertEqual(run.returncode, 1, run)
            self.assertEqual(impostor.sink_connections(), 0, run)
            # Over SNMPv1 the same search takes the impostor: the case is real.
            run = self.print_job({"VQIP_SNMP_COMMUNITY": "vortex"}, moved, b"taken over v1\n", cache="impostor-3")
            self.assertEqual(run.returncode, 0, run)
            self.assertEqual(impostor.sink_connections(), 1, run)
        finally:
            real.reappear()

    def test_a_passphrase_changed_on_the_printer_is_refused_until_the_setting_follows(self):
        p = self.printer(2)
        try:
            p.change_v3_user(CHANGED_READER)
            run = self.print_job(READER.backend_env(), p.uri, b"old passphrase\n", cache="changed")
            self.assertEqual(run.lines[-1], "%s: %swrong authentication passphrase" % (JOB_FAILED, REFUSED), run)
            before = len(p.sink_jobs())
            run = self.print_job(CHANGED_READER.backend_env(), p.uri, b"new passphrase\n", cache="changed")
            self.assertEqual(run.returncode, 0, run)
            self.assertEqual(p.wait_sink_jobs(before + 1)[-1]["bytes"], len(b"new passphrase\n"))
        finally:
            p.change_v3_user(READER)

    def test_z_nothing_the_backend_printed_or_wrote_holds_a_passphrase(self):
        """Named to run last in its class, after every other run has printed and written."""
        self.assertGreater(len(PRINTED), 10)
        for text in PRINTED:
            for secret in PASSPHRASES:
                self.assertNotIn(secret, text)
        # The backend writes its model cache and moved-printer state into these folders.
        folders = [os.path.join(self.net.workdir, name) for name in os.listdir(self.net.workdir)
                   if name.startswith("cache-")]
        if getattr(SnmpV3Case, "cups_cache", None):
            folders.append(SnmpV3Case.cups_cache)
        checked = 0
        for folder in folders:
            for root, _, files in os.walk(folder):
                for name in files:
                    with open(os.path.join(root, name), "rb") as f:
                        content = f.read()
                    checked += 1
                    for secret in PASSPHRASES:
                        self.assertNotIn(secret.encode(), content, os.path.join(root, name))
        self.assertGreater(checked, 0, "no file of the backend was found to search")


class V3QueueWithARememberedAddress(SnmpV3Case):
    """A printer that speaks only SNMPv3 moves away and back; a silent agent
    that records what it hears takes its URI's address meanwhile."""

    MOVED_TO = "10.77.0.201"
    RECORDER_PARKED = "10.77.0.202"

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model=MODEL, sysname="v3-mover", v1=False, v3_users=[ADMIN]),
                          PrinterSetup(model="Writer 7100", sysname="recorder", snmp_fault="silent", slp=False)],
                         build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def searched(self, run):
        return [l for l in run.lines if l.startswith("INFO: Looking for the printer")]

    def test_the_short_check_speaks_v3_only_and_a_printer_back_home_gets_its_job_there(self):
        mover, recorder = self.net.printers
        uri, home = mover.uri, mover.ip
        data = os.urandom(40_000)

        # Moved: the search finds it and the state file remembers where.
        mover.move_to(self.MOVED_TO)
        run = self.print_job(ADMIN.backend_env(), uri, data, cache="remembered")
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("INFO: The printer has moved to %s" % self.MOVED_TO, run.lines, run)
        self.assertEqual(len(mover.wait_sink_jobs(1)), 1)

        # A recorder at the URI's address: the next job asks there once, briefly, over SNMPv3 only.
        recorder.move_to(home)
        heard = len(recorder.snmp_requests())
        run = self.print_job(ADMIN.backend_env(), uri, data, cache="remembered")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(mover.wait_sink_jobs(2)), 2, run)
        self.assertEqual(self.searched(run), [], run)
        asked = recorder.snmp_requests()[heard:]
        self.assertTrue(asked, "the URI's address was not asked at all")
        self.assertEqual([(a["version"], a["community"]) for a in asked if a["version"] != 3], [],
                         "SNMPv1 or v2c reached the URI's address")
        self.assertEqual(recorder.sink_connections(), 0, run)

        # Back home, SNMPv1 still off: the short check finds it there, so no search and no move.
        recorder.move_to(self.RECORDER_PARKED)
        mover.move_to(home)
        run = self.print_job(ADMIN.backend_env(), uri, data, cache="remembered")
        self.assertEqual(run.returncode, 0, run)
        jobs = mover.wait_sink_jobs(3)
        self.assertEqual(len(jobs), 3, run)
        self.assertEqual((jobs[-1]["bytes"], jobs[-1]["sha256"]), (len(data), hashlib.sha256(data).hexdigest()))
        self.assertEqual(self.searched(run), [], run)
        self.assertFalse([l for l in run.lines if "moved" in l], run)
        with open(os.path.join(self.cache_dir("remembered"), "vqip.moved.plist"), encoding="utf-8") as f:
            self.assertNotIn(mover.params, f.read(), "the remembered address is forgotten")


class V3AmongHostsWithoutSnmp(SnmpV3Case):
    """5 printers that speak only SNMPv3 and 20 hosts that answer discovery but never SNMP."""

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000dn", sink="refuse", v1=False, v3_users=[ADMIN])
                          for _ in range(5)],
                         flooders=[FloodSetup(addresses=20, silent_snmp=20)], build_dir=BUILD_DIR).start()

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def test_all_five_listed_in_time(self):
        env = dict(os.environ, CUPS_CACHEDIR=self.cache_dir("scale"), **ADMIN.backend_env())
        run = WatchedDiscovery(self.net, env=env)
        PRINTED.append(run.stdout + run.stderr)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.addresses(), sorted(p.ip for p in self.net.printers), run.stderr)
        self.assertLess(run.elapsed, RUN_LIMIT, "the run took %.1f s" % run.elapsed)
        for text in (run.stdout, run.stderr):
            for secret in PASSPHRASES:
                self.assertNotIn(secret, text)


if __name__ == "__main__":
    unittest.main()
