"""The backend under test, as CTest hands it to the simulated-network
modules, the device line it always lists first, and one run of it in the
client namespace with its standard error collected as it comes."""

import hashlib
import os
import subprocess
import threading
import time
import unittest

from simcups import cups_available, require_lp_reaches_ppds
from simproc import SimNetError, backend_command, wait_for

BACKEND = os.environ.get("VQIP_SIM_BACKEND", "")
BUILD_DIR = os.environ.get("VQIP_SIM_BUILD_DIR", "")
# The generic entry: URI, device class, make and model, info.
GENERIC = ("vqip", "network", "Unknown", "Network Printer (VQ IP)")
GENERIC_LINE = '%s %s "%s" "%s"' % (GENERIC[1], GENERIC[0], GENERIC[2], GENERIC[3])


def require_backend():
    """Fails (not skips) a module run without a built vqip-sim: a suite that
    silently tested nothing would look green."""
    if not (os.access(BACKEND, os.X_OK) and os.path.isdir(BUILD_DIR)):
        raise SimNetError("VQIP_SIM_BACKEND (%r) and VQIP_SIM_BUILD_DIR (%r) must name the "
                          "built vqip-sim and its build folder" % (BACKEND, BUILD_DIR))


def require_backend_and_scheduler():
    """For a module that prints through a private cupsd: skips it where no
    scheduler can run, fails it without a built vqip-sim or where the lp
    user cannot reach its PPD folder."""
    reason = cups_available()
    if reason:
        raise unittest.SkipTest(reason)
    require_backend()
    require_lp_reaches_ppds(BUILD_DIR, create=True)


def sha(data):
    """The SHA-256 the raw sink reports for a job's bytes."""
    return hashlib.sha256(data).hexdigest()


def feed(proc, data):
    """Writes data to the backend's standard input on a thread, then closes it;
    a backend that ends first breaks the pipe, which is fine."""
    def run():
        try:
            proc.stdin.write(data)
            proc.stdin.close()
        except OSError:
            pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


class Backend:
    """One backend process in the client namespace, its standard error read
    line by line as it comes."""

    def __init__(self, net, uri, args, env=None, stdin=subprocess.DEVNULL):
        full_env = dict(os.environ, CUPS_CACHEDIR=os.path.join(net.workdir, "cache"))
        full_env.pop("VQIP_SNMP_COMMUNITY", None)
        full_env.update(env or {})
        os.makedirs(full_env["CUPS_CACHEDIR"], exist_ok=True)
        self.proc = subprocess.Popen(net.client_cmd(backend_command(BACKEND, uri, args)),
                                     stdin=stdin, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=full_env)
        self.started = time.monotonic()
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))

    def text(self):
        with self.lock:
            return [line for _, line in self.lines]

    def when(self, line):
        """When `line` was written (seconds since the start), or None."""
        with self.lock:
            return next((t - self.started for t, l in self.lines if l == line), None)

    def wait_line(self, line, timeout):
        wait_for(lambda: line in self.text() or self.proc.poll() is not None, timeout,
                 "the backend to write %r" % line)
        if line not in self.text():
            raise AssertionError("the backend ended without %r: %s" % (line, self.text()))

    def finish(self, timeout=60):
        """The exit status; the backend's run time is then in `took`."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the backend still ran after %.0f s: %s" % (timeout, self.text()))
        self.reader.join(5)
        self.took = time.monotonic() - self.started
        return self.proc.returncode
