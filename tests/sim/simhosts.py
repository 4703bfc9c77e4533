"""The hosts of the simulated network: a printer (snmpd, SLP responder, raw
sink) and a flooder (many addresses answering discovery), each in a
namespace of its own, on one host base that builds the link, waits for the
programs to be ready and stops them."""

import dataclasses
import glob
import json
import os
import sys
import urllib.parse
from typing import Optional, Union

from simlinks import FIRST_PRINTER_HOST, SUBNETS, PREFIX, add_namespace, attach, exec_prefix
from simproc import SimNetError, SimProcess, read_json_lines, run, wait_for, write_atomic

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE_ID_OID = "1.3.6.1.4.1.32473.2.3.9.1.1.7.0"
SYSNAME_OID = "1.3.6.1.2.1.1.5.0"
# Behind a delaying relay (snmp_delay_ms) the agent listens here on loopback.
RELAYED_AGENT_PORT = 1161
# The Host Resources and Printer MIB rows a printer's agent serves for its
# state and supplies (hrDeviceIndex 1).
ERROR_STATE_OID = "1.3.6.1.2.1.25.3.5.1.2.1"
SUPPLIES_TABLE = "1.3.6.1.2.1.43.11"
SUPPLIES_ENTRY = SUPPLIES_TABLE + ".1.1"
COLORANT_VALUE = "1.3.6.1.2.1.43.12.1.1.4.1"
DEVICE_DESCRIPTION = "1.3.6.1.2.1.25.3.2.1.3.1"
CURRENT_LOCALIZATION = "1.3.6.1.2.1.43.5.1.1.2"
LOCALIZATION_CHARSET = "1.3.6.1.2.1.43.7.1.1.4"
# The input trays (prtInputTable) of hrDeviceIndex 1.
INPUT_ENTRY = "1.3.6.1.2.1.43.8.2.1"
# The page counter (prtMarkerLifeCount) and hrPrinterStatus of a printer
# that counts its pages (page_counter).
LIFE_COUNT_OID = "1.3.6.1.2.1.43.10.2.1.4.1.1"
PRINTER_STATUS_OID = "1.3.6.1.2.1.25.3.5.1.1.1"
# hrPrinterDetectedErrorState bits, counted from the first byte's top bit.
ERROR_BITS = {"door_open": 4, "jammed": 5, "tray_empty": 13}


@dataclasses.dataclass
class Supply:
    """One row of the printer's supplies table: a toner by default. The
    shapes real agents show: a name as raw bytes (in the printer's declared
    character set), a column left out (None), a unit, a row index that skips."""
    name: Union[str, bytes]    # str is served as UTF-8
    level: int                 # of max_capacity; -3 some remaining, -2 unknown
    colorant: Optional[str] = "black"
    max_capacity: Optional[int] = 100
    type: int = 3              # prtMarkerSuppliesType: toner
    supply_class: Optional[int] = 3  # supplyThatIsConsumed; 4: a receptacle that fills
    unit: Optional[int] = None  # prtMarkerSuppliesSupplyUnit (19: percent); None: not served
    index: Optional[int] = None  # the row's index; None: the next one

    def name_bytes(self):
        return self.name if isinstance(self.name, bytes) else self.name.encode("utf-8")
# Characters that stay as they are in a device URI component (the address
# encodes ":" too).
URI_SAFE = "-_.!~*'();:@&=+$,"


def device_uri(address, model, params):
    """The URI discovery lists: "vqip://" ADDRESS "/" MODEL "/" PARAMS."""
    q = lambda s, safe=URI_SAFE: urllib.parse.quote(s, safe=safe)
    return "vqip://%s/%s/%s" % (q(address, URI_SAFE.replace(":", "")), q(model), q(params))


def params_text(ifindex, mac):
    return "%d:%s" % (ifindex, ".".join("%x" % int(b, 16) for b in mac.split(":")))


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


