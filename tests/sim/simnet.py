#!/usr/bin/env python3
"""A simulated network of VQ printers in private Linux network namespaces.

Everything lives in namespaces made for one run: a bridge namespace holding one
bridge per subnet, a client namespace (where the backend and cupsd run) with
one interface per subnet, and one namespace per printer. Nothing is attached
to the machine's own interfaces and nothing leaves the namespaces. Every name
(namespaces, links, the work directory) carries a random run id, so two runs
never collide, and teardown (on exit, on SIGTERM/SIGINT/SIGHUP, after a
failure) removes all of it again: processes, namespaces, files.

Each printer is made of real parts:
  * Debian's snmpd with a private configuration (community, sysName, the
    device identification variable, and the real IP-MIB / IF-MIB data of the
    printer's interface, so its MAC is the interface's real MAC);
  * slp_responder.py, answering SLP version 1 attribute requests;
  * raw_sink.py on port 9100, storing each connection in its own file.

Subnets: 0 is 10.77.0.0/24 and 1 is 10.78.0.0/24. The client is .1 on each
subnet it has; printers count up from .10 on their subnet.

Use from a test (as root):

    from simnet import SimNet, PrinterSetup
    with SimNet([PrinterSetup(model="Writer 9000 (ABC)"),
                 PrinterSetup(model="Scribe 100", slp_silent=True)]) as net:
        net.client_run(["/path/to/vqip"], timeout=20)   # CompletedProcess
        p = net.printers[0]
        p.ip, p.mac, p.params, p.uri        # what discovery should report
        p.slp_requests()                    # list of dicts: time, src, port, xid, ...
        p.snmp_requests()                   # what a broken agent (snmp_fault) heard
        p.wait_sink_jobs(1)                 # waits for a finished connection
        p.sink_jobs()                       # list of dicts: bytes, sha256, ended
        p.sink_data()                       # bytes of the last connection

PrinterSetup knobs: model, sysname, snmp (False: no agent at all), community,
device_id (the whole identification text; default
"MFG:VQ;CMD:PCL;MDL:<model>;CLS:PRINTER;"), empty_device_id, slp (False: no
responder), slp_silent (hears and logs, never answers), slp_fault (answers
with a malformed datagram of a kind of slp_responder.FAULTS), snmp_fault (a
broken agent of a kind of snmp_garbage.KINDS in place of snmpd), sink
("accept" or "refuse": nothing listens on 9100), sink_rate (bytes per second),
sink_reset_after (reset the connection after K bytes), subnet (0 or 1).
p.vanish() takes a printer off the network: its link goes down, so nothing it
was asked is answered any more, not even ARP.

FloodSetup (SimNet(..., flooders=[FloodSetup(addresses=60)])): one more host
holding many addresses (from .100 of its subnet up), which answers every
discovery request with SLP replies from all of them (slp_flooder.py), and
whose SNMP agent serves a model nobody supports (snmp "answer") or answers
nothing at all on some of its addresses (silent_snmp, logged).

backend_command(backend, uri, args, binds, user) runs the backend as CUPS
does (the device URI as its program name), optionally as another user and in
a private mount namespace where folders are bound over others (read-only if
asked), so a test can give the backend its own PPD or cache folder.

SimNet(printers, subnets=None, workdir_root="/tmp", build_dir=None):
build_dir, when given, gets the vendor PPD files of SUPPORTED_MODELS in
build_dir/sim/ppd/, where the simulated-network build of the backend
(vqip-sim) looks for them. net.run_id, net.workdir, net.client_ns,
net.client_ips, net.namespaces() and net.exec_prefix(ns) are there for tests
that need more; tests/sim/simcups.py adds a private CUPS scheduler.

Command line (as root):
    simnet.py up [--printers N] [--subnets K]   # brings a network up, prints
                                               # its description, waits for a
                                               # signal, tears it down
    simnet.py cleanup --run-id ID              # removes what a killed run left
    simnet.py list                             # namespaces of runs still there
"""

import atexit
import dataclasses
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from typing import List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "vqsim-"
SUBNETS = ["10.77.0", "10.78.0"]
CLIENT_HOST = 1
FIRST_PRINTER_HOST = 10
DISCOVERY_GROUP = "233.252.0.60"
DEVICE_ID_OID = "1.3.6.1.4.1.32473.2.3.9.1.1.7.0"
SYSNAME_OID = "1.3.6.1.2.1.1.5.0"
# Models the vendor PPD files written by write_ppds() serve.
SUPPORTED_MODELS = ["Writer 9000", "Writer 9000dn", "Writer 7100"]
# Characters that stay as they are in a device URI component (the address
# encodes ":" too).
URI_SAFE = "-_.!~*'();:@&=+$,"


