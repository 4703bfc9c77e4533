#!/usr/bin/env python3
"""Side-by-side benchmarks of the vqip backend on the simulated printer network.

One run measures, under the same conditions and interleaved round by round:

  * print: the same job file sent to the same printer's raw port by a plain
    read/send copy, by sendfile, by CUPS's own socket backend and by vqip
    (vqip-sim), each run as the scheduler runs a backend: the job as a file
    argument, as standard input that is the file, and as standard input that
    is a pipe a `cat` fills (as a filter feeds a backend; there splice from
    the same pipe is the reference); wall time to the
    last byte received, CPU time (user + system) and peak resident size from
    wait4, and the peak again for a small job, to show whether memory grows
    with the job. Every job is checked at the sink: same byte count and same
    XXH64 digest as the file, so no byte was lost or duplicated;
  * discovery: vqip-sim without arguments in the client namespace, for 1, 50
    and 200 simulated printers whose agents answer 0 or 20 ms late, among 0,
    10 or 50 hosts that answer discovery and never SNMP: time until it exits,
    printers listed (all must be), peak resident size and threads; the 50
    printers also speaking SNMPv3 (authPriv), in a row of their own beside
    each SNMPv1 cell;
  * scheduler: the same job through a private cupsd, once to a vqip queue and
    once to a socket-backend queue, interleaved: cupsd's own CPU time (from
    /proc, without its children) and the printer-state-message updates the
    backend's lines caused;
  * the model cache update ratio and the hold-back connection ratio (the two
    benchmark programs of the tree).

Needs root (network namespaces). Everything that reaches a network runs in
the namespaces of tests/sim/simnet.py. Started by scripts/bench, which builds
the programs first; see `scripts/bench --help`.
"""

import argparse
import hashlib
import json
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from simdevices import WatchedDiscovery  # noqa: E402
from simnet import SUPPORTED_MODELS, FloodSetup, PrinterSetup, SimNet, V3User  # noqa: E402
from simcups import CupsServer  # noqa: E402

MIB = 1 << 20
PRINT_PORT = "9100"
# How a job reaches the backend: (label, vqip's sender, the socket backend's,
# the raw copy it is held against).
PRINT_MODES = (("job file", "vqip", "socket", "sendfile"),
               ("standard input, the file", "vqip-stdin", "socket-stdin", "sendfile"),
               ("standard input, a pipe from cat", "vqip-pipe", "socket-pipe", "splice"))


class BenchError(RuntimeError):
    pass


