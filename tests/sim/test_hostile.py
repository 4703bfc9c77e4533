# ctest-timeout: 600
"""What a hostile device on the printer's network can and cannot make the
backend do.

  * through the private cupsd: a supply description, or a model found by
    the moved-printer search, long enough that cupsd's 2048-byte line buffer
    would cut it just before "STATE: +paused" or "PPD: cupsIPPSupplies=False"
    neither pauses the queue nor touches its PPD file, and the job prints;
  * a device that claims the queue's interface index and MAC under another
    model gets no byte of the job, at the URI's address or in the search;
  * once the printer is back at the URI's address, the next job goes there
    and the state file forgets where it was, even with a device answering
    as the printer at the remembered address, and one there that refuses
    TCP never keeps the URI's address from being tried at each try;
  * VQIP_FOLLOW=off never searches and never reads the state file.

SNMPv1 proves nothing about who answers: an impostor here is a printer
host whose agent serves the queue's printer's interface index and MAC.
"""

import hashlib
import os
import plistlib
import re
import signal
import subprocess
import time
import unittest

from simnet import SimNet, PrinterSetup, Supply, wait_for
from simcups import CupsServer, cups_available, require_lp_reaches_ppds, write_job_file
from simbackend import BACKEND, BUILD_DIR, Backend, require_backend
from simppd import ppd_text

MODEL = "Writer 9000 (ABC)"
OTHER_MODEL = "Scribe 100"
NEW_ADDRESSES = ["10.77.0.%d" % n for n in range(220, 230)]
# cupsd reads a status line into 2048 bytes: a longer one is cut after 2047
# and the rest read as a line of its own.
CUT = 2047
ATTR_BEFORE_NAME = "ATTR: marker-colors=#000000 marker-levels=40 marker-names='"
STATE_TAIL = "STATE: +paused "
PPD_TAIL = "PPD: cupsIPPSupplies=False"
# The same in a model: a space would be encoded in the URI, a comma ends the keyword.
MODEL_STATE_TAIL = "STATE:+paused,"
MODEL_PPD_TAIL = "PPD:cupsIPPSupplies=False,"
IF_INDEX_OID = "1.3.6.1.2.1.4.20.1.2."
PHYS_ADDRESS_OID = "1.3.6.1.2.1.2.2.1.6."


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("the simulated printer network needs root")
    require_backend()


def name_cut_before(tail):
    """A supply description whose tail would start a line of its own."""
    return "x" * (CUT - len(ATTR_BEFORE_NAME)) + tail


def model_cut_before(tail, new_address):
    """A model whose tail would start a line of its own in the moved-printer
    warning (its characters stay as they are in a URI)."""
    before = "WARNING: The printer's device URI is now vqip://%s/" % new_address
    return "y" * (CUT - len(before)) + tail


def impersonate(impostor, printer):
    """From its next start on, the impostor's agent reports the printer's
    interface index and MAC for its own address."""
    own_conf = impostor.snmpd_conf

    def conf():
        return own_conf() + [
            "override %s%s integer %d" % (IF_INDEX_OID, impostor.ip, printer.ifindex),
            "override %s%d octet_str 0x%s" % (PHYS_ADDRESS_OID, printer.ifindex, printer.mac.replace(":", ""))]
    impostor.snmpd_conf = conf


def reported_params(net, host):
    """The interface index and MAC that the agent at host.ip reports, asked
    from the client as the backend asks."""
    def get(oid, output="-Oqv"):
        r = net.client_run(["snmpget", "-v1", "-c", host.setup.community, "-t", "1", "-r", "2",
                            "-M", "", "-m", "", output, host.ip, oid],
                           env=dict(os.environ, MIBS="", MIBDIRS=""))
        return r.stdout.strip()
    index = get(IF_INDEX_OID + host.ip)
    # In hex always: a MAC whose bytes are all printable would come as text.
    mac = get(PHYS_ADDRESS_OID + index, "-Oqvx").strip('"').split()
    return "%s:%s" % (index, ".".join("%x" % int(b, 16) for b in mac))


class Job(Backend):
    """Print mode as CUPS starts it, in the client namespace, the job on
    standard input."""

    def __init__(self, net, uri, data, env=None):
        super().__init__(net, uri, ["9", "mallory", "hostile", "1", ""],
                         env=dict({"DEVICE_URI": uri}, **(env or {})), stdin=subprocess.PIPE)
        self.proc.stdin.write(data)
        self.proc.stdin.close()


