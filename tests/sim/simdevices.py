"""The device lines discovery lists, as the modules that check them read
them, and one discovery run in the client namespace."""

import os
import re
import subprocess
import threading
import time
import urllib.parse

from simbackend import BACKEND

QUOTED = r'"((?:[^"\\\x00-\x1f]|\\["\\])*)"'
# device class, URI, make-and-model, info, device ID, location; quoted fields
# escape " and \ with \.
DEVICE_LINE = re.compile(r"network (\S+) %s %s %s %s" % (QUOTED, QUOTED, QUOTED, QUOTED))
URI = re.compile(r"vqip://([^/:?#]+)/([^/?#]*)/([^/?#]*)")
# The scheduler's device reader takes lines below this many bytes.
CUPS_LINE_LIMIT = 2048


def unquote_field(text):
    return re.sub(r'\\(["\\])', r"\1", text)


def shown(text):
    """A field as the scheduler reads it back: control characters are spaces."""
    return re.sub(r"[\x00-\x1f\x7f]", " ", text)


def parse_device_line(line):
    m = DEVICE_LINE.fullmatch(line)
    if not m:
        raise AssertionError("not a well-formed device line: %r" % line)
    uri, make_and_model, info, device_id, location = m.groups()
    u = URI.fullmatch(uri)
    if not u:
        raise AssertionError("not a vqip device URI: %r" % uri)
    address, model, params = (urllib.parse.unquote(x, errors="strict") for x in u.groups())
    return {"uri": uri, "address": address, "model": model, "params": params,
            "make_and_model": unquote_field(make_and_model), "info": unquote_field(info),
            "device_id": unquote_field(device_id), "location": unquote_field(location)}


def expected_entry(printer):
    return {"address": printer.ip, "model": printer.setup.model, "params": printer.params,
            "make_and_model": printer.cleaned_model, "info": shown(printer.sysname),
            "device_id": printer.setup.identification(), "location": printer.location}


def cache_dir(net):
    path = os.path.join(net.workdir, "backend-cache")
    os.makedirs(path, exist_ok=True)
    return path


def discovery_env(net):
    env = dict(os.environ, CUPS_CACHEDIR=cache_dir(net))
    for name in ("DEVICE_URI", "CONTENT_TYPE", "PRINTER"):
        env.pop(name, None)
    return env


def run_discovery(net):
    """The backend run with no arguments: (CompletedProcess, start, end)."""
    started = time.time()
    r = net.client_run([BACKEND], timeout=60, env=discovery_env(net))
    return r, started, time.time()


class WatchedDiscovery:
    """The backend run with no arguments in the client namespace, its
    threads, open descriptors and peak resident size (KiB) read from /proc
    every 20 ms."""

    def __init__(self, net, backend=None, env=None):
        self.threads = self.descriptors = self.peak_rss_kib = 0
        started = time.time()
        proc = net.client_popen([backend or BACKEND], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env or discovery_env(net))
        # `ip netns exec` executes the backend in its own process.
        sampler = threading.Thread(target=self._sample, args=(proc,))
        sampler.start()
        out, err = proc.communicate(timeout=60)
        self.elapsed = time.time() - started
        sampler.join()
        self.returncode, self.stdout, self.stderr = proc.returncode, out.decode(), err.decode()

    def _sample(self, proc):
        base = "/proc/%d" % proc.pid
        while proc.poll() is None:
            self._sample_once(base)
            # Also before the exec and after a failed read: a sampler that
            # spun would take a core from the run it measures.
            time.sleep(0.02)

    def _sample_once(self, base):
        """One reading of /proc, kept once the process is the backend."""
        try:
            with open(base + "/status") as f:
                status = dict(l.split(":", 1) for l in f if ":" in l)
            threads = int(status["Threads"])
            peak = int(status["VmHWM"].split()[0])
            descriptors = len(os.listdir(base + "/fd"))
            with open(base + "/comm") as f:
                if not f.read().startswith("vqip"):
                    return
        except (OSError, KeyError, ValueError):
            return
        self.peak_rss_kib = max(self.peak_rss_kib, peak)
        self.threads = max(self.threads, threads)
        self.descriptors = max(self.descriptors, descriptors)

    def addresses(self):
        """The addresses of the printers listed, sorted."""
        return sorted(parse_device_line(line)["address"]
                      for line in self.stdout.splitlines() if line.startswith("network vqip://"))