def log(text):
    sys.stderr.write("bench: %s\n" % text)
    sys.stderr.flush()


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def size_text(n):
    return "%d GiB" % (n >> 30) if n % (1 << 30) == 0 else "%d MiB" % (n // MIB)


class Tools:
    """Paths of the programs the benchmark runs."""

    def __init__(self, args):
        self.build_dir = os.path.abspath(args.build_dir)
        self.peer = os.path.join(self.build_dir, "bench_print_peer")
        self.run = os.path.join(self.build_dir, "bench_run")
        self.vqip = os.path.join(self.build_dir, "vqip-sim")
        self.cache_bench = os.path.join(self.build_dir, "bench_model_cache_update")
        self.taverin_bench = os.path.join(self.build_dir, "bench_taverin_throughput")
        self.socket = args.socket_backend
        for path in (self.peer, self.run, self.vqip, self.socket):
            if not os.access(path, os.X_OK):
                raise BenchError("%s is missing or not executable" % path)


class FastSink:
    """The benchmark's raw port in one printer's namespace: one JSON line per
    finished connection, collected by a reader thread."""

    def __init__(self, net, printer, tools):
        self.proc = subprocess.Popen(
            net.exec_prefix(printer.ns) + [tools.peer, "sink", printer.ip, PRINT_PORT],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        first = self.proc.stdout.readline()
        if '"listening"' not in first:
            self.stop()
            raise BenchError("the benchmark sink did not start: %r" % first)
        self.results = queue.Queue()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            self.results.put(json.loads(line))

    def next_connection(self, timeout=120):
        try:
            return self.results.get(timeout=timeout)
        except queue.Empty:
            raise BenchError("no finished connection at the sink within %ds" % timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class Launcher:
    """Runs programs in the client namespace through bench_run."""

    def __init__(self, net, tools, workdir):
        self.net = net
        self.tools = tools
        self.workdir = workdir
        self.cache_dir = os.path.join(workdir, "cups-cache")
        self.server_root = os.path.join(workdir, "cups-etc")
        self.tmp = os.path.join(workdir, "tmp")
        for d in (self.cache_dir, self.server_root, self.tmp):
            os.makedirs(d, exist_ok=True)
        self.count = 0

    def env(self, extra=()):
        # What the scheduler gives every backend, with private folders so that
        # nothing of this machine's CUPS set-up plays a part.
        env = {"PATH": "/usr/bin:/bin", "LANG": "C", "TMPDIR": self.tmp,
               "CUPS_CACHEDIR": self.cache_dir, "CUPS_SERVERROOT": self.server_root,
               "CUPS_DATADIR": "/usr/share/cups", "CUPS_SERVERBIN": "/usr/lib/cups",
               "PRINTER": "bench", "CONTENT_TYPE": "application/octet-stream",
               "FINAL_CONTENT_TYPE": "application/vnd.cups-raw"}
        env.update(extra)
        return env

    def run(self, program, argv0, args, env, timeout=600, stdin=None):
        """Returns bench_run's measurement plus the paths of the output files."""
        self.count += 1
        out = os.path.join(self.workdir, "run-%03d.out" % self.count)
        err = os.path.join(self.workdir, "run-%03d.err" % self.count)
        argv = [self.tools.run, "--argv0", argv0, "--timeout", str(timeout),
                "--stdout", out, "--stderr", err]
        if isinstance(stdin, tuple):   # ("pipe", path): a cat feeds a pipe
            argv += ["--stdin-pipe", stdin[1]]
        elif stdin:
            argv += ["--stdin", stdin]
        for name, value in sorted(env.items()):
            argv += ["--env", "%s=%s" % (name, value)]
        r = subprocess.run(self.net.client_cmd(argv + ["--", program] + list(args)),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=timeout + 60)
        if r.returncode != 0:
            raise BenchError("bench_run failed (%d): %s" % (r.returncode, r.stderr.strip()))
        result = json.loads(r.stdout)
        result["stdout_path"], result["stderr_path"] = out, err
        return result


def tail(path, n=600):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - n))
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


# ---------------------------------------------------------------- print

class Sender:
    """One way of sending a job file to the printer."""

    def __init__(self, key, label, command, check_messages=None):
        self.key = key
        self.label = label
        # (file) -> (program, argv0, args, extra env[, stdin]); stdin is a
        # path, or ("pipe", path) for a pipe that a cat of the path fills
        self.command = command
        self.check_messages = check_messages


def senders(tools, printer, extra_vqip=()):
    socket_uri = "socket://%s:%s" % (printer.ip, PRINT_PORT)

    def backend_args(path):
        return ["1", "bench", "bench-job", "1", "", path]

    reached = ["STATE: +connecting-to-device", "STATE: -connecting-to-device"]

    def vqip_messages(path, size, err):
        # With a file the backend reports the running count at most every
        # 250 ms, and the final count at the end.
        with open(err, errors="replace") as f:
            lines = f.read().splitlines()
        want = "INFO: Sending print file, %d bytes..." % size
        if lines[:3] != reached + ["PAGE: 1 1"] or lines[-1] != want:
            raise BenchError("vqip messages: first %r, last %r, want %r" %
                             (lines[:3], lines[-1:], want))

    def final_count(path, size, err):
        # Another build (an older one, say) may write other lines before;
        # the final count is common to all.
        with open(err, errors="replace") as f:
            lines = f.read().splitlines()
        want = "INFO: Sending print file, %d bytes..." % size
        if not lines or lines[-1] != want:
            raise BenchError("messages: last %r, want %r" % (lines[-1:], want))

    def quiet(path, size, err):
        # A job on standard input is sent without progress lines.
        with open(err, errors="replace") as f:
            lines = f.read().splitlines()
        if lines != reached:
            raise BenchError("vqip wrote messages for a job on standard input: %r" % tail(err))

    return [
        Sender("copy", "raw copy (read/send 8 KiB)",
               lambda path: (tools.peer, "bench_print_peer",
                             ["copy", path, printer.ip, PRINT_PORT], {})),
        Sender("copy64", "raw copy (read/send 64 KiB)",
               lambda path: (tools.peer, "bench_print_peer",
                             ["copy", path, printer.ip, PRINT_PORT, "--block", "65536"], {})),
        Sender("sendfile", "raw copy (sendfile)",
               lambda path: (tools.peer, "bench_print_peer",
                             ["copy", path, printer.ip, PRINT_PORT, "--sendfile"], {})),
        Sender("socket", "CUPS socket backend",
               lambda path: (tools.socket, socket_uri, backend_args(path),
                             {"DEVICE_URI": socket_uri})),
        Sender("vqip", "vqip",
               lambda path: (tools.vqip, printer.uri, backend_args(path),
                             {"DEVICE_URI": printer.uri}),
               vqip_messages),
        # A job that comes through filters reaches the backend on standard input.
        Sender("socket-stdin", "CUPS socket, standard input",
               lambda path: (tools.socket, socket_uri, backend_args(path)[:5],
                             {"DEVICE_URI": socket_uri}, path)),
        Sender("vqip-stdin", "vqip, standard input",
               lambda path: (tools.vqip, printer.uri, backend_args(path)[:5],
                             {"DEVICE_URI": printer.uri}, path),
               quiet),
        # What a filter hands on: a pipe, here filled by a cat of the file.
        Sender("splice", "raw copy (splice from a pipe)",
               lambda path: (tools.peer, "bench_print_peer",
                             ["copy", "-", printer.ip, PRINT_PORT, "--splice"], {}, ("pipe", path))),
        Sender("socket-pipe", "CUPS socket, pipe",
               lambda path: (tools.socket, socket_uri, backend_args(path)[:5],
                             {"DEVICE_URI": socket_uri}, ("pipe", path))),
        Sender("vqip-pipe", "vqip, pipe",
               lambda path: (tools.vqip, printer.uri, backend_args(path)[:5],
                             {"DEVICE_URI": printer.uri}, ("pipe", path)),
               quiet),
    ] + [Sender("vqip:" + label, label[:28],
                lambda path, program=program: (program, printer.uri, backend_args(path),
                                               {"DEVICE_URI": printer.uri}),
                final_count)
         for label, program in extra_vqip]


def make_job_file(tools, path, size):
    r = subprocess.run([tools.peer, "fill", path, str(size)], stdout=subprocess.PIPE,
                       text=True, check=True)
    return json.loads(r.stdout)


def send_once(launcher, sink, sender, job):
    program, argv0, args, extra, *stdin = sender.command(job["path"])
    res = launcher.run(program, argv0, args, launcher.env(extra), stdin=stdin[0] if stdin else None)
    if res["status"] != 0:
        raise BenchError("%s ended with status %d: %s" % (sender.label, res["status"],
                                                         tail(res["stderr_path"])))
    conn = sink.next_connection()
    if conn["bytes"] != job["bytes"] or conn["hash"] != job["hash"] or conn["ended"] != "eof":
        raise BenchError("%s: the sink received %d bytes with digest %s (%s); the job is %d "
                         "bytes with digest %s" % (sender.label, conn["bytes"], conn["hash"],
                                                   conn["ended"], job["bytes"], job["hash"]))
    if sender.check_messages:
        sender.check_messages(job["path"], job["bytes"], res["stderr_path"])
    # A sender may close before its last bytes arrive: the job ends at the
    # sink's end of stream or at the sender's exit, whichever is later.
    res["elapsed"] = max(res["end"], conn["finished"]) - res["start"]
    res["sink_cpu"] = conn["cpu"]
    for key in ("stdout_path", "stderr_path"):
        os.unlink(res[key])
    return res


def summarize(runs):
    return {"elapsed": statistics.median(r["elapsed"] for r in runs),
            "user": statistics.median(r["user"] for r in runs),
            "sys": statistics.median(r["sys"] for r in runs),
            "cpu": statistics.median(r["user"] + r["sys"] for r in runs),
            "maxrss": max(r["maxrss_kib"] for r in runs),
            "sink_busy": statistics.median(r["sink_cpu"] / r["elapsed"] for r in runs),
            "switches": statistics.median(r["voluntary_switches"] + r["involuntary_switches"]
                                          for r in runs),
            "best": min(r["elapsed"] for r in runs), "n": len(runs)}


def check_sim_sink(launcher, tools, printer, job):
    """How fast the simulated network's own raw port (raw_sink.py) takes the
    fastest sender (sendfile), against the benchmark sink: why the benchmark
    brings its own."""
    start = time.time()
    res = launcher.run(tools.peer, "bench_print_peer",
                       ["copy", job["path"], printer.ip, PRINT_PORT, "--sendfile"], launcher.env())
    if res["status"] != 0:
        raise BenchError("copy to raw_sink.py failed: %s" % tail(res["stderr_path"]))
    done = printer.wait_sink_jobs(1, timeout=600)[-1]
    digest = hashlib.sha256()
    with open(job["path"], "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    if done["bytes"] != job["bytes"] or done["sha256"] != digest.hexdigest():
        raise BenchError("raw_sink.py received %d bytes, digest mismatch" % done["bytes"])
    return done["bytes"] / MIB / (done["finished"] - min(done["started"], start))


def print_benchmark(tools, args, report):
    log("print: bringing up the simulated network")
    setups = [PrinterSetup(model=SUPPORTED_MODELS[0], sink="refuse"),
             PrinterSetup(model=SUPPORTED_MODELS[1])]
    with SimNet(setups) as net:
        printer, sim_printer = net.printers
        launcher = Launcher(net, tools, os.path.join(net.workdir, "bench"))
        sink = FastSink(net, printer, tools)
        try:
            jobs = {}
            for key, size in (("big", args.size), ("small", args.small_size)):
                path = os.path.join(launcher.workdir, "job-%s.bin" % key)
                log("print: writing the %s job file" % size_text(size))
                jobs[key] = dict(make_job_file(tools, path, size), path=path)
            all_senders = senders(tools, printer, args.extra_vqip)
            backends = [s for s in all_senders if s.key.startswith(("socket", "vqip"))]

            log("print: warm-up")
            for sender in all_senders:
                send_once(launcher, sink, sender, jobs["small"])

            runs = {(s.key, k): [] for s in all_senders for k in jobs}
            for rnd in range(args.rounds):
                shift = rnd % len(all_senders)
                order = all_senders[shift:] + all_senders[:shift]
                log("print: round %d of %d (%s)" % (rnd + 1, args.rounds,
                                                     ", ".join(s.key for s in order)))
                for sender in order:
                    runs[(sender.key, "big")].append(send_once(launcher, sink, sender, jobs["big"]))
                for sender in order:
                    if sender in backends:
                        runs[(sender.key, "small")].append(
                            send_once(launcher, sink, sender, jobs["small"]))
            floor = launcher.run("/bin/true", "true", [], launcher.env())["maxrss_kib"]

            sim_rate = None
            if args.check_sim_sink:
                log("print: the simulated network's own raw port, for comparison")
                path = os.path.join(launcher.workdir, "job-check.bin")
                job = dict(make_job_file(tools, path, args.check_size), path=path)
                sim_rate = check_sim_sink(launcher, tools, sim_printer, job)
                os.unlink(path)
        finally:
            sink.stop()

    big = {s.key: summarize(runs[(s.key, "big")]) for s in all_senders}
    small = {s.key: summarize(runs[(s.key, "small")]) for s in backends}
    report["print"] = {"big": big, "small": small, "floor": floor, "sim_rate": sim_rate}

    size = args.size
    print("PRINT: one %s job to the same simulated printer, median of %d rounds, interleaved"
          % (size_text(size), args.rounds))
    print("  every job checked at the sink: byte count and XXH64 digest equal to the file's")
    print("  %-28s %7s %7s %8s %7s %7s %7s %10s %7s %5s" % (
        "sender", "wall s", "best s", "MiB/s", "user s", "sys s", "cpu s", "max RSS", "ctx sw",
        "sink"))
    for s in all_senders:
        b = big[s.key]
        print("  %-28s %7.3f %7.3f %8.1f %7.3f %7.3f %7.3f %6d KiB %7d %4.0f%%" % (
            s.label, b["elapsed"], b["best"], size / MIB / b["elapsed"], b["user"], b["sys"],
            b["cpu"], b["maxrss"], b["switches"], 100 * b["sink_busy"]))
    print("  (wall: median to the last byte at the sink; best: fastest round; MiB/s from the")
    print("   median; ctx sw: context switches of the sender; sink: the share of the job's wall")
    print("   time the sink spent on the CPU, far below 100% means it waited for data and did")
    print("   not hold the sender back)")
    cp, sf = big["copy"], big["sendfile"]
    print("  ratios (higher is better for vqip):")
    for mode, vk, sk, rk in PRINT_MODES:
        v, so, ref = big[vk], big[sk], big[rk]
        ref_label = "raw copy (%s)" % rk
        print("    %s (median, in brackets best round against best round):" % mode)
        others = [("socket backend", so), ("raw copy (8 KiB)", cp), ("raw copy (64 KiB)", big["copy64"]),
                  ("raw copy (sendfile)", sf)]
        if rk != "sendfile":
            others.append((ref_label, ref))
        for what, other in others:
            print("      throughput vqip / %-20s %6.3f  (%.3f)" % (
                what, other["elapsed"] / v["elapsed"], other["best"] / v["best"]))
        for what, other in (("socket backend", so), ("raw copy (8 KiB)", cp)):
            print("      %-38s %6.3f" % ("cpu time %s / vqip" % what, other["cpu"] / v["cpu"]))
        print("      %-38s %6.3f" % ("cpu time vqip / %s" % ref_label, v["cpu"] / max(ref["cpu"], 1e-9)))
    v, so = big["vqip"], big["socket"]
    for s in all_senders:
        if s.key.startswith("vqip:"):
            b = big[s.key]
            print("    throughput %s / vqip  %6.3f   / socket backend %6.3f" % (
                s.label, v["elapsed"] / b["elapsed"], so["elapsed"] / b["elapsed"]))
    print("  peak resident size by job size (launcher floor %d KiB, /bin/true):" % floor)
    for s in backends:
        print("    %-26s %s: %6d KiB   %s: %6d KiB   growth %+d KiB" % (
            s.label, size_text(args.small_size), small[s.key]["maxrss"], size_text(size),
            big[s.key]["maxrss"], big[s.key]["maxrss"] - small[s.key]["maxrss"]))
    if sim_rate is not None:
        print("  the simulated network's raw_sink.py takes sendfile at %.1f MiB/s (%s job); "
              "the benchmark sink above takes it at %.1f MiB/s"
              % (sim_rate, size_text(args.check_size), size / MIB / sf["elapsed"]))
    print(flush=True)


# ------------------------------------------------------------ scheduler

def cupsd_cpu_seconds(pid):
    """cupsd's own user and system time (not its children's: the backends)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def state_message_updates(cups, job_id):
    """How often the job's lines changed the printer's state message, from the
    scheduler's debug log."""
    mark = "[Job %d] Set job-printer-state-message to " % job_id
    return sum(1 for line in cups.error_log().splitlines() if mark in line)


def scheduler_benchmark(tools, args, report):
    log("scheduler: bringing up the simulated network and a private cupsd")
    with SimNet([PrinterSetup(model=SUPPORTED_MODELS[0], sink="refuse")],
                build_dir=tools.build_dir) as net:
        printer = net.printers[0]
        sink = FastSink(net, printer, tools)
        try:
            cups = CupsServer(net, tools.vqip, other_backends={"socket": tools.socket}).start()
            queues = [("vqip", "via-vqip", printer.uri),
                      ("socket", "via-socket", "socket://%s:%s/?snmp=false" % (printer.ip, PRINT_PORT))]
            for _, queue_name, uri in queues:
                cups.add_queue(queue_name, uri)
            path = os.path.join(net.workdir, "scheduler-job.bin")
            log("scheduler: writing the %s job file" % size_text(args.scheduler_size))
            job = make_job_file(tools, path, args.scheduler_size)
            os.chmod(path, 0o644)
            runs = {key: [] for key, _, _ in queues}
            for rnd in range(args.rounds + 1):
                order = queues if rnd % 2 == 0 else queues[::-1]
                log("scheduler: round %d of %d%s" % (rnd, args.rounds, " (warm-up)" if rnd == 0 else ""))
                for key, queue_name, _ in order:
                    before = cupsd_cpu_seconds(cups.process.pid)
                    started = time.monotonic()
                    job_id = cups.print_file(queue_name, path)
                    done = cups.wait_job_done(job_id, timeout=900)
                    conn = sink.next_connection()
                    if done["state"] != "completed" or conn["bytes"] != job["bytes"] or \
                            conn["hash"] != job["hash"]:
                        raise BenchError("scheduler: the %s job ended %s, %d bytes at the sink" %
                                         (key, done, conn["bytes"]))
                    # The scheduler notices the end a little after the sink: its CPU is read then.
                    row = {"cpu": cupsd_cpu_seconds(cups.process.pid) - before,
                           "wall": time.monotonic() - started,
                           "updates": state_message_updates(cups, job_id)}
                    if rnd > 0:
                        runs[key].append(row)
        finally:
            sink.stop()

    med = {key: {what: statistics.median(r[what] for r in rows) for what in ("cpu", "wall", "updates")}
           for key, rows in runs.items()}
    report["scheduler"] = med
    print("SCHEDULER: one %s job file through a private cupsd (LogLevel debug) to the same "
          "simulated printer," % size_text(args.scheduler_size))
    print("  by a vqip queue and a socket-backend queue, median of %d interleaved rounds" % args.rounds)
    print("  %-22s %10s %14s %18s" % ("queue", "job wall s", "cupsd cpu s", "state-message updates"))
    for key, label in (("vqip", "vqip"), ("socket", "CUPS socket backend")):
        m = med[key]
        print("  %-22s %10.3f %14.3f %18d" % (label, m["wall"], m["cpu"], m["updates"]))
    print("  cupsd cpu with vqip / with the socket backend: %.3f" % (
        med["vqip"]["cpu"] / max(med["socket"]["cpu"], 1e-9)))
    print(flush=True)


# ------------------------------------------------------------ discovery

# Printers beyond this many go on the second subnet: the first keeps .100 up
# for the silent hosts.
PRINTERS_ON_FIRST_SUBNET = 90
# The silent-host counts a cell can switch on: none, one flooder, the other, both.
SILENT_HOST_COUNTS = (0, 10, 40, 50)
# Every agent also has this SNMPv3 user (authPriv); the 50-printer network is
# measured once more speaking SNMPv3, beside its SNMPv1 cells.
BENCH_V3_USER = V3User(name="vqbench", auth_passphrase="bench-auth-passphrase",
                       priv_passphrase="bench-priv-passphrase")
V3_PRINTER_COUNT = 50


def discovery_benchmark(tools, args, report):
    """One simulated network per printer count, every agent behind a relay
    whose delay is set per cell, and 10 + 40 hosts that answer discovery and
    never SNMP, switched on by the cell. Each cell is one run of vqip-sim
    without arguments, watched through /proc."""
    report["discovery"] = []
    print("DISCOVERY: vqip-sim without arguments in the client namespace, until it exits")
    print("  %-9s %-9s %-13s %8s %8s %10s %8s" % ("printers", "delay ms", "silent hosts",
                                                 "wall s", "listed", "peak RSS", "threads"))
    for count in args.printers:
        log("discovery: bringing up %d simulated printers" % count)
        setups = [PrinterSetup(model=SUPPORTED_MODELS[i % len(SUPPORTED_MODELS)], sink="refuse",
                               snmp_delay_ms=0, subnet=0 if i < PRINTERS_ON_FIRST_SUBNET else 1,
                               v3_users=[BENCH_V3_USER] if count == V3_PRINTER_COUNT else [])
                  for i in range(count)]
        # The flood answers for its whole life, not for the 60 s of its default.
        silent = [FloodSetup(addresses=n, silent_snmp=n, duration=3600) for n in (10, 40)]
        with SimNet(setups, flooders=silent, build_dir=tools.build_dir, start_timeout=600) as net:
            for flooder in net.flooders:
                flooder.stop_services()
            env = Launcher(net, tools, os.path.join(net.workdir, "bench")).env()
            expected = sorted(p.ip for p in net.printers)
            WatchedDiscovery(net, tools.vqip, env)  # fills the model cache
            for hosts in args.silent_hosts:
                on = {0: [], 10: net.flooders[:1], 40: net.flooders[1:], 50: net.flooders}[hosts]
                for flooder in net.flooders:
                    flooder.stop_services()
                    if flooder in on:
                        flooder.start_services()
                time.sleep(1.0)  # the flooders' sockets
                for delay in args.delays:
                    for p in net.printers:
                        p.set_snmp_delay(delay)
                    run = WatchedDiscovery(net, tools.vqip, env)
                    if run.returncode != 0:
                        raise BenchError("discovery ended with status %d: %s"
                                         % (run.returncode, run.stderr[-500:]))
                    listed = run.addresses()
                    row = {"printers": count, "delay_ms": delay, "silent": hosts,
                           "wall": run.elapsed, "listed": len(set(listed) & set(expected)),
                           "all_listed": listed == expected, "peak_rss_kib": run.peak_rss_kib,
                           "threads": run.threads}
                    report["discovery"].append(row)
                    print("  %-9d %-9d %-13d %8.3f %4d/%-3d %6d KiB %8d" % (
                        count, delay, hosts, run.elapsed, row["listed"], count,
                        run.peak_rss_kib, run.threads), flush=True)
                    if count == V3_PRINTER_COUNT:
                        run = WatchedDiscovery(net, tools.vqip, dict(env, **BENCH_V3_USER.backend_env()))
                        if run.returncode != 0:
                            raise BenchError("SNMPv3 discovery ended with status %d: %s"
                                             % (run.returncode, run.stderr[-500:]))
                        listed = run.addresses()
                        row = dict(row, snmp="v3", wall=run.elapsed,
                                   listed=len(set(listed) & set(expected)), all_listed=listed == expected,
                                   peak_rss_kib=run.peak_rss_kib, threads=run.threads)
                        report["discovery"].append(row)
                        print("  %-9s %-9d %-13d %8.3f %4d/%-3d %6d KiB %8d" % (
                            "%d v3" % count, delay, hosts, run.elapsed, row["listed"], count,
                            run.peak_rss_kib, run.threads), flush=True)
    print(flush=True)


# ---------------------------------------------------------- tree benches

def tree_benchmark(path, title, ratio_pattern, report, key):
    print(title)
    if not os.access(path, os.X_OK):
        print("  not built: %s" % path)
        return
    r = subprocess.run([path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=900)
    for line in r.stdout.splitlines():
        print("  " + line)
    m = re.search(ratio_pattern, r.stdout)
    if r.returncode != 0 or not m:
        raise BenchError("%s failed (%d)" % (path, r.returncode))
    report[key] = float(m.group(1))
    print(flush=True)


# ---------------------------------------------------------------- goals

def goals(args, report):
    rows = []
    if "print" in report:
        big, small = report["print"]["big"], report["print"]["small"]
        for (mode, vk, sk, rk), short in zip(PRINT_MODES, ("file", "stdin", "pipe")):
            mode = short
            ratio = big[sk]["elapsed"] / big[vk]["elapsed"]
            rows.append(("vqip at least as fast as socket (%s)" % mode, "%.3f x" % ratio, ratio >= 1.0))
            ratio = big["copy"]["elapsed"] / big[vk]["elapsed"]
            rows.append(("vqip within 10%% of raw copy 8 KiB (%s)" % mode, "%.3f x" % ratio,
                         ratio >= 0.9))
            rows.append(("vqip at least 0.95 of raw copy 8 KiB (%s)" % mode, "%.3f x" % ratio,
                         ratio >= 0.95))
            ratio = big[rk]["elapsed"] / big[vk]["elapsed"]
            rows.append(("vqip at least 0.9 of %s's throughput (%s)" % (rk, mode), "%.3f x" % ratio,
                         ratio >= 0.9))
            ratio = big[vk]["cpu"] / max(big[rk]["cpu"], 1e-9)
            rows.append(("vqip cpu at most 1.2 x %s's (%s)" % (rk, mode), "%.3f x" % ratio,
                         ratio <= 1.2))
        v = big["vqip"]
        growth = v["maxrss"] - small["vqip"]["maxrss"]
        rows.append(("vqip memory flat in job size",
                     "%+d KiB from %s to %s" % (growth, size_text(args.small_size),
                                                size_text(args.size)),
                     growth <= max(512, small["vqip"]["maxrss"] // 10)))
    if "scheduler" in report:
        s = report["scheduler"]
        ratio = s["vqip"]["cpu"] / max(s["socket"]["cpu"], 1e-9)
        rows.append(("cupsd cpu with vqip at most 1.1 x socket", "%.3f x" % ratio, ratio <= 1.1))
    if report.get("discovery"):
        cells = report["discovery"]
        worst = max(r["wall"] for r in cells)
        rows.append(("every discovery cell within 6 s", "%.3f s at worst" % worst, worst <= 6.0))
        short = [r for r in cells if not r["all_listed"]]
        rows.append(("every printer listed in every cell", "%d cells short" % len(short),
                     not short))
    print("GOALS")
    for what, value, met in rows:
        print("  %-46s %-28s %s" % (what, value, "met" if met else "MISSED"))
    return all(met for _, _, met in rows)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--socket-backend", required=True)
    ap.add_argument("--size", type=int, default=1 << 30, help="bytes of the big job")
    ap.add_argument("--small-size", type=int, default=16 * MIB, help="bytes of the small job")
    ap.add_argument("--rounds", type=int, default=5)
    numbers = lambda s: [int(x) for x in s.split(",")]  # noqa: E731
    ap.add_argument("--printers", type=numbers, default=[1, 50, 200],
                    help="printer counts for discovery, e.g. 1,50,200")
    ap.add_argument("--delays", type=numbers, default=[0, 20],
                    help="SNMP round-trip delays (ms) for discovery, e.g. 0,20")
    ap.add_argument("--silent-hosts", type=numbers, default=[0, 10, 50],
                    help="hosts without SNMP for discovery: any of 0,10,40,50")
    ap.add_argument("--check-size", type=int, default=256 * MIB,
                    help="bytes sent to the simulated network's own raw port for comparison")
    ap.add_argument("--no-sim-sink-check", dest="check_sim_sink", action="store_false")
    ap.add_argument("--scheduler-size", type=int, default=256 * MIB,
                    help="bytes of the job sent through the private cupsd")
    ap.add_argument("--only", choices=["print", "scheduler", "discovery", "cache"], action="append")
    ap.add_argument("--extra-vqip", metavar="LABEL=PATH", action="append", default=[],
                    type=lambda s: tuple(s.split("=", 1)),
                    help="another vqip-sim build measured beside the first (e.g. a candidate fix)")
    args = ap.parse_args(argv)
    # Checked now, not minutes later once the network is up.
    unknown = [n for n in args.silent_hosts if n not in SILENT_HOST_COUNTS]
    if unknown:
        ap.error("--silent-hosts takes %s, not %s" % (",".join(map(str, SILENT_HOST_COUNTS)),
                                                     ",".join(map(str, unknown))))
    if os.geteuid() != 0:
        sys.stderr.write("bench: needs root, for the simulated network's namespaces\n")
        return 77
    only = set(args.only or ["print", "scheduler", "discovery", "cache"])
    tools = Tools(args)

    print("vqip benchmarks, %s" % time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime()))
    print("machine: %d cores (nproc), %s, kernel %s; load average at start %s"
          % (os.cpu_count(), cpu_model(), os.uname().release, load_average()))
    print("backend: %s; socket backend: %s" % (tools.vqip, tools.socket))
    print(flush=True)

    report = {}
    ok = True
    try:
        if "print" in only:
            print_benchmark(tools, args, report)
        if "scheduler" in only:
            scheduler_benchmark(tools, args, report)
        if "discovery" in only:
            discovery_benchmark(tools, args, report)
        if "cache" in only:
            tree_benchmark(tools.cache_bench, "MODEL CACHE: update over unchanged PPD files",
                           r"ratio first/unchanged:\s+([0-9.]+)", report, "cache")
            tree_benchmark(tools.taverin_bench,
                           "HOLD-BACK CONNECTION: TaverinConnection against a plain send loop "
                           "(loopback)", r"ratio \(Taverin / plain\)\s+([0-9.]+)", report,
                           "taverin")
    except BenchError as e:
        print("FAILED: %s" % e, flush=True)
        ok = False
    print("load average at end %s" % load_average())
    print()
    return 0 if goals(args, report) and ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
