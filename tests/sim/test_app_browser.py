"""The printer application's web interface in a real browser.

Two simulated printers, one low on toner and one out of paper, served by the
application started with its systemd unit's command line (appservice) in the
client namespace; Debian's headless chromium, driven by selenium
(app_browser.py) in the same namespace, opens the home page, each printer's
page and its supplies page by their links. Screenshots are kept in the build
folder (app-browser/). Also: the administration pages ask for a password
(the unit's PAM service) even from localhost.
"""
# ctest-timeout: 300

import glob
import json
import os
import subprocess
import unittest

from appservice import SOURCE_UNIT, AppService, UnitCommand
from simnet import PrinterSetup, SimNet, Supply, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VQIP_SIM_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PROGRAM = os.path.join(BUILD, "vqip-printer-app")
SHOTS = os.path.join(BUILD, "app-browser")
# The browser runs under Debian's own Python, where python3-selenium is.
DEBIAN_PYTHON = "/usr/bin/python3"

PRINTERS = [PrinterSetup(model="Writer 9000 (ABC)", sysname="front-desk",
                         supplies=[Supply("Black Toner", 4)]),
            PrinterSetup(model="Writer 7100", sysname="back-office",
                         supplies=[Supply("Black Toner", 80)], tray_empty=True)]
# What each printer's page must say, as PAPPL words the state reasons.
EXPECTED = {"front-desk": ("toner-low", "Toner low", [["Black Toner", "4%"]]),
            "back-office": ("media-empty", "Out of paper", [["Black Toner", "80%"]])}


def missing_tools():
    if not os.access(PROGRAM, os.X_OK):
        return "%s is not built" % PROGRAM
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(tool, os.X_OK):
            return "%s is not installed (packages chromium, chromium-driver)" % tool
    if subprocess.run([DEBIAN_PYTHON, "-c", "import selenium"], capture_output=True).returncode:
        return "python3-selenium is not installed"
    return None


class WebInterfaceInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = missing_tools()
        if reason:
            raise unittest.SkipTest(reason)
        cls.net = SimNet(PRINTERS).start()
        try:
            cls.app = AppService(cls.net, UnitCommand.read(SOURCE_UNIT), program=PROGRAM).start()
            cls.names = cls.app.wait_printers(len(PRINTERS))
            cls.base = "http://localhost:%d" % cls.app.port
        except BaseException:
            cls.net.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def reasons(self, name):
        return self.app.printer_attributes(name, ["printer-state-reasons"]).get(
            "printer-state-reasons", [])

    def test_printers_page_and_each_printers_state_and_supplies(self):
        self.assertEqual(sorted(self.names), sorted(EXPECTED), "the application's printers")
        for name, (reason, _, _) in EXPECTED.items():
            wait_for(lambda: reason in self.reasons(name), 60,
                     "%s among %s's state reasons (has %r)" % (reason, name, self.reasons(name)),
                     interval=1)
        # Only this test's own screenshots go: the folder holds other modules' too.
        for old in glob.glob(os.path.join(SHOTS, "home.png")) + glob.glob(os.path.join(SHOTS, "printer-*.png")) + \
                glob.glob(os.path.join(SHOTS, "supplies-*.png")):
            os.unlink(old)
        r = self.net.client_run([DEBIAN_PYTHON, os.path.join(HERE, "app_browser.py"), self.base,
                                 SHOTS] + sorted(EXPECTED), timeout=180,
                                env={"PATH": "/usr/bin:/bin", "HOME": self.net.workdir,
                                     # Namespaces share Unix sockets: keep the
                                     # browser off the machine's D-Bus.
                                     "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        seen = json.loads(r.stdout)
        self.assertEqual(sorted(seen["home"]["links"]), sorted(EXPECTED),
                         "the home page links every printer")
        for name, (_, words, supplies) in EXPECTED.items():
            page = seen["printers"][name]
            self.assertEqual(page["state_class"], "idle", page)
            self.assertIn(words, page["status"], "%s's page: %r" % (name, page))
            self.assertTrue(page["supplies_link"], "%s's page has no Supplies link" % name)
            self.assertEqual(page["supplies"], supplies, "%s's supplies page" % name)
        for path in seen["screenshots"]:
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", path)
        self.assertEqual(len(seen["screenshots"]), 1 + 2 * len(EXPECTED))

    def test_administration_asks_for_a_password_even_from_localhost(self):
        name = sorted(self.names)[0]
        probe = ("import sys, urllib.request, urllib.error\n"
                 "try:\n"
                 "    urllib.request.urlopen(sys.argv[1], timeout=10)\n"
                 "    print(200)\n"
                 "except urllib.error.HTTPError as e:\n"
                 "    print(e.code, e.headers.get('WWW-Authenticate', ''))\n")
        for page in ("/%s/delete" % name, "/%s/config" % name, "/%s/settings" % name, "/addprinter", "/config"):
            r = self.net.client_run(["python3", "-c", probe, self.base + page], timeout=30)
            self.assertTrue(r.stdout.startswith("401 Basic"), "%s: %r %r" % (page, r.stdout, r.stderr))
        # Reading stays open: the home page needs no password.
        r = self.net.client_run(["python3", "-c", probe, self.base + "/"], timeout=30)
        self.assertEqual(r.stdout.strip(), "200")


if __name__ == "__main__":
    unittest.main()
