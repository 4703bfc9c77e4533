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
sink_reset_after (reset the connection after K bytes), sink_half_close (end
the sink's sending side on accept), sink_chatter (seconds between back-channel
bytes, the connection kept open until the client closes), sink_pause_after and
sink_pause_for (stop reading after K bytes for T seconds), sink_drop_syns (the
kernel drops every connection request to the port), subnet (0 or 1),
location (sysLocation), supplies (a list of Supply(name, level,
colorant="black", max_capacity=100, ...): the agent serves them as its
prtMarkerSuppliesTable and serves hrPrinterDetectedErrorState, with the
conditions tray_empty, door_open and jammed as its bits), page_counter (the
agent serves prtMarkerLifeCount from this start value and hrPrinterStatus;
the sink prints one page per form feed, each taking page_ms; p.page_count()
gives (count, status)).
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

The parts live in modules of their own: simppd (the PPD texts and folder),
simproc (running and stopping processes, waiting, the backend's command
line), simlinks (namespaces, links, leftovers of a run), simhosts (the
printer and flooder hosts and their setups), simbackend (the backend under
test and its generic device line) and simcli (the command line below).
simnet re-exports the names of the first four that the tests, the demo and
the benchmarks take from it.

Command line (as root):
    simnet.py up [--printers N] [--subnets K]   # brings a network up, prints
                                               # its description, waits for a
                                               # signal, tears it down
    simnet.py cleanup --run-id ID              # removes what a killed run left
    simnet.py list                             # namespaces of runs still there
"""

import atexit
import os
import secrets
import shutil
import signal
import subprocess
import sys
import threading
from typing import List, Optional

# What simnet uses, and the names a test, the demo or the benchmarks take
# from it (HERE, Supply, InputTray, leftovers, ppd_text, SUPPORTED_MODELS, SimProcess,
# backend_command); the rest come from their own modules.
from simhosts import HERE, FloodSetup, InputTray, PrinterSetup, SimFlooder, SimPrinter, Supply, V3User  # noqa: F401
from simlinks import (CLIENT_HOST, FIRST_FLOOD_HOST, PREFIX, SUBNETS, add_bridge,  # noqa: F401
                      add_namespace, attach, exec_prefix, leftovers, remove_namespace)
from simppd import SUPPORTED_MODELS, ppd_text, sim_ppd_dir, write_ppds  # noqa: F401
from simproc import (SimNetError, SimProcess, backend_command, have_root, run,  # noqa: F401
                     wait_for)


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

    exec_prefix = staticmethod(exec_prefix)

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
            self._add_ns(self.client_ns)
            for i in range(self.subnets):
                add_bridge(self.bridge_ns, self.bridge_name(i))
                attach(self.bridge_ns, self.bridge_name(i), "vb%sc%d" % (self.run_id, i),
                       self.client_ns, self.client_ifnames[i], [self.client_ips[i]])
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
        self._made_ns.append(name)  # teardown removes it even if its set-up fails
        add_namespace(name)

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
            error = remove_namespace(ns)
            if error:
                errors.append(error)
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


def main(argv):
    """The command line; simcli holds it (it needs SimNet, so it is imported here)."""
    from simcli import main as cli_main
    return cli_main(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