class HostileTestCase(unittest.TestCase):
    PRINTERS = []

    def setUp(self):
        self.net = SimNet(self.PRINTERS, build_dir=BUILD_DIR).start()
        self.addCleanup(self.net.stop)
        self.cache = os.path.join(self.net.workdir, "cache")
        os.makedirs(self.cache, exist_ok=True)
        self.state_file = os.path.join(self.cache, "vqip.moved.plist")

    def remembered(self):
        try:
            with open(self.state_file, "rb") as f:
                return plistlib.load(f)
        except FileNotFoundError:
            return {}

    def assertArrivedWhole(self, printer, data, before=0):
        jobs = printer.wait_sink_jobs(before + 1)
        self.assertEqual(len(jobs), before + 1, "one connection for the job")
        got = jobs[-1]
        self.assertEqual((got["ended"], got["bytes"]), ("eof", len(data)))
        self.assertEqual(got["sha256"], hashlib.sha256(data).hexdigest())

    def move_impostor(self, impostor, printer, address):
        impersonate(impostor, printer)
        impostor.move_to(address)
        self.assertEqual(reported_params(self.net, impostor), printer.params, "the impostor is not one")


class AnotherModelWithTheQueuesParameters(HostileTestCase):
    PRINTERS = [PrinterSetup(model=MODEL, sysname="queue-printer"),
                PrinterSetup(model=OTHER_MODEL, sysname="impostor")]

    def test_it_gets_no_byte_at_the_uris_address_nor_from_the_search(self):
        mine, impostor = self.net.printers
        old_uri, old_ip = mine.uri, mine.ip
        mine.move_to(NEW_ADDRESSES[0])
        self.move_impostor(impostor, mine, old_ip)
        data = os.urandom(100_000)

        j = Job(self.net, old_uri, data)
        self.assertEqual(j.finish(), 0, j.text())
        self.assertArrivedWhole(mine, data)
        self.assertIn("INFO: The printer has moved to %s" % mine.ip, j.text())
        time.sleep(0.3)
        self.assertEqual(impostor.sink_connections(), 0, "the impostor was sent data")
        self.assertEqual(self.remembered(), {mine.params: mine.ip})


class BackAtTheURIsAddress(HostileTestCase):
    # The twin answers exactly as the printer does: model and parameters.
    PRINTERS = [PrinterSetup(model=MODEL, sysname="queue-printer"),
                PrinterSetup(model=MODEL, sysname="twin", sink="refuse")]

    def moved_once(self):
        """The printer moves and a job follows it there; returns the old URI
        and address."""
        mine = self.net.printers[0]
        old_uri, old_ip = mine.uri, mine.ip
        mine.move_to(NEW_ADDRESSES[0])
        data = os.urandom(50_000)
        j = Job(self.net, old_uri, data)
        self.assertEqual(j.finish(), 0, j.text())
        self.assertArrivedWhole(mine, data)
        self.assertEqual(self.remembered(), {mine.params: NEW_ADDRESSES[0]})
        return old_uri, old_ip

    def test_the_next_job_goes_to_the_uris_address_and_the_state_file_forgets(self):
        mine, twin = self.net.printers
        old_uri, old_ip = self.moved_once()
        mine.move_to(old_ip)
        # A device taking the remembered address, answering as the printer,
        # and refusing every connection.
        self.move_impostor(twin, mine, NEW_ADDRESSES[0])

        data = os.urandom(70_000)
        j = Job(self.net, old_uri, data)
        self.assertEqual(j.finish(30), 0, j.text())
        self.assertArrivedWhole(mine, data, before=1)
        self.assertEqual(self.remembered(), {}, "the state file still names the other address")
        self.assertFalse([l for l in j.text() if "moved" in l or "retry" in l], j.text())

    def test_a_remembered_address_that_refuses_never_keeps_the_uris_address_from_being_tried(self):
        mine, twin = self.net.printers
        old_uri, old_ip = self.moved_once()
        mine.move_to(old_ip)
        mine.stop_services()  # back, but still switched off
        self.move_impostor(twin, mine, NEW_ADDRESSES[0])

        data = os.urandom(70_000)
        j = Job(self.net, old_uri, data)
        retry = re.compile(r"INFO: .*; will retry in 5 seconds\.\.\.$")
        wait_for(lambda: any(retry.match(l) for l in j.text()), 20, "the first retry line")
        mine.start_services()
        wait_for(mine.ready, 30, "the printer to be switched on")
        self.assertEqual(j.finish(40), 0, j.text())
        self.assertArrivedWhole(mine, data, before=1)
        self.assertEqual(self.remembered(), {})