class SimNetError(RuntimeError):
    pass


def run(argv, check=True, timeout=30, **kw):
    """Runs a command quietly; a failure raises with its output."""
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=timeout, **kw)
    if check and r.returncode != 0:
        raise SimNetError("%s failed (%d): %s%s" % (" ".join(argv), r.returncode,
                                                   r.stdout, r.stderr))
    return r


def have_root():
    return os.geteuid() == 0


def device_uri(address, model, params):
    """The URI discovery lists: "vqip://" ADDRESS "/" MODEL "/" PARAMS."""
    q = lambda s, safe=URI_SAFE: urllib.parse.quote(s, safe=safe)
    return "vqip://%s/%s/%s" % (q(address, URI_SAFE.replace(":", "")), q(model), q(params))


def params_text(ifindex, mac):
    return "%d:%s" % (ifindex, ".".join("%x" % int(b, 16) for b in mac.split(":")))


def ppd_text(model):
    """A small vendor PPD file that serves one model through this backend."""
    short = model.replace(" ", "")
    return "\n".join([
        '*PPD-Adobe: "4.3"',
        '*FormatVersion: "4.3"',
        '*FileVersion: "1.0"',
        '*LanguageVersion: English',
        '*LanguageEncoding: ISOLatin1',
        '*PCFileName: "%s.PPD"' % short[:8].upper(),
        '*Manufacturer: "VQ"',
        '*Product: "(%s)"' % model,
        '*ModelName: "VQ %s"' % model,
        '*ShortNickName: "VQ %s"' % model,
        '*NickName: "VQ %s"' % model,
        '*PSVersion: "(3010.000) 0"',
        '*LanguageLevel: "3"',
        '*ColorDevice: False',
        '*DefaultColorSpace: Gray',
        '*FileSystem: False',
        '*Throughput: "20"',
        '*LandscapeOrientation: Plus90',
        '*TTRasterizer: Type42',
        '*VQConnectionSupported vqip: "True"',
        '*OpenUI *PageSize/Media Size: PickOne',
        '*OrderDependency: 10 AnySetup *PageSize',
        '*DefaultPageSize: A4',
        '*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"',
        '*CloseUI: *PageSize',
        '*OpenUI *PageRegion: PickOne',
        '*OrderDependency: 10 AnySetup *PageRegion',
        '*DefaultPageRegion: A4',
        '*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"',
        '*CloseUI: *PageRegion',
        '*DefaultImageableArea: A4',
        '*ImageableArea A4/A4: "12 12 583 830"',
        '*DefaultPaperDimension: A4',
        '*PaperDimension A4/A4: "595 842"',
        '*DefaultFont: Courier',
        '*Font Courier: Standard "(002.004S)" Standard ROM',
        '',
    ])


def sim_ppd_dir(build_dir):
    """The PPD folder compiled into vqip-sim: VQIP_SIM_PPD_DIR, else the build's
    CMake cache entry of that name, else build_dir/sim/ppd."""
    value = os.environ.get("VQIP_SIM_PPD_DIR")
    if not value:
        try:
            with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
                for line in f:
                    if line.startswith("VQIP_SIM_PPD_DIR:"):
                        value = line.split("=", 1)[1].strip()
                        break
        except OSError:
            pass
    return value or os.path.join(build_dir, "sim", "ppd")


def write_ppds(ppd_dir, models=SUPPORTED_MODELS):
    """Writes one vendor PPD per model into ppd_dir (and makes its en.lproj)
    and returns it. Unchanged files are left alone so the backend's model
    cache need not parse them again."""
    os.makedirs(os.path.join(ppd_dir, "en.lproj"), exist_ok=True)
    for d in (os.path.dirname(ppd_dir), ppd_dir, os.path.join(ppd_dir, "en.lproj")):
        os.chmod(d, 0o755)  # the backend reads them as CUPS's unprivileged user
    for model in models:
        path = os.path.join(ppd_dir, "VQ %s.ppd" % model)
        text = ppd_text(model)
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        # Sim modules may run at once and write the same files: each writes
        # a temporary file of its own, outside the scanned folder, and renames
        # it into place.
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(ppd_dir), prefix=".ppd-")
        with os.fdopen(fd, "w") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.rename(tmp, path)
    return ppd_dir


