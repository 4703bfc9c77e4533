# ctest-timeout: 500
"""Jobs through the printer application on the simulated network, the way
the backend's jobs go (the job library under both):

  * a busy printer's job waits, says "The printer is busy; will retry in 5
    seconds" as its state message and prints once the printer takes it;
  * a printer that vanished fails its job within the connect limit with its
    cause as the job's message; once it is back the next job prints;
  * job-impressions-completed is what the printer's page counter says;
  * a printer that moved to another address is followed: its queue keeps
    its device URI and prints there, and its state comes from there after;
  * an SNMPv3-only printer prints and reports its supplies with the
    printer's own settings (user, protocols, passphrases), which nothing
    the application wrote or logged shows.
"""

import glob
import hashlib
import os
import time
import unittest

from simapp import AppTestCase, SimApp, require_app
from simnet import PrinterSetup, SimNet, Supply, V3User
from simproc import wait_for

BUSY_FOR = 12


def setUpModule():
    require_app()


def pcl_job(folder, name, size=40_000):
    data = b"\x1bE" + os.urandom(size) + b"\x1bE"
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path, hashlib.sha256(data).hexdigest()


class AppJobsTest(AppTestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", sysname="busy", sink_refuse_for=BUSY_FOR),   # 0
        PrinterSetup(model="Writer 9000 (ABC)", sysname="vanishes"),                        # 1
        PrinterSetup(model="Writer 9000 (ABC)", sysname="moves", supplies=[Supply("Black Toner", 50)]),  # 2
        PrinterSetup(model="Writer 9000 (ABC)", sysname="counts", page_counter=1000, page_ms=50),  # 3
    ]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start()
            for name, p in zip(("busy", "vanishes", "moves", "counts"), cls.net.printers):
                cls.app.cli(["add", "-d", name, "-v", p.uri, "-m", "vqip_pcl"])
            # A printer that is gone fails its job after 10 s of tries, not a week.
            cls.app.set_printer("vanishes", {"VQIP_CONNECT_TIMEOUT": "10"})
        except Exception:
            cls.net.stop()
            raise

    def test_a_busy_printers_job_waits_and_prints(self):
        p = self.net.printers[0]
        path, digest = pcl_job(self.net.workdir, "busy.pcl")
        started = time.monotonic()
        job = self.app.submit("busy", path, "application/vnd.hp-pcl")
        messages = set()
        deadline = time.monotonic() + BUSY_FOR + 40
        while time.monotonic() < deadline:
            attrs = self.app.job("busy", job)
            messages.add(attrs.get("job-state-message", ""))
            if attrs.get("job-state") in ("completed", "aborted", "canceled"):
                break
            time.sleep(0.5)
        self.assertEqual(attrs.get("job-state"), "completed", (attrs, self.app.log_tail()))
        self.assertGreater(time.monotonic() - started, BUSY_FOR - 3, "printed while the printer refused")
        self.assertIn("The printer is busy; will retry in 5 seconds", messages)
        got = p.wait_sink_jobs(1)
        self.assertEqual([j["sha256"] for j in got], [digest], "one connection with the whole job")

    def test_a_vanished_printers_job_fails_with_its_cause_and_the_next_prints(self):
        p = self.net.printers[1]
        path, digest = pcl_job(self.net.workdir, "vanish.pcl")
        p.vanish()
        try:
            job = self.app.submit("vanishes", path, "application/vnd.hp-pcl")
            attrs = self.app.wait_job("vanishes", job, timeout=60)
        finally:
            p.reappear()
        self.assertEqual(attrs.get("job-state"), "aborted", attrs)
        self.assertIn("not responding", attrs.get("job-state-message", ""), attrs)
        self.assertEqual(p.sink_jobs(), [])
        job = self.app.submit("vanishes", path, "application/vnd.hp-pcl")
        attrs = self.app.wait_job("vanishes", job, timeout=60)
        self.assertEqual(attrs.get("job-state"), "completed", (attrs, self.app.log_tail()))
        self.assertEqual(p.wait_sink_jobs(1)[-1]["sha256"], digest)

    def test_impressions_completed_come_from_the_printers_page_counter(self):
        p = self.net.printers[3]
        path = os.path.join(self.net.workdir, "three.pcl")
        with open(path, "wb") as f:
            f.write(b"\x1bEone\x0ctwo\x0cthree\x0c\x1bE")
        job = self.app.submit("counts", path, "application/vnd.hp-pcl")
        attrs = self.app.wait_job("counts", job, timeout=90)
        self.assertEqual(attrs.get("job-state"), "completed", (attrs, self.app.log_tail()))
        self.assertEqual(attrs.get("job-impressions-completed"), "3", attrs)
        self.assertEqual(p.page_count()[0], 1003)

    def test_a_moved_printer_is_followed_and_keeps_its_queue(self):
        p = self.net.printers[2]
        uri = p.uri
        p.move_to("10.77.0.201")
        path, digest = pcl_job(self.net.workdir, "moved.pcl")
        job = self.app.submit("moves", path, "application/vnd.hp-pcl")
        attrs = self.app.wait_job("moves", job, timeout=90)
        self.assertEqual(attrs.get("job-state"), "completed", (attrs, self.app.log_tail()))
        self.assertEqual(p.wait_sink_jobs(1)[-1]["sha256"], digest)
        self.assertIn("has moved to 10.77.0.201", self.app.log_tail(400000))
        printer = self.app.attributes("moves")
        self.assertEqual(printer.get("smi55357-device-uri", uri), uri)
        self.assertEqual(self.app.printers().count("moves"), 1)
        # Its state now comes from where it is.
        p.set_conditions(tray_empty=True)
        try:
            self.app.wait_printer("moves", lambda a: "media-empty" in a.get("printer-state-reasons", ""), 30,
                                  "media-empty from the moved printer")
        finally:
            p.set_conditions(tray_empty=False)


