# ctest-timeout: 420
"""Each printer's settings page, and renaming a printer, in the application
started with a PAM sign-in (auth-service, admin-group; the accounts of
test_app_auth, private to the namespace).

  * in a real browser (Debian's headless chromium, app_settings_browser.py),
    signed in as an admin: the page of an SNMPv3-only printer set up with
    stale passphrases shows whether each secret is set but never a stored
    or a new one, not even in the page source; new passphrases make the
    running printer answer (toner-low over SNMPv3, a job prints); a value
    that cannot be used (a timeout "soon", a privacy protocol without its
    passphrase) is refused on the page and changes nothing; "Clear" removes
    a wrong community, and the printer answers with the default one; the
    page renames a printer. Screenshots in the build folder (app-browser/).
  * the guard: no sign-in 401, a non-member 403; a post without PAPPL's form
    token or one too large changes nothing; no secret reaches the log.
  * `settings` refuses a bad value as the page does; `rename -d OLD NEW`: the printer answers at its new URI and prints
    there, its settings, location and defaults survive, the old URI is gone,
    a paused printer with a waiting job is not renamed, and the server keeps
    the new name when it starts again.
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import unittest

from simapp import AppTestCase, PORT, SimApp, require_app
from simnet import PrinterSetup, SimNet, SimNetError, Supply, V3User, wait_for
from test_app_auth import ADMIN_GROUP, SERVICE, USERS, PrivateAccounts

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VQIP_SIM_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
SHOTS = os.path.join(BUILD, "app-browser")
DEBIAN_PYTHON = "/usr/bin/python3"
BASE = "http://localhost:%d" % PORT

USER = V3User(name="lab", auth="SHA", auth_passphrase="right-auth-secret-7", priv="AES",
              priv_passphrase="right-priv-secret-7")
STALE = {"VQIP_SNMP_AUTH_PASSPHRASE": "stale-auth-secret-1", "VQIP_SNMP_PRIV_PASSPHRASE": "stale-priv-secret-1"}
WRONG_COMMUNITY = "not-the-community-3"
SECRETS = [USER.auth_passphrase, USER.priv_passphrase, WRONG_COMMUNITY] + list(STALE.values())


def setUpModule():
    require_app()


def browser_missing():
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(tool, os.X_OK):
            return "%s is not installed (packages chromium, chromium-driver)" % tool
    if subprocess.run([DEBIAN_PYTHON, "-c", "import selenium"], capture_output=True).returncode:
        return "python3-selenium is not installed"
    return None


def print_and_check(app, queue, printer, name):
    """A PCL job through `queue` reaches `printer` byte for byte."""
    data = b"\x1bE" + os.urandom(20_000) + b"\x1bE"
    path = os.path.join(app.net.workdir, name)
    with open(path, "wb") as f:
        f.write(data)
    count = len(printer.sink_jobs())
    job = app.submit(queue, path, "application/vnd.hp-pcl")
    attrs = app.wait_job(queue, job, timeout=60)
    if attrs.get("job-state") != "completed":
        raise AssertionError("job at %s: %s" % (queue, attrs))
    if printer.wait_sink_jobs(count + 1)[-1]["sha256"] != hashlib.sha256(data).hexdigest():
        raise AssertionError("%s's job arrived changed" % queue)


def pcl_job(folder, name):
    data = b"\x1bE" + os.urandom(20_000) + b"\x1bE"
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path, hashlib.sha256(data).hexdigest()


class SettingsPageTest(AppTestCase):
    # secure: SNMPv3 only; office: SNMPv1 "public"; the third is renamed.
    PRINTERS = [PrinterSetup(model="Writer 9000 (ABC)", sysname="secure", v1=False, v3_users=[USER],
                             supplies=[Supply("Black Toner", 4)]),
                PrinterSetup(model="Writer 9000 (ABC)", sysname="office", supplies=[Supply("Black Toner", 3)]),
                PrinterSetup(model="Writer 9000 (ABC)", sysname="lab")]

    @classmethod
    def setUpClass(cls):
        cls.net = SimNet(cls.PRINTERS)
        accounts = PrivateAccounts(cls.net.client_ns)
        cls.net.extras.append(accounts)
        cls.net.start()
        try:
            accounts.make()
            cls.app = SimApp(cls.net)
            cls.options = ["auth-service=%s" % SERVICE, "admin-group=%s" % ADMIN_GROUP]
            cls.app.start(options=cls.options)
            for name, p in zip(("secure", "office"), cls.net.printers):
                cls.app.cli(["add", "-d", name, "-v", p.uri, "-m", "vqip_pcl"])
            stale = dict(USER.backend_env(), **STALE)
            cls.app.set_printer("secure", stale)
            cls.app.set_printer("office", {"VQIP_SNMP_COMMUNITY": WRONG_COMMUNITY})
        except Exception:
            cls.net.stop()
            raise

    # --- helpers -------------------------------------------------------------

    def http(self, method, path, user=None, password=None, body=None):
        """(status, body text) of a request to the web interface."""
        argv = ["curl", "-s", "-X", method, "--max-time", "30", "-w", "\n%{http_code}", BASE + path]
        if user is not None:
            token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            argv[1:1] = ["-H", "Authorization: Basic " + token]
        if body is not None:
            argv[1:1] = ["-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-"]
        r = self.net.client_run(argv, input=body, timeout=40)
        text, _, code = r.stdout.rpartition("\n")
        if not code.isdigit():
            raise SimNetError("no answer from the web interface: %r %r" % (r.stdout, r.stderr))
        return int(code), text

    def admin(self, method, path, body=None):
        return self.http(method, path, "vqadmin", USERS["vqadmin"][0], body)

    def own_file(self, name):
        with open(os.path.join(self.app.state, "printers", name.encode().hex()), "rb") as f:
            return f.read()

    def reasons(self, name):
        return self.app.attributes(name).get("printer-state-reasons", "")

    def browse(self, steps):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.net.workdir, "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent",
               "PYTHONPATH": HERE, "VQIP_USER": "vqadmin", "VQIP_PASSWORD": USERS["vqadmin"][0]}
        r = self.net.client_run([DEBIAN_PYTHON, os.path.join(HERE, "app_settings_browser.py"), BASE, SHOTS,
                                 json.dumps(steps)], timeout=240, env=env)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        return json.loads(r.stdout)

    def assert_no_secret(self, text, where):
        for secret in SECRETS:
            self.assertNotIn(secret, text, where)

    # --- the page in a browser ----------------------------------------------

    def test_the_settings_page_in_a_browser(self):
        reason = browser_missing()
        if reason:
            self.skipTest(reason)
        self.assertNotIn("toner-low", self.reasons("secure"), "stale passphrases cannot have reached the agent")
        before = self.own_file("secure")
        steps = [{"open": "/secure"}, {"link": "Settings"}, {"shot": "settings-secure"},
                 {"submit": "Save Changes", "fill": {"VQIP_SNMP_AUTH_PASSPHRASE": USER.auth_passphrase,
                                                     "VQIP_SNMP_PRIV_PASSPHRASE": USER.priv_passphrase}},
                 {"shot": "settings-secure-saved"},
                 {"submit": "Save Changes", "check": ["VQIP_SNMP_PRIV_PASSPHRASE_CLEAR"]},
                 {"submit": "Save Changes", "fill": {"VQIP_CONNECT_TIMEOUT": "soon"}},
                 {"shot": "settings-secure-refused"},
                 {"open": "/office/settings"},
                 {"submit": "Save Changes", "check": ["VQIP_SNMP_COMMUNITY_CLEAR"]}]
        seen = self.browse(steps)
        page, saved, no_priv, soon, office, cleared = seen[1], seen[3], seen[5], seen[6], seen[8], seen[9]
        for number, step in enumerate(seen):
            self.assert_no_secret(step["source"], "page source after step %d" % number)
        self.assertTrue(page["url"].endswith("/secure/settings"), page["url"])
        for field in ("VQIP_SNMP_AUTH_PASSPHRASE", "VQIP_SNMP_PRIV_PASSPHRASE"):
            self.assertRegex(page["source"], r'name="%s"[^>]*value=""' % field)
        self.assertRegex(page["source"], r'secret-state">Set<')
        self.assertIn('<option value="3" selected', page["source"])
        self.assertEqual(saved["banner"], ["Changes saved."])
        after = self.own_file("secure")
        self.assertNotEqual(after, before)
        self.assertIn(("VQIP_SNMP_AUTH_PASSPHRASE=%s" % USER.auth_passphrase).encode(), after)
        self.assertIn(b"VQIP_SNMP_USER=lab", after, "what the form did not change stays")
        self.assertIn("VQIP_SNMP_PRIV", no_priv["banner"][0])
        self.assertIn("VQIP_CONNECT_TIMEOUT must be", soon["banner"][0])
        self.assertEqual(self.own_file("secure"), after, "a refused form changes nothing")
        self.assertRegex(office["source"], r'secret-state">Set<')
        self.assertEqual(cleared["banner"], ["Changes saved."])
        self.assertRegex(cleared["source"], r'name="VQIP_SNMP_COMMUNITY"[^>]*> <span class="secret-state">Not set<')
        for shot in (s["shot"] for s in seen if s["shot"]):
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", shot)

        # The running printers use what the page stored.
        self.app.wait_printer("secure", lambda a: "toner-low" in a.get("printer-state-reasons", ""), 30,
                              "toner-low over SNMPv3 with the new passphrases")
        self.app.wait_printer("office", lambda a: "toner-low" in a.get("printer-state-reasons", ""), 30,
                              "toner-low with the default community")
        print_and_check(self.app, "secure", self.net.printers[0], "secure.pcl")
        self.assert_no_secret(self.app.log_tail(1 << 24), "the log")

    def test_renaming_from_the_page(self):
        reason = browser_missing()
        if reason:
            self.skipTest(reason)
        self.app.cli(["add", "-d", "hall", "-v", self.net.printers[2].uri, "-m", "vqip_pcl"])
        self.app.set_printer("hall", {"VQIP_PRINTER_TIMEOUT": "45"})
        seen = self.browse([{"open": "/hall/settings"},
                            {"submit": "Rename Printer", "fill": {"new-name": "main hall"}},
                            {"shot": "settings-renamed"}])
        self.assertTrue(seen[1]["url"].endswith("/main_hall/settings"), (seen[1]["url"], seen[1]["banner"]))
        self.assertIn('value="main hall"', seen[1]["source"])
        self.assertIn("VQIP_PRINTER_TIMEOUT=45", self.app.set_printer("main hall", {}))
        self.assertEqual(self.http("GET", "/hall/settings")[0], 404)
        print_and_check(self.app, "main_hall", self.net.printers[2], "hall.pcl")
        self.app.cli(["delete", "-d", "main hall"])

    # --- the guard -------------------------------------------------------------

    def test_the_page_is_administration_and_its_forms_are_checked(self):
        self.assertEqual(self.http("GET", "/secure/settings")[0], 401)
        self.assertEqual(self.http("GET", "/secure/settings", "vqclerk", USERS["vqclerk"][0])[0], 403)
        self.assertEqual(self.http("POST", "/secure/settings", "vqclerk", USERS["vqclerk"][0],
                                   body="action=save&VQIP_FOLLOW=off")[0], 403)
        # On and off in any case, as the sub-command takes them, show as set.
        self.app.set_printer("secure", {"VQIP_FOLLOW": "OFF"})
        status, page = self.admin("GET", "/secure/settings")
        self.assertEqual(status, 200)
        self.assertRegex(page, r'<select name="VQIP_FOLLOW"[^>]*>(<option[^>]*>[^<]*</option>)*'
                               r'<option value="off" selected>')
        self.assert_no_secret(page, "the page as the admin gets it")
        token = re.search(r'name="session" value="([0-9a-f]+)"', page).group(1)
        before = self.own_file("secure")
        cases = [("no form token", "action=save&VQIP_FOLLOW=off", 200, "Invalid form submission."),
                 ("a wrong token", "session=%s&action=save&VQIP_FOLLOW=off" % ("0" * 64), 200,
                  "Invalid form submission."),
                 ("too large", "session=%s&action=save&VQIP_SNMP_USER=%s" % (token, "u" * 17000), 413, None),
                 ("a bad value", "session=%s&action=save&VQIP_FOLLOW=sometimes" % token, 200,
                  "VQIP_FOLLOW must be on or off")]
        for what, body, expected, words in cases:
            with self.subTest(what):
                status, text = self.admin("POST", "/secure/settings", body)
                self.assertEqual(status, expected)
                if words:
                    self.assertIn(words, text)
                self.assertEqual(self.own_file("secure"), before, "nothing changed")


# --- rename on the command line ----------------------------------------------

class RenameCommandTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="copier",
                                       supplies=[Supply("Black Toner", 5)])]).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start()
            cls.app.cli(["add", "-d", "copier", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
        except Exception:
            cls.net.stop()
            raise

    def test_rename_keeps_the_device_settings_and_defaults_and_survives_a_restart(self):
        app, p = self.app, self.net.printers[0]
        app.set_printer("copier", {"VQIP_CONNECT_TIMEOUT": "77", "VQIP_SNMP_COMMUNITY": "vortex"})
        # The sub-command checks each value as the page does.
        own = os.path.join(app.state, "printers", b"copier".hex())
        with open(own, "rb") as f:
            stored = f.read()
        refused = app.cli(["settings", "-d", "copier", "-o", "state-directory=%s" % app.state,
                           "-o", "config-file=%s" % app.settings, "-o", "VQIP_CONNECT_TIMEOUT=soon"], check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("VQIP_CONNECT_TIMEOUT must be", refused.stderr)
        with open(own, "rb") as f:
            self.assertEqual(f.read(), stored)
        app.cli(["modify", "-d", "copier", "-o", "print-quality=draft"])
        # The location through PAPPL's own configuration page (its
        # Set-Printer-Attributes stores printer-location as the geo-location).
        page = self.net.client_run(["curl", "-s", BASE + "/copier/config"], timeout=30).stdout
        token = re.search(r'name="session" value="([0-9a-f]+)"', page).group(1)
        self.net.client_run(["curl", "-s", "-o", "/dev/null", "--data", "session=%s&location=Room+12" % token,
                             BASE + "/copier/config"], timeout=30, check=True)
        before = app.attributes("copier")
        self.assertEqual(before.get("print-quality-default"), "draft", before)
        self.assertEqual(before.get("printer-location"), "Room 12", before)

        # A printer with a job waiting is not renamed.
        app.cli(["pause", "-d", "copier"])
        path, _ = pcl_job(self.net.workdir, "copier.pcl")
        job = app.submit("copier", path, "application/vnd.hp-pcl")
        refused = app.cli(["rename", "-d", "copier", "front copier"], check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("active jobs", refused.stderr)
        # New jobs are held off only while a rename is under way.
        self.assertEqual(app.attributes("copier").get("printer-is-accepting-jobs"), "true")
        app.cli(["resume", "-d", "copier"])
        self.assertEqual(app.wait_job("copier", job, timeout=60).get("job-state"), "completed")
        p.wait_sink_jobs(1)

        for bad in (["rename", "-d", "copier"], ["rename", "-d", "nobody-here", "x"],
                    ["rename", "-d", "copier", "copier"]):
            self.assertNotEqual(app.cli(bad, check=False).returncode, 0, bad)

        done = app.cli(["rename", "-d", "copier", "front copier"])
        self.assertIn("front copier", done.stdout)
        for started in ("running", "started again"):
            if started == "started again":
                app.stop()
                app.start()
            with self.subTest(started):
                self.assertEqual(app.printers(), ["front copier"])
                after = app.attributes("front_copier")
                self.assertEqual(after.get("printer-name"), "front copier", after)
                self.assertEqual(after.get("printer-location"), "Room 12")
                self.assertEqual(after.get("print-quality-default"), "draft")
                self.assertEqual(after.get("printer-device-id"), before.get("printer-device-id"))
                self.assertNotIn("printer-name", app.attributes("copier"), "the old URI is gone")
                shown = app.set_printer("front copier", {})
                self.assertIn("VQIP_CONNECT_TIMEOUT=77", shown)
                self.assertIn("VQIP_SNMP_COMMUNITY=(set)", shown)
                self.assertFalse(os.path.exists(os.path.join(app.state, "printers", b"copier".hex())))
                app.wait_printer("front_copier", lambda a: "toner-low" in a.get("printer-state-reasons", ""),
                                 30, "the renamed printer's status")
                print_and_check(app, "front_copier", p, "front-%d.pcl" % len(started))


if __name__ == "__main__":
    unittest.main()