@dataclasses.dataclass
class PrinterSetup:
    """What one simulated printer is and how it misbehaves."""
    model: str = "Writer 9000 (ABC)"
    sysname: Optional[str] = None
    snmp: bool = True
    community: str = "vortex"
    device_id: Optional[str] = None
    empty_device_id: bool = False
    slp: bool = True
    slp_silent: bool = False
    slp_fault: Optional[str] = None
    snmp_fault: Optional[str] = None
    sink: str = "accept"
    sink_rate: int = 0
    sink_reset_after: Optional[int] = None
    subnet: int = 0

    def identification(self):
        if self.empty_device_id:
            return ""
        if self.device_id is not None:
            return self.device_id
        return "MFG:VQ;CMD:PCL;MDL:%s;CLS:PRINTER;" % self.model


class SimProcess:
    """A process started inside a namespace, stopped by its pid."""

    def __init__(self, name, argv, log_path, env=None):
        self.name = name
        self.log_path = log_path
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, start_new_session=True)

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def stop(self, grace=3.0):
        if self.proc.poll() is None:
            try:
                self.proc.terminate()
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(grace)
            except ProcessLookupError:
                pass
        self.log.close()

    def log_tail(self, n=2000):
        try:
            with open(self.log_path, "rb") as f:
                return f.read()[-n:].decode("utf-8", "replace")
        except OSError:
            return ""


def read_json_lines(path):
    """The complete JSON lines of a log that may still be written to."""
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]
    except FileNotFoundError:
        return []