class AppSnmpV3Test(unittest.TestCase):
    USER = V3User(name="lab", auth="SHA", auth_passphrase="lab-auth-secret-7", priv="AES",
                  priv_passphrase="lab-priv-secret-7")

    def test_an_snmpv3_only_printer_works_with_its_settings(self):
        with SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="secure", v1=False, v3_users=[self.USER],
                                  supplies=[Supply("Black Toner", 4)])]) as net:
            app = SimApp(net)
            app.start()
            try:
                p = net.printers[0]
                app.cli(["add", "-d", "secure", "-v", p.uri, "-m", "vqip_pcl"])
                shown = app.set_printer("secure", self.USER.backend_env())
                self.assertIn("VQIP_SNMP_AUTH_PASSPHRASE=(set)", shown)
                path, digest = pcl_job(net.workdir, "v3.pcl")
                job = app.submit("secure", path, "application/vnd.hp-pcl")
                attrs = app.wait_job("secure", job, timeout=60)
                self.assertEqual(attrs.get("job-state"), "completed", (attrs, app.log_tail()))
                self.assertEqual(p.wait_sink_jobs(1)[-1]["sha256"], digest)
                app.wait_printer("secure", lambda a: "toner-low" in a.get("printer-state-reasons", ""), 30,
                                 "toner-low over SNMPv3")
            finally:
                app.stop()
            for path in glob.glob(os.path.join(app.dir, "**"), recursive=True):
                if os.path.isfile(path) and os.path.dirname(path) != os.path.join(app.state, "printers"):
                    with open(path, "rb") as f:
                        text = f.read()
                    for secret in (self.USER.auth_passphrase, self.USER.priv_passphrase):
                        self.assertNotIn(secret.encode(), text, path)
            own = glob.glob(os.path.join(app.state, "printers", "*"))
            self.assertEqual(len(own), 1)
            self.assertEqual(os.stat(own[0]).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