class SimHost:
    """One namespace on one subnet's bridge, with the programs it runs.
    Subclasses start their programs in start_services() and say in
    services_ready() whether they are ready."""

    def __init__(self, net, kind, index, subnet):
        self.net = net
        self.index = index
        self.subnet = subnet
        self.ns = "%s%s-%s%d" % (PREFIX, net.run_id, kind, index)
        self.ifname = "ve%s%s%d" % (net.run_id, kind, index)
        self.port_name = "vb%s%s%d" % (net.run_id, kind, index)
        self.dir = os.path.join(net.workdir, "%s%d" % (kind, index))
        self.processes = []
        self.snmpd = None
        self.agent_answers = False

    def build_links(self, ips):
        os.makedirs(self.dir, exist_ok=True)
        add_namespace(self.ns)
        attach(self.net.bridge_ns, self.net.bridge_name(self.subnet), self.port_name,
               self.ns, self.ifname, ips)

    def exec_prefix(self):
        return exec_prefix(self.ns)

    def start(self, name, argv, log_name, env=None):
        """Starts a program of this host inside its namespace."""
        p = SimProcess(name, self.exec_prefix() + argv, os.path.join(self.dir, log_name), env=env)
        self.processes.append(p)
        return p

    def start_snmpd(self, conf_lines, persistent_lines=()):
        """Starts Debian's snmpd with a private configuration and persistent
        folder, reading no MIBs. `persistent_lines` (createUser lines, with
        their passphrases) go into the persistent snmpd.conf, mode 0600, which
        snmpd reads at start and rewrites with localised keys: passphrases
        are never on a command line."""
        persist = os.path.join(self.dir, "snmp-persist")
        os.makedirs(persist, exist_ok=True)  # a printer that moved starts it again
        if persistent_lines:
            path = os.path.join(persist, "snmpd.conf")
            kept = []
            if os.path.exists(path):
                with open(path) as f:
                    # The engine ID and boots stay; users are made anew.
                    kept = [l.rstrip("\n") for l in f if not l.startswith(("usmUser", "createUser"))]
            fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as f:
                f.writelines(line + "\n" for line in kept + list(persistent_lines))
            os.replace(path + ".new", path)
        conf = os.path.join(self.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.writelines(line + "\n" for line in conf_lines)
            f.write("[snmp] persistentDir %s\n" % persist)
        env = dict(os.environ, MIBS="", MIBDIRS="", SNMP_PERSISTENT_DIR=persist)
        # -C would keep snmpd from its persistent file too: a search path of
        # the persistent folder alone keeps it from the machine's
        # configuration instead, and has it read the users there.
        only_given = ["-C"]
        if persistent_lines:
            env["SNMPCONFPATH"] = persist
            only_given = []
        self.snmpd = self.start("snmpd", [
            "snmpd", "-f"] + only_given + ["-c", conf, "-p", os.path.join(self.dir, "snmpd.pid"),
            "-Lf", os.path.join(self.dir, "snmpd.log")], "snmpd.out", env=env)
        return self.snmpd

    def marked_ready(self, name):
        """Whether a program wrote its ready file `name` into the host's folder."""
        return os.path.exists(os.path.join(self.dir, name))

    def agent_ready(self, ip, community=None):
        """Whether self.snmpd listens on ip; with a community, also whether it
        answers (snmpd opens its port before it answers: a client asking at
        once would see a host without an agent)."""
        if not udp_port_open(self.snmpd.pid, ip, 161):
            return False
        if community is not None and not self.agent_answers:
            self.agent_answers = agent_answers(self.exec_prefix(), ip, community)
            return self.agent_answers
        return True

    def ready(self):
        for p in self.processes:
            if not p.alive():
                raise SimNetError("%s of %s ended at start: %s" % (p.name, self.ns, p.log_tail()))
        return self.services_ready()

    def set_tray_level(self, row, level):
        """Changes the paper level the agent serves for the input table's row
        (from 1): 0 empty, -3 some, a count of sheets."""
        run(self.exec_prefix() + ["snmpset", "-v1", "-c", self.setup.community, "-t", "1", "-r", "2",
                                  "-M", "", "-m", "", self.ip, "%s.10.1.%d" % (INPUT_ENTRY, row), "i", str(level)],
            env=dict(os.environ, MIBS="", MIBDIRS=""))

    def services_ready(self):
        raise NotImplementedError

    def stop_services(self):
        """Stops the host's programs and forgets that they were ready, so
        that ready() waits for the next start_services()."""
        for p in reversed(self.processes):
            p.stop()
        self.processes = []
        for path in glob.glob(os.path.join(self.dir, "*.ready")):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        self.agent_answers = False

    def vanish(self):
        """Takes the host off the network without a word: its link goes
        down, so requests to it (ARP included) are never answered."""
        run(["ip", "-n", self.ns, "link", "set", self.ifname, "down"])

    def reappear(self):
        """Brings a vanished host back (a printer switched on again); its
        programs kept running and answer again."""
        run(["ip", "-n", self.ns, "link", "set", self.ifname, "up"])


@dataclasses.dataclass
class V3User:
    """One SNMPv3 user of a printer's agent: authPriv by default, authNoPriv
    without a privacy passphrase."""
    name: str = "vqadmin"
    auth: str = "SHA"
    auth_passphrase: str = "front-desk-auth-1"
    priv: Optional[str] = "AES"
    priv_passphrase: Optional[str] = "front-desk-priv-1"

    @property
    def level(self):
        return "priv" if self.priv_passphrase else "auth"

    def backend_env(self):
        """The backend's settings that speak as this user."""
        env = {"VQIP_SNMP_VERSION": "3", "VQIP_SNMP_USER": self.name, "VQIP_SNMP_AUTH": self.auth,
               "VQIP_SNMP_AUTH_PASSPHRASE": self.auth_passphrase}
        if self.priv_passphrase:
            env.update(VQIP_SNMP_PRIV=self.priv, VQIP_SNMP_PRIV_PASSPHRASE=self.priv_passphrase)
        return env

    def create_line(self):
        def quoted(text):
            if any(c in text for c in '"\\\r\n'):
                raise SimNetError("a passphrase with quotes or line breaks cannot stand in snmpd.conf")
            return '"%s"' % text
        line = "createUser %s %s %s" % (self.name, self.auth, quoted(self.auth_passphrase))
        if self.priv_passphrase:
            line += " %s %s" % (self.priv, quoted(self.priv_passphrase))
        return line


@dataclasses.dataclass
class InputTray:
    """One row of the printer's input table: an A4 cassette by default. A
    column set to None is not served."""
    name: Optional[str] = "Tray 1"         # prtInputName
    media_name: Optional[str] = "iso-a4-white"  # prtInputMediaName
    unit: Optional[int] = 4                # prtInputDimUnit: micrometres (3: ten-thousandths of inches)
    feed: Optional[int] = 297000           # prtInputMediaDimFeedDirDeclared; -2 unknown
    cross_feed: Optional[int] = 210000     # prtInputMediaDimXFeedDirDeclared
    level: Optional[int] = 250             # prtInputCurrentLevel: 0 empty, -3 some, -2 unknown
    max_capacity: Optional[int] = 250      # prtInputMaxCapacity
    type: int = 4                          # prtInputType: a fixed tray (5: manual feed)
    description: Optional[str] = None      # prtInputDescription
    media_type: Optional[str] = "stationery"  # prtInputMediaType


@dataclasses.dataclass
class PrinterSetup:
    """What one simulated printer is and how it misbehaves."""
    model: str = "Writer 9000 (ABC)"
    sysname: Optional[str] = None
    snmp: bool = True
    community: str = "vortex"
    v1: bool = True                    # False: the agent answers no community at all
    v3_users: list = dataclasses.field(default_factory=list)  # of V3User
    # Served in place of the printer's own interface index and MAC (an
    # impostor claiming another printer's parameter string): (ifindex, "aa:bb:..").
    claims_params: Optional[tuple] = None
    device_id: Optional[str] = None
    empty_device_id: bool = False
    slp: bool = True
    slp_silent: bool = False
    slp_fault: Optional[str] = None
    snmp_fault: Optional[str] = None
    sink: str = "accept"
    sink_rate: int = 0
    sink_reset_after: Optional[int] = None
    sink_half_close: bool = False      # the sink ends its sending side on accept
    sink_chatter: float = 0.0          # seconds between back-channel bytes; 0: silent
    sink_refuse_for: float = 0.0       # the sink refuses connections for its first seconds
    sink_never_read: int = 0           # the sink never reads its first connections
    sink_pause_after: Optional[int] = None  # the sink stops reading after K bytes of a connection ...
    sink_pause_for: float = 0.0        # ... for this many seconds, then reads on
    sink_drop_syns: bool = False       # the kernel drops every connection request to 9100
    subnet: int = 0
    location: Optional[str] = None       # sysLocation (default: "simulated network RUN")
    snmp_delay_ms: Optional[float] = None  # the agent answers through a relay, this late
    slp_empty_every: Optional[float] = None  # then empty datagrams to the asker, every S s
    # The Printer MIB: None serves no supplies table and no error state; a
    # list (even empty) serves both, with the conditions below as error bits.
    supplies: Optional[list] = None
    # prtLocalizationCharacterSet (an IANA MIBenum, 4: ISO 8859-1) of the
    # printer's one localization; None serves no localization table.
    charset: Optional[int] = None
    # The agent's view ends with the supplies table (for GET-NEXT, through a
    # relay without delay): its last row is answered noSuchName.
    supplies_end_of_view: bool = False
    # The agent answers through a relay that can forge SNMPv3 reports in its
    # stead (forge()) and logs the requests (relayed_requests()).
    snmp_forger: bool = False
    # prtInputTable's rows (InputTray); None serves no input table.
    inputs: Optional[list] = None
    # The agent's answers name this OID instead of the page counter's (through
    # a relay without delay), as an agent that answers about another variable.
    counter_answer_names: Optional[str] = None
    # hrDeviceDescr of hrDeviceIndex 1, which CUPS's own backends need
    # before they read any supply; None serves none.
    device_description: Optional[str] = None
    tray_empty: bool = False
    door_open: bool = False
    jammed: bool = False
    # A page counter the agent serves, starting at this value (None: no
    # counter); the sink prints a page per form feed, each taking page_ms,
    # and the agent says "printing" while pages are left; page_start_ms keeps
    # it idle that long after pages arrive, page_warmup_ms then says
    # "warmup" that long before the first page.
    page_counter: Optional[int] = None
    page_ms: int = 0
    page_start_ms: int = 0
    page_warmup_ms: int = 0

    def relayed(self):
        """Whether the agent answers through udp_relay.py."""
        return (self.snmp_delay_ms is not None or self.supplies_end_of_view or self.snmp_forger or
                self.counter_answer_names is not None)

    def error_state(self):
        """hrPrinterDetectedErrorState as two bytes."""
        value = 0
        for knob, bit in ERROR_BITS.items():
            if getattr(self, knob):
                value |= 0x8000 >> bit
        return value.to_bytes(2, "big")

    def identification(self):
        if self.empty_device_id:
            return ""
        if self.device_id is not None:
            return self.device_id
        return "MFG:VQ;CMD:PCL;MDL:%s;CLS:PRINTER;" % self.model


class SimPrinter(SimHost):
    """One printer namespace with its agent, SLP responder and raw sink."""

    def __init__(self, net, index, setup):
        super().__init__(net, "p", index, setup.subnet)
        self.setup = setup
        self.ip = "%s.%d" % (SUBNETS[setup.subnet], FIRST_PRINTER_HOST + net.hosts_on(setup.subnet, index))
        self.sysname = setup.sysname if setup.sysname is not None else "vqsim-printer-%d" % index
        self.location = (setup.location if setup.location is not None
                         else "simulated network %s" % net.run_id)
        self.sink_dir = os.path.join(self.dir, "sink")
        self.slp_log = os.path.join(self.dir, "slp.log")
        self.snmp_log = os.path.join(self.dir, "snmp.log")
        self.pages_path = os.path.join(self.dir, "pages")
        self.mac = None
        self.ifindex = None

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
        super().build_links([self.ip])
        info = json.loads(run(["ip", "-n", self.ns, "-j", "link", "show", self.ifname]).stdout)[0]
        self.mac = info["address"]
        self.ifindex = info["ifindex"]

    def start_services(self):
        py = sys.executable
        if self.setup.snmp and self.setup.snmp_fault:
            self.snmpd = self.start("snmp-garbage", [
                py, os.path.join(HERE, "snmp_garbage.py"), "--addr", self.ip,
                "--kind", self.setup.snmp_fault, "--log", self.snmp_log,
                "--ready", os.path.join(self.dir, "snmp.ready")], "snmp.out")
        elif self.setup.snmp:
            self.start_snmpd(self.snmpd_conf(), [u.create_line() for u in self.setup.v3_users])
            if self.setup.relayed():
                view = (["--view-ends-after", SUPPLIES_TABLE] if self.setup.supplies_end_of_view
                        else [])
                if self.setup.counter_answer_names:
                    view += ["--rename-answer", "%s=%s" % (LIFE_COUNT_OID, self.setup.counter_answer_names)]
                self.start("relay", [
                    py, os.path.join(HERE, "udp_relay.py"), "--listen", "%s:161" % self.ip,
                    "--upstream", "127.0.0.1:%d" % RELAYED_AGENT_PORT,
                    "--delay-ms", str(self.setup.snmp_delay_ms or 0),
                    "--delay-file", os.path.join(self.dir, "relay.delay"),
                    "--forge-file", os.path.join(self.dir, "relay.forge"),
                    "--log", os.path.join(self.dir, "relay.log"),
                    "--ready", os.path.join(self.dir, "relay.ready")] + view, "relay.out")
        if self.setup.slp:
            argv = [py, os.path.join(HERE, "slp_responder.py"), "--addr", self.ip,
                    "--attr", "x-vqnp-model=%s" % self.setup.model,
                    "--attr", "x-vqnp-name=%s" % self.sysname,
                    "--log", self.slp_log, "--ready", os.path.join(self.dir, "slp.ready")]
            if self.setup.slp_silent:
                argv.append("--silent")
            if self.setup.slp_fault:
                argv += ["--fault", self.setup.slp_fault]
            if self.setup.slp_empty_every:
                argv += ["--empty-every", str(self.setup.slp_empty_every)]
            self.start("slp", argv, "slp.out")
        if self.setup.sink == "accept":
            argv = [py, os.path.join(HERE, "raw_sink.py"), "--addr", self.ip,
                    "--dir", self.sink_dir, "--ready", os.path.join(self.dir, "sink.ready")]
            if self.setup.sink_rate:
                argv += ["--rate", str(self.setup.sink_rate)]
            if self.setup.sink_reset_after is not None:
                argv += ["--reset-after", str(self.setup.sink_reset_after)]
            if self.setup.sink_half_close:
                argv.append("--half-close")
            if self.setup.sink_chatter:
                argv += ["--chatter", str(self.setup.sink_chatter)]
            if self.setup.sink_refuse_for:
                argv += ["--refuse-for", str(self.setup.sink_refuse_for)]
            if self.setup.sink_never_read:
                argv += ["--never-read", str(self.setup.sink_never_read)]
            if self.setup.page_counter is not None:
                # A printer that moved keeps its count.
                start = self.page_count()[0] if os.path.exists(self.pages_path) else self.setup.page_counter
                argv += ["--pages", self.pages_path, "--pages-start", str(start),
                         "--page-ms", str(self.setup.page_ms),
                         "--start-ms", str(self.setup.page_start_ms),
                         "--warmup-ms", str(self.setup.page_warmup_ms)]
            if self.setup.sink_pause_after is not None:
                argv += ["--pause-after", str(self.setup.sink_pause_after),
                         "--pause-for", str(self.setup.sink_pause_for)]
            if self.setup.sink_drop_syns:
                argv.append("--drop-syns")
            self.start("sink", argv, "sink.out")

    def move_to(self, ip, timeout=30):
        """The printer gets another address, as after a power cut and a new
        DHCP lease: its programs stop, the namespace's address changes, and
        its agent, responder and sink come back on the new address. Its logs
        and the jobs its sink kept stay. The client forgets the old
        address's hardware address, as the announcement of a host taking an
        address makes it do."""
        self.stop_services()
        old = self.ip
        run(["ip", "-n", self.ns, "addr", "del", old + "/24", "dev", self.ifname])
        run(["ip", "-n", self.ns, "addr", "add", ip + "/24", "dev", self.ifname])
        for address in (old, ip):
            run(["ip", "-n", self.net.client_ns, "neigh", "flush", "to", address], check=False)
        self.ip = ip
        self.start_services()
        wait_for(self.ready, timeout, "%s to come back on %s" % (self.ns, ip))

    def snmpd_conf(self):
        ident = self.setup.identification().replace("\\", "\\\\").replace('"', '\\"')
        # Behind a relay the agent listens on loopback; it still serves the
        # printer interface's own IP-MIB and IF-MIB data.
        listen = ("udp:127.0.0.1:%d" % RELAYED_AGENT_PORT
                  if self.setup.relayed() else "udp:%s:161" % self.ip)
        # A printer with a Printer MIB takes SETs of its error state and its
        # trays' levels, so a test can change its condition while it runs
        # (set_conditions, set_tray_level).
        access = "rwcommunity" if self.setup.supplies is not None else "rocommunity"
        lines = ["agentAddress %s" % listen]
        if self.setup.v1:
            lines.append("%s %s default" % (access, self.setup.community))
        for user in self.setup.v3_users:
            lines.append("%s %s %s" % ("rwuser" if self.setup.supplies is not None else "rouser",
                                       user.name, user.level))
        if self.setup.claims_params:
            ifindex, mac = self.setup.claims_params
            lines += ["override 1.3.6.1.2.1.4.20.1.2.%s integer %d" % (self.ip, ifindex),
                      "override 1.3.6.1.2.1.2.2.1.6.%d octet_str 0x%s" % (ifindex, mac.replace(":", ""))]
        if any(c in self.sysname for c in "\r\n") or len(self.sysname) > 255:
            # A line break cannot stand in a configuration line, nor a name
            # longer than sysName may be; the value is served through an
            # override, written in hex.
            lines += ["sysName placeholder",
                      "override %s octet_str 0x%s" % (SYSNAME_OID, self.sysname.encode("utf-8").hex())]
        else:
            lines.append("sysName %s" % self.sysname)
        if self.location:
            lines.append("sysLocation %s" % self.location)
        lines += ["sysContact nobody",
                  'override %s octet_str "%s"' % (DEVICE_ID_OID, ident)]
        return lines + self.printer_mib_conf() + self.input_table_conf() + self.page_counter_conf()

    def input_table_conf(self):
        """The input table's rows, hrDeviceIndex 1, rows numbered from 1."""
        lines = []
        for row, tray in enumerate(self.setup.inputs or [], start=1):
            text = lambda value: None if value is None else "0x" + (value.encode("utf-8").hex() or "00")
            for column, kind, value in ((2, "integer", tray.type), (3, "integer", tray.unit),
                                        (4, "integer", tray.feed), (5, "integer", tray.cross_feed),
                                        (9, "integer", tray.max_capacity), (10, "integer", tray.level),
                                        (12, "octet_str", text(tray.media_name)),
                                        (13, "octet_str", text(tray.name)),
                                        (18, "octet_str", text(tray.description)),
                                        (21, "octet_str", text(tray.media_type))):
                if value is not None:
                    # The level may be SET (set_tray_level), as paper taken out or put in.
                    lines.append("override %s%s.%d.1.%d %s %s" % ("-rw " if column == 10 else "", INPUT_ENTRY,
                                                                   column, row, kind, value))
        return lines

    def page_counter_conf(self):
        """snmpd serves the sink's page count through page_agent.py."""
        if self.setup.page_counter is None:
            return []
        wrapper = os.path.join(self.dir, "page-agent.sh")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" "%s" "%s" "$@"\n' % (
                sys.executable, os.path.join(HERE, "page_agent.py"), self.pages_path))
        os.chmod(wrapper, 0o755)
        return ["pass_persist .%s %s" % (oid, wrapper) for oid in (LIFE_COUNT_OID, PRINTER_STATUS_OID)]

    def page_count(self):
        """(count, hrPrinterStatus) as the page engine last wrote them."""
        with open(self.pages_path) as f:
            count, status = f.read().split()
        return int(count), int(status)

    def pages_counted(self):
        """(time.monotonic(), count) as each page was counted, in order."""
        try:
            with open(self.pages_path + ".log") as f:
                return [(float(t), int(c)) for t, c in (line.split() for line in f)]
        except FileNotFoundError:
            return []

    def printer_mib_conf(self):
        if self.setup.supplies is None:
            return []
        lines = ["override -rw %s octet_str 0x%s" % (ERROR_STATE_OID, self.setup.error_state().hex())]
        colorants = []
        row = 0
        for s in self.setup.supplies:
            row = s.index if s.index is not None else row + 1
            colorant = 0
            if s.colorant:
                if s.colorant not in colorants:
                    colorants.append(s.colorant)
                colorant = colorants.index(s.colorant) + 1
            for column, kind, value in ((3, "integer", colorant), (4, "integer", s.supply_class),
                                        (5, "integer", s.type),
                                        (6, "octet_str", "0x" + (s.name_bytes().hex() or "00")),
                                        (7, "integer", s.unit),
                                        (8, "integer", s.max_capacity), (9, "integer", s.level)):
                if value is not None:
                    lines.append("override %s.%d.1.%d %s %s" % (SUPPLIES_ENTRY, column, row, kind, value))
        if self.setup.device_description is not None:
            lines.append("override %s octet_str 0x%s" % (DEVICE_DESCRIPTION,
                                                         self.setup.device_description.encode().hex()))
        if self.setup.charset is not None:
            lines += ["override %s.1 integer 1" % CURRENT_LOCALIZATION,
                      "override %s.1.1 integer %d" % (LOCALIZATION_CHARSET, self.setup.charset)]
        for index, name in enumerate(colorants, start=1):
            lines.append("override %s.%d octet_str 0x%s" % (COLORANT_VALUE, index, name.encode().hex()))
        return lines

    def set_conditions(self, **conditions):
        """Changes the error state the agent serves (tray_empty, door_open,
        jammed), with a SET from inside the printer's own namespace."""
        for knob in conditions:
            if knob not in ERROR_BITS:
                raise SimNetError("no such printer condition: " + knob)
        self.setup = dataclasses.replace(self.setup, **conditions)
        run(self.exec_prefix() + ["snmpset", "-v1", "-c", self.setup.community, "-t", "1", "-r", "2",
                                  "-M", "", "-m", "", self.ip, ERROR_STATE_OID, "x",
                                  self.setup.error_state().hex()],
            env=dict(os.environ, MIBS="", MIBDIRS=""))

    def services_ready(self):
        if self.setup.slp and not self.marked_ready("slp.ready"):
            return False
        if self.setup.sink == "accept" and not self.marked_ready("sink.ready"):
            return False
        if self.setup.snmp:
            # A broken agent (snmp_fault) is only waited for until it listens.
            # Behind a relay (snmp_delay_ms) the port seen is the relay's, which
            # binds before it is ready, and the GET goes through it to snmpd.
            if not self.setup.v1 and not self.setup.snmp_fault:
                return self.v3_agent_ready()
            return self.agent_ready(self.ip, None if self.setup.snmp_fault else self.setup.community)
        return True

    def v3_agent_ready(self):
        """An agent without communities is ready once it reports an unknown
        user to an unauthenticated request (no passphrase is needed)."""
        if not udp_port_open(self.snmpd.pid, self.ip, 161):
            return False
        if not self.agent_answers:
            r = run(self.exec_prefix() + ["snmpget", "-v3", "-l", "noAuthNoPriv", "-u", "readiness-probe",
                                          "-t", "0.3", "-r", "0", "-M", "", "-m", "", self.ip, SYSNAME_OID],
                    check=False, env=dict(os.environ, MIBS="", MIBDIRS=""))
            self.agent_answers = "Unknown user name" in (r.stdout + r.stderr)
        return self.agent_answers

    def change_v3_user(self, user, timeout=30):
        """Gives the agent's user `user.name` new settings (passphrases) while
        the network runs: the agent restarts with the persistent folder it
        had, so its engine ID stays."""
        users = [u for u in self.setup.v3_users if u.name != user.name] + [user]
        self.setup = dataclasses.replace(self.setup, v3_users=users)
        self.snmpd.stop()
        self.processes.remove(self.snmpd)
        self.agent_answers = False
        self.start_snmpd(self.snmpd_conf(), [u.create_line() for u in users])
        wait_for(self.ready, timeout, "the agent of %s to come back" % self.ns)

    def forge(self, *kinds):
        """The relay answers the next SNMPv3 requests of each kind itself, one
        after the other, once each (see udp_relay.py --forge-file);
        snmp_forger must be set."""
        write_atomic(os.path.join(self.dir, "relay.forge"), "".join("%s 1\n" % kind for kind in kinds))

    def forgeries_left(self):
        return os.path.exists(os.path.join(self.dir, "relay.forge"))

    def relayed_requests(self):
        """Every request the relay heard, oldest first (see udp_relay.py --log)."""
        return read_json_lines(os.path.join(self.dir, "relay.log"))

    def set_snmp_delay(self, ms):
        """Changes the relay's delay (snmp_delay_ms must have started one)."""
        write_atomic(os.path.join(self.dir, "relay.delay"), str(ms))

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