def wait_for(predicate, timeout, what, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(interval)
    if not predicate():
        raise SimNetError("timed out waiting for " + what)


def udp_port_open(pid, ip, port):
    """Whether the process's namespace has a UDP socket bound to ip:port."""
    want = "%08X:%04X" % (int.from_bytes(bytes(map(int, ip.split("."))), "little"), port)
    try:
        with open("/proc/%d/net/udp" % pid) as f:
            return any(line.split()[1] == want for line in list(f)[1:])
    except OSError:
        return False


def agent_answers(prefix, ip, community):
    """Whether the SNMP agent at ip answers a GET of sysName, asked from
    inside its own namespace."""
    r = run(prefix + ["snmpget", "-v1", "-c", community, "-t", "0.3", "-r", "0", "-On",
                      "-M", "", "-m", "", ip, SYSNAME_OID], check=False,
            env=dict(os.environ, MIBS="", MIBDIRS=""))
    return r.returncode == 0 and SYSNAME_OID in r.stdout


class SimPrinter:
    """One printer namespace with its agent, SLP responder and raw sink."""

    def __init__(self, net, index, setup):
        self.net = net
        self.index = index
        self.setup = setup
        self.ns = "%s%s-p%d" % (PREFIX, net.run_id, index)
        self.subnet = setup.subnet
        self.ip = "%s.%d" % (SUBNETS[setup.subnet], FIRST_PRINTER_HOST + net.hosts_on(setup.subnet, index))
        self.ifname = "ve%sp%d" % (net.run_id, index)
        self.port_name = "vb%sp%d" % (net.run_id, index)
        self.sysname = setup.sysname if setup.sysname is not None else "vqsim-printer-%d" % index
        self.dir = os.path.join(net.workdir, "p%d" % index)
        self.sink_dir = os.path.join(self.dir, "sink")
        self.slp_log = os.path.join(self.dir, "slp.log")
        self.snmp_log = os.path.join(self.dir, "snmp.log")
        self.mac = None
        self.ifindex = None
        self.processes = []
        self.agent_answers = False

    # What discovery should find for this printer.
    @property
    def params(self):
        return params_text(self.ifindex, self.mac)

    @property
    def uri(self):
        return device_uri(self.ip, self.setup.model, self.params)

    @property
    def cleaned_model(self):
        m = self.setup.model
        return m.split("(", 1)[0].strip() if "(" in m else m

    def build_links(self):
        os.makedirs(self.sink_dir)
        run(["ip", "netns", "add", self.ns])
        run(["ip", "-n", self.net.bridge_ns, "link", "add", self.port_name, "type", "veth",
             "peer", "name", self.ifname, "netns", self.ns])
        run(["ip", "-n", self.net.bridge_ns, "link", "set", self.port_name,
             "master", self.net.bridge_name(self.subnet), "up"])
        run(["ip", "-n", self.ns, "link", "set", "lo", "up"])
        run(["ip", "-n", self.ns, "addr", "add", self.ip + "/24", "dev", self.ifname])
        run(["ip", "-n", self.ns, "link", "set", self.ifname, "up"])
        info = json.loads(run(["ip", "-n", self.ns, "-j", "link", "show", self.ifname]).stdout)[0]
        self.mac = info["address"]
        self.ifindex = info["ifindex"]

    def start_services(self):
        pre = self.net.exec_prefix(self.ns)
        py = sys.executable
        if self.setup.snmp and self.setup.snmp_fault:
            self.snmpd = SimProcess("snmp-garbage", pre + [
                py, os.path.join(HERE, "snmp_garbage.py"), "--addr", self.ip,
                "--kind", self.setup.snmp_fault, "--log", self.snmp_log,
                "--ready", os.path.join(self.dir, "snmp.ready")],
                os.path.join(self.dir, "snmp.out"))
            self.processes.append(self.snmpd)
        elif self.setup.snmp:
            persist = os.path.join(self.dir, "snmp-persist")
            os.makedirs(persist)
            conf = os.path.join(self.dir, "snmpd.conf")
            ident = self.setup.identification().replace("\\", "\\\\").replace('"', '\\"')
            with open(conf, "w") as f:
                f.write("agentAddress udp:%s:161\n" % self.ip)
                f.write("rocommunity %s default\n" % self.setup.community)
                if any(c in self.sysname for c in "\r\n"):
                    # A line break cannot stand in a configuration line; the
                    # value is served through an override, written in hex.
                    f.write("sysName placeholder\n")
                    f.write("override %s octet_str 0x%s\n"
                            % (SYSNAME_OID, self.sysname.encode("utf-8").hex()))
                else:
                    f.write("sysName %s\n" % self.sysname)
                f.write("sysLocation simulated network %s\n" % self.net.run_id)
                f.write("sysContact nobody\n")
                f.write('override %s octet_str "%s"\n' % (DEVICE_ID_OID, ident))
                f.write("[snmp] persistentDir %s\n" % persist)
            env = dict(os.environ, MIBS="", MIBDIRS="", SNMP_PERSISTENT_DIR=persist)
            self.snmpd = SimProcess("snmpd", pre + [
                "snmpd", "-f", "-C", "-c", conf, "-p", os.path.join(self.dir, "snmpd.pid"),
                "-Lf", os.path.join(self.dir, "snmpd.log")],
                os.path.join(self.dir, "snmpd.out"), env=env)
            self.processes.append(self.snmpd)
        if self.setup.slp:
            argv = pre + [py, os.path.join(HERE, "slp_responder.py"), "--addr", self.ip,
                          "--attr", "x-vqnp-model=%s" % self.setup.model,
                          "--attr", "x-vqnp-name=%s" % self.sysname,
                          "--log", self.slp_log, "--ready", os.path.join(self.dir, "slp.ready")]
            if self.setup.slp_silent:
                argv.append("--silent")
            if self.setup.slp_fault:
                argv += ["--fault", self.setup.slp_fault]
            self.processes.append(SimProcess("slp", argv, os.path.join(self.dir, "slp.out")))
        if self.setup.sink == "accept":
            argv = pre + [py, os.path.join(HERE, "raw_sink.py"), "--addr", self.ip,
                          "--dir", self.sink_dir, "--ready", os.path.join(self.dir, "sink.ready")]
            if self.setup.sink_rate:
                argv += ["--rate", str(self.setup.sink_rate)]
            if self.setup.sink_reset_after is not None:
                argv += ["--reset-after", str(self.setup.sink_reset_after)]
            self.processes.append(SimProcess("sink", argv, os.path.join(self.dir, "sink.out")))

    def ready(self):
        for p in self.processes:
            if not p.alive():
                raise SimNetError("%s of %s ended at start: %s" % (p.name, self.ns, p.log_tail()))
        if self.setup.slp and not os.path.exists(os.path.join(self.dir, "slp.ready")):
            return False
        if self.setup.sink == "accept" and not os.path.exists(os.path.join(self.dir, "sink.ready")):
            return False
        if self.setup.snmp and not udp_port_open(self.snmpd.pid, self.ip, 161):
            return False
        if self.setup.snmp and not self.setup.snmp_fault and not self.agent_answers:
            # snmpd opens its port before it answers; a client asking at once
            # would see a printer without an agent.
            self.agent_answers = agent_answers(self.net.exec_prefix(self.ns), self.ip,
                                               self.setup.community)
            return self.agent_answers
        return True

    def stop_services(self):
        for p in reversed(self.processes):
            p.stop()
        self.processes = []

    def vanish(self):
        """Takes the printer off the network without a word: its link goes
        down, so requests to it (ARP included) are never answered."""
        run(["ip", "-n", self.ns, "link", "set", self.ifname, "down"])

    # Observations.
    def slp_requests(self):
        """Every datagram the responder heard, oldest first."""
        return read_json_lines(self.slp_log)

    def snmp_requests(self):
        """Datagrams the broken agent (snmp_fault) heard, oldest first."""
        return read_json_lines(self.snmp_log)

    def sink_jobs(self):
        """Finished connections of the raw port, oldest first."""
        jobs = []
        for name in sorted(os.listdir(self.sink_dir)):
            if name.endswith(".json"):
                with open(os.path.join(self.sink_dir, name)) as f:
                    job = json.load(f)
                job["file"] = os.path.join(self.sink_dir, name[:-5] + ".bin")
                jobs.append(job)
        return jobs

    def sink_connections(self):
        """Number of connections accepted so far, finished or not."""
        return len([n for n in os.listdir(self.sink_dir) if n.endswith(".bin")])

    def wait_sink_jobs(self, count, timeout=30):
        wait_for(lambda: len(self.sink_jobs()) >= count, timeout,
                 "%d finished connection(s) at %s" % (count, self.ip))
        return self.sink_jobs()

    def sink_data(self, job=-1):
        """The bytes of one finished connection (the last by default)."""
        with open(self.sink_jobs()[job]["file"], "rb") as f:
            return f.read()


FIRST_FLOOD_HOST = 100


@dataclasses.dataclass
class FloodSetup:
    """A host that floods discovery with SLP replies from many addresses."""
    addresses: int = 40
    subnet: int = 0
    burst: int = 1                 # rounds of replies per request heard
    continuous_after: Optional[float] = None  # then an unbroken stream ...
    duration: float = 60.0         # ... until this long after the first request
    rate: float = 20000.0          # datagrams per second of the stream
    snmp: bool = True              # snmpd answers on the addresses (a model nobody serves)
    silent_snmp: int = 0           # the first N addresses answer no SNMP at all (logged)
    model: str = "Toaster 1"


class SimFlooder:
    """The namespace of one FloodSetup, with its addresses and programs."""

    def __init__(self, net, index, setup, first_host):
        self.net = net
        self.index = index
        self.setup = setup
        self.subnet = setup.subnet
        self.ns = "%s%s-f%d" % (PREFIX, net.run_id, index)
        self.ifname = "ve%sf%d" % (net.run_id, index)
        self.port_name = "vb%sf%d" % (net.run_id, index)
        if first_host + setup.addresses > 255:
            raise SimNetError("too many flood addresses on subnet %d" % setup.subnet)
        self.ips = ["%s.%d" % (SUBNETS[setup.subnet], first_host + k) for k in range(setup.addresses)]
        self.silent_ips = self.ips[:setup.silent_snmp]
        self.dir = os.path.join(net.workdir, "f%d" % index)
        self.stats_path = os.path.join(self.dir, "flood.json")
        self.snmp_log = os.path.join(self.dir, "snmp.log")
        self.processes = []
        self.snmpd = None
        self.silent = None
        self.agent_answers = False

    def build_links(self):
        os.makedirs(self.dir)
        run(["ip", "netns", "add", self.ns])
        run(["ip", "-n", self.net.bridge_ns, "link", "add", self.port_name, "type", "veth",
             "peer", "name", self.ifname, "netns", self.ns])
        run(["ip", "-n", self.net.bridge_ns, "link", "set", self.port_name,
             "master", self.net.bridge_name(self.subnet), "up"])
        run(["ip", "-n", self.ns, "link", "set", "lo", "up"])
        for ip in self.ips:
            run(["ip", "-n", self.ns, "addr", "add", ip + "/24", "dev", self.ifname])
        run(["ip", "-n", self.ns, "link", "set", self.ifname, "up"])

    def start_services(self):
        pre = self.net.exec_prefix(self.ns)
        py = sys.executable
        answering = self.ips[self.setup.silent_snmp:]
        if self.setup.snmp and answering:
            persist = os.path.join(self.dir, "snmp-persist")
            os.makedirs(persist)
            conf = os.path.join(self.dir, "snmpd.conf")
            with open(conf, "w") as f:
                f.write("agentAddress %s\n" % ",".join("udp:%s:161" % ip for ip in answering))
                f.write("rocommunity vortex default\n")
                f.write("sysName flood-%d\n" % self.index)
                f.write('override %s octet_str "MFG:Other;MDL:%s;"\n' % (DEVICE_ID_OID, self.setup.model))
                f.write("[snmp] persistentDir %s\n" % persist)
            env = dict(os.environ, MIBS="", MIBDIRS="", SNMP_PERSISTENT_DIR=persist)
            self.snmpd = SimProcess("snmpd", pre + [
                "snmpd", "-f", "-C", "-c", conf, "-p", os.path.join(self.dir, "snmpd.pid"),
                "-Lf", os.path.join(self.dir, "snmpd.log")],
                os.path.join(self.dir, "snmpd.out"), env=env)
            self.processes.append(self.snmpd)
        if self.silent_ips:
            argv = pre + [py, os.path.join(HERE, "snmp_garbage.py"), "--kind", "silent",
                          "--log", self.snmp_log, "--ready", os.path.join(self.dir, "snmp.ready")]
            for ip in self.silent_ips:
                argv += ["--addr", ip]
            self.silent = SimProcess("snmp-silent", argv, os.path.join(self.dir, "snmp.out"))
            self.processes.append(self.silent)
        argv = pre + [py, os.path.join(HERE, "slp_flooder.py"), "--listen-addr", self.ips[0],
                      "--model", self.setup.model, "--burst", str(self.setup.burst),
                      "--duration", str(self.setup.duration), "--rate", str(self.setup.rate),
                      "--stats", self.stats_path, "--ready", os.path.join(self.dir, "flood.ready")]
        if self.setup.continuous_after is not None:
            argv += ["--continuous-after", str(self.setup.continuous_after)]
        for ip in self.ips:
            argv += ["--addr", ip]
        self.processes.append(SimProcess("flood", argv, os.path.join(self.dir, "flood.out")))

    def ready(self):
        for p in self.processes:
            if not p.alive():
                raise SimNetError("%s of %s ended at start: %s" % (p.name, self.ns, p.log_tail()))
        if not os.path.exists(os.path.join(self.dir, "flood.ready")):
            return False
        if self.silent and not os.path.exists(os.path.join(self.dir, "snmp.ready")):
            return False
        if self.snmpd and not udp_port_open(self.snmpd.pid, self.ips[-1], 161):
            return False
        if self.snmpd and not self.agent_answers:
            self.agent_answers = agent_answers(self.net.exec_prefix(self.ns), self.ips[-1],
                                               "vortex")
            return self.agent_answers
        return True

    def stop_services(self):
        for p in reversed(self.processes):
            p.stop()
        self.processes = []

    def stats(self):
        """{"requests", "sent", "first_request", "requesters"} of the flood so far."""
        with open(self.stats_path) as f:
            return json.load(f)

    def snmp_requests(self):
        """SNMP datagrams the silent addresses heard, oldest first."""
        return read_json_lines(self.snmp_log)


def backend_command(backend, uri=None, args=(), binds=(), user=None):
    """argv that runs the backend as CUPS does: the device URI (when given) as
    its program name, then args. binds is a list of (source, target,
    read_only): each source folder is mounted over target in a mount
    namespace of the backend's own, so nothing outside it sees the change.
    user runs it as that user (CUPS runs backends as lp). Every step execs
    the next, so the returned process is the backend itself and a signal
    that kills it shows in the exit status."""
    argv = []
    if binds:
        script, words = [], []
        for source, target, read_only in binds:
            n = len(words)
            words += [source, target]
            script.append('mount --bind "${%d}" "${%d}"' % (n + 1, n + 2))
            if read_only:
                script.append('mount -o remount,bind,ro "${%d}"' % (n + 2))
        script.append("shift %d" % len(words))
        script.append('exec "$@"')
        argv += ["unshare", "-m", "--propagation", "private", "sh", "-ec",
                 " && ".join(script), "sh"] + words
    if user:
        argv += ["setpriv", "--reuid", user, "--regid", user, "--init-groups", "--"]
    name = uri if uri is not None else backend
    argv += ["bash", "-c", 'exec -a "$0" "$@"', name, backend] + list(args)
    return argv


class SimNet:
    """A whole simulated network; a context manager that always tears down."""

    _active = []
    _handlers_installed = False
    _lock = threading.Lock()

    def __init__(self, printers: List[PrinterSetup] = (), subnets: Optional[int] = None,
                 workdir_root: str = "/tmp", build_dir: Optional[str] = None,
                 start_timeout: float = 30.0, flooders: List[FloodSetup] = ()):
        if not have_root():
            raise SimNetError("the simulated network needs root (network namespaces)")
        self.run_id = secrets.token_hex(3)
        self.setups = list(printers)
        self.flood_setups = list(flooders)
        needed = max([s.subnet for s in self.setups + self.flood_setups] + [0]) + 1
        self.subnets = max(needed, subnets or 1)
        if self.subnets > len(SUBNETS):
            raise SimNetError("at most %d subnets" % len(SUBNETS))
        self.workdir_root = workdir_root
        self.build_dir = build_dir
        self.start_timeout = start_timeout
        self.bridge_ns = "%s%s-br" % (PREFIX, self.run_id)
        self.client_ns = "%s%s-cl" % (PREFIX, self.run_id)
        self.client_ips = ["%s.%d" % (SUBNETS[i], CLIENT_HOST) for i in range(self.subnets)]
        self.client_ifnames = ["ve%sc%d" % (self.run_id, i) for i in range(self.subnets)]
        self.workdir = None
        self.printers: List[SimPrinter] = []
        self.flooders: List[SimFlooder] = []
        self.ppd_dir = None
        self._made_ns = []
        self._started = False
        self._torn_down = False
        self.extras = []  # objects with stop(), stopped before the printers (e.g. cupsd)

    def hosts_on(self, subnet, index):
        return sum(1 for s in self.setups[:index] if s.subnet == subnet)

    def bridge_name(self, subnet):
        return "vbr%s%d" % (self.run_id, subnet)

    @staticmethod
    def exec_prefix(ns):
        return ["ip", "netns", "exec", ns]

    def namespaces(self):
        return list(self._made_ns)

    # Bring-up and teardown.
    def start(self):
        self._install_handlers()
        with SimNet._lock:
            SimNet._active.append(self)
        self._started = True
        try:
            self.workdir = os.path.join(self.workdir_root, "%s%s" % (PREFIX, self.run_id))
            os.makedirs(self.workdir)
            os.chmod(self.workdir, 0o755)  # cupsd's unprivileged user must reach its files
            with open(os.path.join(self.workdir, "owner"), "w") as f:
                f.write(str(os.getpid()))
            if self.build_dir:
                self.ppd_dir = write_ppds(sim_ppd_dir(self.build_dir))
            self._add_ns(self.bridge_ns)
            run(["ip", "-n", self.bridge_ns, "link", "set", "lo", "up"])
            self._add_ns(self.client_ns)
            run(["ip", "-n", self.client_ns, "link", "set", "lo", "up"])
            for i in range(self.subnets):
                br = self.bridge_name(i)
                run(["ip", "-n", self.bridge_ns, "link", "add", br, "type", "bridge"])
                # Without an IGMP querier, snooped memberships expire after a few
                # minutes and the printers would stop hearing discovery.
                run(["ip", "-n", self.bridge_ns, "link", "set", br, "type", "bridge",
                     "mcast_snooping", "0"])
                run(["ip", "-n", self.bridge_ns, "link", "set", br, "up"])
                port = "vb%sc%d" % (self.run_id, i)
                ifn = self.client_ifnames[i]
                run(["ip", "-n", self.bridge_ns, "link", "add", port, "type", "veth",
                     "peer", "name", ifn, "netns", self.client_ns])
                run(["ip", "-n", self.bridge_ns, "link", "set", port, "master", br, "up"])
                run(["ip", "-n", self.client_ns, "addr", "add", self.client_ips[i] + "/24",
                     "dev", ifn])
                run(["ip", "-n", self.client_ns, "link", "set", ifn, "up"])
            # The multicast route lets a send that names no interface find one.
            run(["ip", "-n", self.client_ns, "route", "add", "224.0.0.0/4",
                 "dev", self.client_ifnames[0]])
            for index, setup in enumerate(self.setups):
                p = SimPrinter(self, index, setup)
                self.printers.append(p)
                self._made_ns.append(p.ns)
                p.build_links()
            next_flood_host = [FIRST_FLOOD_HOST] * len(SUBNETS)
            for index, setup in enumerate(self.flood_setups):
                f = SimFlooder(self, index, setup, next_flood_host[setup.subnet])
                next_flood_host[setup.subnet] += setup.addresses
                self.flooders.append(f)
                self._made_ns.append(f.ns)
                f.build_links()
            for p in self.printers + self.flooders:
                p.start_services()
            wait_for(lambda: all(p.ready() for p in self.printers + self.flooders),
                     self.start_timeout, "the simulated printers to start")
            return self
        except BaseException:
            self.stop()
            raise

    def _add_ns(self, name):
        run(["ip", "netns", "add", name])
        self._made_ns.append(name)

    def stop(self):
        """Stops every process and removes every namespace and file; safe to
        call twice and from a signal handler."""
        if self._torn_down or not self._started:
            return
        self._torn_down = True
        errors = []
        for extra in reversed(self.extras):
            try:
                extra.stop()
            except Exception as e:  # teardown goes on whatever one part does
                errors.append(str(e))
        for p in self.printers + self.flooders:
            p.stop_services()
        for ns in reversed(self._made_ns):
            kill_namespace_processes(ns)
            r = run(["ip", "netns", "del", ns], check=False)
            if r.returncode != 0 and "No such file" not in r.stderr:
                errors.append(r.stderr.strip())
        if self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)
        with SimNet._lock:
            if self in SimNet._active:
                SimNet._active.remove(self)
        if errors:
            sys.stderr.write("simnet: teardown of %s: %s\n" % (self.run_id, "; ".join(errors)))

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    @classmethod
    def _install_handlers(cls):
        with cls._lock:
            if cls._handlers_installed:
                return
            cls._handlers_installed = True
        atexit.register(cls.stop_all)
        if threading.current_thread() is not threading.main_thread():
            return
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            previous = signal.getsignal(sig)

            def handler(signum, frame, previous=previous):
                cls.stop_all()
                if callable(previous):
                    previous(signum, frame)
                else:
                    signal.signal(signum, signal.SIG_DFL)
                    os.kill(os.getpid(), signum)
            signal.signal(sig, handler)

    @classmethod
    def stop_all(cls):
        for net in list(cls._active):
            net.stop()

    # Running things in the client namespace.
    def client_cmd(self, argv):
        return self.exec_prefix(self.client_ns) + list(argv)

    def client_run(self, argv, timeout=60, env=None, input=None, check=False):
        """Runs argv in the client namespace; returns the CompletedProcess
        (stdout and stderr as text)."""
        return subprocess.run(self.client_cmd(argv), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=timeout,
                              env=env, input=input, check=check)

    def client_popen(self, argv, **kw):
        return subprocess.Popen(self.client_cmd(argv), **kw)

    def describe(self):
        return {
            "run_id": self.run_id, "workdir": self.workdir, "client_ns": self.client_ns,
            "client_ips": self.client_ips,
            "printers": [{"ns": p.ns, "ip": p.ip, "mac": p.mac, "params": p.params,
                          "uri": p.uri, "model": p.setup.model, "sysname": p.sysname}
                         for p in self.printers],
        }


