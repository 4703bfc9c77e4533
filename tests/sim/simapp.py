"""The printer application (vqip-printer-app) on the simulated network: a
server in the client namespace with private state, spool, settings and
log, its sub-commands, and ipptool against it.

PAPPL's sub-commands reach the server through /run/NAME.sock, where NAME is
the program's file name, and that folder is shared by every namespace: each
run starts the program through a link named after the run, so runs never
meet. The server keeps its printers in its own state folder, removed with it.

    app = SimApp(net, APP)          # APP: the built vqip-printer-app
    app.start(auto_add=False)
    app.cli(["add", "-d", "office", "-v", uri, "-m", "vqip_pcl"])
    app.ipptool("office", ["get-printer-attributes.test"])
    app.stop()
"""

import os
import re
import shutil
import subprocess
import time

from simproc import SimNetError, SimProcess, wait_for

APP = os.environ.get("VQIP_SIM_APP", "")
PORT = 8631
IPPTOOL_TESTS = "/usr/share/cups/ipptool"


def require_app():
    """Fails (not skips) a run without the built application."""
    if not os.access(APP, os.X_OK):
        raise SimNetError("VQIP_SIM_APP (%r) must name the built vqip-printer-app" % APP)
    if not shutil.which("ipptool"):
        raise SimNetError("ipptool (cups-ipp-utils) is missing: run scripts/setup")


class SimApp:
    def __init__(self, net, program=None, name=None):
        program = program or APP
        self.net = net
        self.name = name or "vqip-app-%s" % net.run_id
        self.dir = os.path.join(net.workdir, self.name)
        os.makedirs(self.dir, exist_ok=True)
        self.link = os.path.join(self.dir, self.name)
        if not os.path.exists(self.link):
            os.symlink(os.path.abspath(program), self.link)
        self.state = os.path.join(self.dir, "state")
        self.spool = os.path.join(self.dir, "spool")
        self.settings = os.path.join(self.dir, "settings")
        self.log_file = os.path.join(self.dir, "app.log")
        self.proc = None

    @property
    def socket(self):
        return "/run/%s.sock" % self.name

    def write_settings(self, values):
        with open(self.settings, "w") as f:
            for name, value in values.items():
                f.write("%s=%s\n" % (name, value))
        os.chmod(self.settings, 0o600)

    def start(self, auto_add=False, interval=0, options=()):
        argv = [self.link, "server",
                "-o", "server-port=%d" % PORT,
                "-o", "listen-hostname=localhost",
                "-o", "log-file=%s" % self.log_file,
                "-o", "log-level=debug",
                "-o", "state-directory=%s" % self.state,
                "-o", "spool-directory=%s" % self.spool,
                "-o", "config-file=%s" % self.settings,
                "-o", "auto-add=%s" % ("yes" if auto_add else "no"),
                "-o", "auto-add-interval=%d" % interval]
        for option in options:
            argv += ["-o", option]
        self.proc = SimProcess(self.name, self.net.client_cmd(argv), os.path.join(self.dir, "stdout.log"))
        wait_for(lambda: os.path.exists(self.socket) or not self.proc.alive(), 20, "the application's socket")
        if not self.proc.alive():
            raise SimNetError("the application ended: %s\n%s" % (self.proc.log_tail(), self.log_tail()))
        wait_for(lambda: self.cli(["printers"], check=False).returncode == 0, 20, "the application's answer")

    def stop(self):
        if self.proc and self.proc.alive():
            self.cli(["shutdown"], check=False)
            try:
                self.proc.proc.wait(20)
            except subprocess.TimeoutExpired:
                pass
            self.proc.stop()
        if os.path.exists(self.socket):
            os.unlink(self.socket)

    def cli(self, args, check=True, timeout=60):
        result = self.net.client_run([self.link] + list(args), timeout=timeout)
        if check and result.returncode != 0:
            raise SimNetError("%s %s: %s %s" % (self.name, " ".join(args), result.stdout, result.stderr))
        return result

    def printer_uri(self, printer):
        return "ipp://localhost:%d/ipp/print/%s" % (PORT, printer)

    def ipptool(self, printer, tests, files=None, timeout=120, variables=None):
        """ipptool -t with the given tests (names under /usr/share/cups/ipptool
        or paths) against a printer; the CompletedProcess."""
        argv = ["ipptool", "-t", "-T", "30"]
        if files:
            argv += ["-f", files]
        for name, value in (variables or {}).items():
            argv += ["-d", "%s=%s" % (name, value)]
        argv.append(self.printer_uri(printer))
        for test in tests:
            argv.append(test if os.path.isabs(test) else os.path.join(IPPTOOL_TESTS, test))
        return self.net.client_run(argv, timeout=timeout)

    def attributes(self, printer, names=()):
        """The printer's attributes as ipptool shows them (name -> text)."""
        argv = ["ipptool", "-tv", self.printer_uri(printer),
                os.path.join(IPPTOOL_TESTS, "get-printer-attributes.test")]
        out = self.net.client_run(argv, timeout=60).stdout
        attrs = {}
        for line in out.splitlines():
            m = re.match(r"\s+([a-z0-9-]+) \(([^)]*)\) = (.*)$", line)
            if m:
                attrs[m.group(1)] = m.group(3)
        return attrs

    def printers(self):
        out = self.cli(["printers"]).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def log_tail(self, n=4000):
        try:
            with open(self.log_file, "rb") as f:
                return f.read()[-n:].decode("utf-8", "replace")
        except OSError:
            return ""