class FollowOff(HostileTestCase):
    PRINTERS = [PrinterSetup(model=MODEL, sysname="queue-printer")]

    def test_it_never_searches_and_never_reads_the_state_file(self):
        mine = self.net.printers[0]
        old_uri = mine.uri
        mine.move_to(NEW_ADDRESSES[0])
        with open(self.state_file, "wb") as f:
            plistlib.dump({mine.params: mine.ip}, f, fmt=plistlib.FMT_XML)
        os.chmod(self.state_file, 0o600)
        with open(self.state_file, "rb") as f:
            planted = f.read()
        heard = len(mine.slp_requests())

        j = Job(self.net, old_uri, os.urandom(20_000), env={"VQIP_FOLLOW": "off"})
        retry = re.compile(r"INFO: The printer is not responding; will retry in 5 seconds\.\.\.$")
        wait_for(lambda: any(retry.match(l) for l in j.text()), 20, "the first retry line")
        j.proc.send_signal(signal.SIGTERM)
        self.assertNotEqual(j.finish(10), 0, j.text())
        self.assertEqual(mine.sink_connections(), 0, "the job went to the remembered address")
        self.assertEqual(len(mine.slp_requests()), heard, "the job searched")
        self.assertFalse([l for l in j.text() if "Looking for the printer" in l], j.text())
        with open(self.state_file, "rb") as f:
            self.assertEqual(f.read(), planted)


class ThroughTheScheduler(unittest.TestCase):
    """Long texts from printers, through a private cupsd: the queue stays
    enabled and its PPD file unchanged."""
    PRINTERS = [
        PrinterSetup(model=MODEL, sysname="state-tail", supplies=[Supply(name_cut_before(STATE_TAIL), 40)]),
        PrinterSetup(model=MODEL, sysname="ppd-tail", supplies=[Supply(name_cut_before(PPD_TAIL), 40)]),
        PrinterSetup(model=MODEL, sysname="long-model",
                     device_id="MFG:VQ;CMD:PCL;MDL:%s;CLS:PRINTER;"
                     % model_cut_before(MODEL_STATE_TAIL, NEW_ADDRESSES[1])),
        PrinterSetup(model=MODEL, sysname="long-model-ppd",
                     device_id="MFG:VQ;CMD:PCL;MDL:%s;CLS:PRINTER;"
                     % model_cut_before(MODEL_PPD_TAIL, NEW_ADDRESSES[2])),
    ]

    @classmethod
    def setUpClass(cls):
        reason = cups_available()
        if reason:
            raise unittest.SkipTest(reason)
        require_lp_reaches_ppds(BUILD_DIR, create=True)
        cls.net = SimNet(cls.PRINTERS, build_dir=BUILD_DIR).start()
        try:
            cls.cups = CupsServer(cls.net, BACKEND).start()
        except BaseException:
            cls.net.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def ppd_file(self, queue):
        return os.path.join(self.cups.etc, "ppd", queue + ".ppd")

    def print_and_check(self, queue, uri, printer):
        source = os.path.join(self.net.workdir, queue + "-source.ppd")
        with open(source, "w") as f:
            f.write(ppd_text(MODEL) + "\n")
        os.chmod(source, 0o644)
        self.cups.add_queue(queue, uri, ppd=source)
        with open(self.ppd_file(queue), "rb") as f:
            ppd_before = f.read()
        data = os.urandom(40_000)
        job = self.cups.print_file(queue, write_job_file(self.net, queue + ".job", data))
        report = self.cups.wait_job_done(job, timeout=90)
        log = self.cups.error_log()
        self.assertEqual(report["state"], "completed", (report, log[-3000:]))
        self.assertEqual(printer.wait_sink_jobs(1)[-1]["sha256"], hashlib.sha256(data).hexdigest())
        # The scheduler has read every line of the job by now.
        time.sleep(1)
        lpstat = self.cups.lp(["lpstat", "-p", queue]).stdout
        self.assertRegex(lpstat, r"printer %s is idle\.\s+enabled" % queue, lpstat)
        self.assertNotIn("paused", self.cups.printer(queue)["printer-state-reasons"])
        with open(self.ppd_file(queue), "rb") as f:
            self.assertEqual(f.read(), ppd_before, "the printer's text rewrote the queue's PPD file")
        return log

    def test_a_long_supply_description_neither_pauses_the_queue_nor_writes_its_ppd(self):
        for index, queue in ((0, "supplystate"), (1, "supplyppd")):
            with self.subTest(queue=queue):
                p = self.net.printers[index]
                log = self.print_and_check(queue, p.uri, p)
                self.assertIn("ATTR: marker-", log)

    def test_a_long_model_in_the_moved_printer_lines_neither_pauses_the_queue_nor_writes_its_ppd(self):
        for index, queue, address in ((2, "movedstate", NEW_ADDRESSES[1]), (3, "movedppd", NEW_ADDRESSES[2])):
            with self.subTest(queue=queue):
                p = self.net.printers[index]
                # A URI without a model takes the model the printer reports.
                uri = "vqip://%s//%s" % (p.ip, p.params)
                p.move_to(address)
                log = self.print_and_check(queue, uri, p)
                self.assertIn("The printer has moved to %s" % address, log)


if __name__ == "__main__":
    unittest.main()