def kill_namespace_processes(ns):
    """Ends whatever still runs inside one of our namespaces (children that
    cupsd or a backend left behind)."""
    for attempt in range(20):
        r = run(["ip", "netns", "pids", ns], check=False)
        pids = [int(x) for x in r.stdout.split()] if r.returncode == 0 else []
        pids = [p for p in pids if p != os.getpid()]
        if not pids:
            return
        sig = signal.SIGTERM if attempt < 10 else signal.SIGKILL
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def leftovers(run_id):
    """Namespaces, processes and files of a run that still exist."""
    tag = PREFIX + run_id
    ns = [line.split()[0] for line in run(["ip", "netns", "list"]).stdout.splitlines()
          if line.startswith(tag)]
    procs = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if tag in cmd and "simnet.py cleanup" not in cmd:
            procs.append((int(pid), cmd.strip()))
    files = [os.path.join(d, n) for d in ("/tmp", tempfile.gettempdir())
             for n in (os.listdir(d) if os.path.isdir(d) else []) if n.startswith(tag)]
    return {"namespaces": ns, "processes": procs, "files": sorted(set(files))}


def cleanup(run_id):
    """Removes what a run that could not tear itself down (SIGKILL) left."""
    tag = PREFIX + run_id
    left = leftovers(run_id)
    for pid, _ in left["processes"]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for ns in left["namespaces"]:
        kill_namespace_processes(ns)
        run(["ip", "netns", "del", ns], check=False)
    for path in left["files"]:
        if os.path.basename(path).startswith(tag):
            shutil.rmtree(path, ignore_errors=True)
    return leftovers(run_id)


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description="simulated VQ printer network")
    sub = ap.add_subparsers(dest="cmd", required=True)
    up = sub.add_parser("up")
    up.add_argument("--printers", type=int, default=3)
    up.add_argument("--subnets", type=int, default=1)
    up.add_argument("--build-dir")
    up.add_argument("--hold", type=float, default=600,
                    help="seconds to keep the network up (ends earlier on a signal)")
    c = sub.add_parser("cleanup")
    c.add_argument("--run-id", required=True)
    sub.add_parser("list")
    args = ap.parse_args(argv)
    if not have_root():
        sys.stderr.write("simnet: needs root to make network namespaces\n")
        return 77
    if args.cmd == "list":
        for line in run(["ip", "netns", "list"]).stdout.splitlines():
            if line.startswith(PREFIX):
                print(line.split()[0])
        return 0
    if args.cmd == "cleanup":
        left = cleanup(args.run_id)
        print(json.dumps(left))
        return 0 if not any(left.values()) else 1
    setups = [PrinterSetup(subnet=i % args.subnets) for i in range(args.printers)]
    with SimNet(setups, subnets=args.subnets, build_dir=args.build_dir) as net:
        print(json.dumps(net.describe()), flush=True)
        deadline = time.monotonic() + args.hold
        while time.monotonic() < deadline:
            time.sleep(0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
