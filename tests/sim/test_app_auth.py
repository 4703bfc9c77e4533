# ctest-timeout: 300
"""The printer application's sign-in (auth-service with admin-group): over
TCP, printing needs none, and the administration pages ask for a PAM sign-in
of a member of the admin group.

The client namespace gets its own /etc/passwd, /etc/shadow, /etc/group and
/etc/pam.d (ip netns exec binds /etc/netns/NS/* over /etc), with two users
and a PAM service on pam_unix: the machine's own accounts are never touched,
and the folder goes with the network.
"""

import base64
import crypt
import os
import shutil
import unittest

from simapp import AppTestCase, APP, PORT, SimApp, make_documents, require_app
from simnet import PrinterSetup, SimNet, SimNetError

SERVICE = "vqip-app-test"
ADMIN_GROUP = "vqadmins"
# user -> (password, member of the admin group)
USERS = {"vqadmin": ("Adm1n-secret", True), "vqclerk": ("Cl3rk-secret", False)}


def setUpModule():
    require_app()


class PrivateAccounts:
    """/etc/netns/NS: the accounts and PAM service the namespace sees."""

    def __init__(self, ns):
        self.folder = os.path.join("/etc/netns", ns)
        self.made_parent = not os.path.isdir("/etc/netns")

    def make(self):
        os.makedirs(self.folder)
        passwd, shadow, group = [], [], []
        members = []
        for index, (user, (password, admin)) in enumerate(sorted(USERS.items())):
            uid = 61001 + index
            passwd.append("%s:x:%d:%d::/nonexistent:/usr/sbin/nologin" % (user, uid, uid))
            shadow.append("%s:%s:19000:0:99999:7:::" % (user, crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))))
            group.append("%s:x:%d:" % (user, uid))
            if admin:
                members.append(user)
        group.append("%s:x:61100:%s" % (ADMIN_GROUP, ",".join(members)))
        for name, lines, mode in (("passwd", passwd, 0o644), ("shadow", shadow, 0o600), ("group", group, 0o644)):
            with open("/etc/" + name) as f:
                text = f.read()
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write(text.rstrip("\n") + "\n" + "\n".join(lines) + "\n")
            os.chmod(path, mode)
        shutil.copytree("/etc/pam.d", os.path.join(self.folder, "pam.d"), symlinks=True)
        with open(os.path.join(self.folder, "pam.d", SERVICE), "w") as f:
            f.write("auth required pam_unix.so\naccount required pam_unix.so\n")

    def stop(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.made_parent:
            try:
                os.rmdir("/etc/netns")
            except OSError:
                pass


class AppSignInTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="office")])
        accounts = PrivateAccounts(cls.net.client_ns)
        cls.net.extras.append(accounts)
        cls.net.start()
        try:
            accounts.make()
            cls.app = SimApp(cls.net)
            cls.app.start(options=["auth-service=%s" % SERVICE, "admin-group=%s" % ADMIN_GROUP])
            # The Unix socket is PAPPL's own way in, as ever.
            cls.app.cli(["add", "-d", "office", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
            cls.docs = make_documents(cls.net.workdir)
        except Exception:
            cls.net.stop()
            raise

    def http(self, path, user=None, password=None):
        """(status, headers) of a GET of the web interface over TCP."""
        argv = ["curl", "-s", "-o", "/dev/null", "-D", "-", "--max-time", "30",
                "http://localhost:8631" + path]
        if user is not None:
            token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            argv[1:1] = ["-H", "Authorization: Basic " + token]
        result = self.net.client_run(argv, timeout=40)
        lines = result.stdout.splitlines()
        if not lines:
            raise SimNetError("no answer from the web interface: %s" % result.stderr)
        return int(lines[0].split()[1]), "\n".join(lines[1:])

    def test_printing_over_tcp_needs_no_sign_in(self):
        path, document_format, _ = self.docs["pwg"]
        job = self.app.submit("office", path, document_format)
        attrs = self.app.wait_job("office", job, timeout=90)
        self.assertEqual(attrs.get("job-state"), "completed", attrs)

    def test_administration_asks_members_of_the_admin_group_to_sign_in(self):
        status, headers = self.http("/config")
        self.assertEqual(status, 401)
        self.assertIn('WWW-Authenticate: Basic realm="vqip-printer-app"', headers)
        cases = [("vqadmin", "wrong-password", 401),
                 ("nobody-here", "Adm1n-secret", 401),
                 ("vqadmin", "", 401),
                 ("vqclerk", USERS["vqclerk"][0], 403),
                 ("vqadmin", USERS["vqadmin"][0], 200)]
        for user, password, expected in cases:
            with self.subTest(user=user, password=password):
                self.assertEqual(self.http("/config", user, password)[0], expected)
        # The home page and the printer's own page are for everyone.
        self.assertEqual(self.http("/")[0], 200)
        self.assertEqual(self.http("/office")[0], 200)

    def test_a_sign_in_without_an_admin_group_refuses_to_start(self):
        folder = os.path.join(self.net.workdir, "no-group")
        result = self.net.client_run([APP, "server", "-o", "auth-service=%s" % SERVICE,
                                      "-o", "server-port=%d" % (PORT + 1), "-o", "log-file=-",
                                      "-o", "state-directory=%s" % folder, "-o", "auto-add=no",
                                      "-o", "config-file=%s" % os.path.join(folder, "settings")], timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("auth-service needs admin-group", result.stderr)

    def test_passwords_never_reach_the_log(self):
        self.http("/config", "vqadmin", USERS["vqadmin"][0])
        self.http("/config", "vqadmin", "wrong-password")
        log = self.app.log_tail(1 << 22)
        self.assertIn('Signed in as "vqadmin"', log)
        for secret in (USERS["vqadmin"][0], "wrong-password"):
            self.assertNotIn(secret, log)
            self.assertNotIn(base64.b64encode(("vqadmin:" + secret).encode()).decode(), log)


if __name__ == "__main__":
    unittest.main()