class SimFlooder(SimHost):
    """The namespace of one FloodSetup, with its addresses and programs."""

    def __init__(self, net, index, setup, first_host):
        super().__init__(net, "f", index, setup.subnet)
        self.setup = setup
        if first_host + setup.addresses > 255:
            raise SimNetError("too many flood addresses on subnet %d" % setup.subnet)
        self.ips = ["%s.%d" % (SUBNETS[setup.subnet], first_host + k) for k in range(setup.addresses)]
        self.silent_ips = self.ips[:setup.silent_snmp]
        self.stats_path = os.path.join(self.dir, "flood.json")
        self.snmp_log = os.path.join(self.dir, "snmp.log")
        self.silent = None

    def build_links(self):
        super().build_links(self.ips)

    def start_services(self):
        py = sys.executable
        answering = self.ips[self.setup.silent_snmp:]
        if self.setup.snmp and answering:
            self.start_snmpd([
                "agentAddress %s" % ",".join("udp:%s:161" % ip for ip in answering),
                "rocommunity vortex default",
                "sysName flood-%d" % self.index,
                'override %s octet_str "MFG:Other;MDL:%s;"' % (DEVICE_ID_OID, self.setup.model)])
        if self.silent_ips:
            argv = [py, os.path.join(HERE, "snmp_garbage.py"), "--kind", "silent",
                    "--log", self.snmp_log, "--ready", os.path.join(self.dir, "snmp.ready")]
            for ip in self.silent_ips:
                argv += ["--addr", ip]
            self.silent = self.start("snmp-silent", argv, "snmp.out")
        argv = [py, os.path.join(HERE, "slp_flooder.py"), "--listen-addr", self.ips[0],
                "--model", self.setup.model, "--burst", str(self.setup.burst),
                "--duration", str(self.setup.duration), "--rate", str(self.setup.rate),
                "--stats", self.stats_path, "--ready", os.path.join(self.dir, "flood.ready")]
        if self.setup.continuous_after is not None:
            argv += ["--continuous-after", str(self.setup.continuous_after)]
        for ip in self.ips:
            argv += ["--addr", ip]
        self.start("flood", argv, "flood.out")

    def services_ready(self):
        if not self.marked_ready("flood.ready"):
            return False
        if self.silent and not self.marked_ready("snmp.ready"):
            return False
        if self.snmpd:
            return self.agent_ready(self.ips[-1], "vortex")
        return True

    def stats(self):
        """{"requests", "sent", "first_request", "requesters"} of the flood so far."""
        with open(self.stats_path) as f:
            return json.load(f)

    def snmp_requests(self):
        """SNMP datagrams the silent addresses heard, oldest first."""
        return read_json_lines(self.snmp_log)
