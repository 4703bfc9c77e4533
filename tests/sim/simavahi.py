"""DNS-SD on the simulated network: a private D-Bus system bus and
avahi-daemon for one namespace, and a phone stand-in (a namespace of its own
on subnet 0) that browses and resolves what is announced there.

avahi-daemon is not installed on this machine: its package would start a
system service announcing on the machine's real network. scripts/setup
extracts avahi-daemon's and avahi-utils's packages into AVAHI_ROOT
(/var/cache/vqip-test/avahi) instead, and each daemon here runs only inside a
namespace of the simulated network, on that namespace's one interface, with
its own configuration, its own bus (a dbus-daemon of its own on a socket in
the run's folder) and a private mount namespace: a tmpfs on /run for its pid
file and socket, and a passwd and group naming the user "avahi" that it asks
for, bound over the machine's for it alone.

    host = MdnsHost(net, net.client_ns, net.client_ifnames[0], "vqip-app")
    host.start()                    # host.env(): DBUS_SYSTEM_BUS_ADDRESS set
    phone = Phone(net)              # its own namespace, address and daemon
    phone.browse("_ipp._tcp")       # [Service(name, host, address, port, txt)]
"""

import dataclasses
import os
import re
import subprocess
import time
from typing import Dict, List

from simlinks import SUBNETS, attach, add_namespace, exec_prefix
from simproc import SimNetError, SimProcess, wait_for

AVAHI_ROOT = os.environ.get("VQIP_SIM_AVAHI_ROOT", "/var/cache/vqip-test/avahi")
AVAHI_DAEMON = os.path.join(AVAHI_ROOT, "usr/sbin/avahi-daemon")
AVAHI_BROWSE = os.path.join(AVAHI_ROOT, "usr/bin/avahi-browse")
PHONE_HOST = 200

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

# One interface, IPv4 only, nothing but what clients register: no wide-area
# (unicast DNS to the machine's resolvers), no reflector, no host info.
AVAHI_CONFIG = """[server]
host-name=%s
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-resolv-conf-dns-servers=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
"""

PRIVATE_USER = "avahi:x:64999:64999:private avahi-daemon:/nonexistent:/usr/sbin/nologin\n"
PRIVATE_GROUP = "avahi:x:64999:\n"


def require_avahi():
    """Fails (not skips) a run without the extracted avahi programs."""
    for path in (AVAHI_DAEMON, AVAHI_BROWSE):
        if not os.access(path, os.X_OK):
            raise SimNetError("%s is missing: run scripts/setup (it extracts avahi-daemon and "
                              "avahi-utils there without installing them)" % path)


@dataclasses.dataclass
class Service:
    name: str
    interface: str
    host: str
    address: str
    port: int
    txt: Dict[str, str]
    txt_entries: List[str]


def _unescape(text):
    """avahi-browse -p's escapes: \\DDD (decimal) and \\C."""
    return re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m.group(1))) if len(m.group(1)) == 3 else m.group(1), text)


def parse_browse(out):
    """The resolved ("=") lines of `avahi-browse -p -r` as Services."""
    services = []
    for line in out.splitlines():
        if not line.startswith("="):
            continue
        fields = line.split(";", 9)
        if len(fields) != 10:
            raise SimNetError("avahi-browse line with %d fields: %r" % (len(fields), line))
        entries = [_unescape(t) for t in re.findall(r'"((?:[^"\\]|\\.)*)"', fields[9])]
        txt = {}
        for entry in entries:
            key, _, value = entry.partition("=")
            txt[key] = value
        services.append(Service(name=_unescape(fields[3]), interface=fields[1], host=fields[6],
                                address=fields[7], port=int(fields[8]), txt=txt, txt_entries=entries))
    return services


class MdnsHost:
    """A bus and avahi-daemon for namespace `ns`, on its interface `ifname`,
    calling itself HOST_NAME.local. Registered with the network, which stops
    it before the namespaces go."""

    def __init__(self, net, ns, ifname, host_name):
        self.net = net
        self.ns = ns
        self.ifname = ifname
        self.host_name = host_name
        self.dir = os.path.join(net.workdir, "mdns-" + host_name)
        os.makedirs(self.dir, exist_ok=True)
        self.bus_path = os.path.join(self.dir, "bus")
        self.avahi_log = os.path.join(self.dir, "avahi.log")
        self.processes = []
        net.extras.append(self)

    @property
    def bus_address(self):
        return "unix:path=" + self.bus_path

    def env(self):
        return dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)

    def _write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self):
        bus_conf = self._write("bus.conf", BUS_CONFIG % self.bus_path)
        self.processes.append(SimProcess("dbus-" + self.host_name, exec_prefix(self.ns) + [
            "dbus-daemon", "--config-file=" + bus_conf, "--nofork", "--nopidfile"],
            os.path.join(self.dir, "dbus.log")))
        wait_for(lambda: os.path.exists(self.bus_path), 10, "the private D-Bus of " + self.host_name)
        avahi_conf = self._write("avahi-daemon.conf", AVAHI_CONFIG % (self.host_name, self.ifname))
        with open("/etc/passwd") as f:
            passwd = self._write("passwd", f.read() + PRIVATE_USER)
        with open("/etc/group") as f:
            group = self._write("group", f.read() + PRIVATE_GROUP)
        script = ('mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && '
                  'mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group && shift 2 && exec "$@"')
        self.processes.append(SimProcess("avahi-" + self.host_name, exec_prefix(self.ns) + [
            "unshare", "-m", "--propagation", "private", "sh", "-ec", script, "sh", passwd, group,
            AVAHI_DAEMON, "-f", avahi_conf, "--no-chroot", "--no-drop-root", "--no-rlimits", "--no-proc-title"],
            self.avahi_log, env=self.env()))
        wait_for(lambda: "Server startup complete" in self.log() or not self.processes[-1].alive(),
                 20, "avahi-daemon of " + self.host_name)
        if not self.processes[-1].alive():
            raise SimNetError("avahi-daemon of %s ended: %s" % (self.host_name, self.log()))
        return self

    def stop(self):
        for p in reversed(self.processes):
            p.stop()
        self.processes = []

    def log(self):
        try:
            with open(self.avahi_log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def browse(self, service_type, timeout=20):
        """What this host's daemon knows of `service_type` now, each entry
        resolved (avahi-browse -r -p -t: it ends when the cache is read and
        every resolver has answered)."""
        result = subprocess.run(exec_prefix(self.ns) + [AVAHI_BROWSE, "-r", "-p", "-t", "-k", service_type],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=timeout, env=self.env())
        if result.returncode != 0:
            raise SimNetError("avahi-browse %s: %s" % (service_type, result.stderr))
        return parse_browse(result.stdout)

    def wait_browse(self, service_type, names, timeout=30):
        """Browses until every name in `names` is resolved; the last list."""
        deadline = time.monotonic() + timeout
        while True:
            services = self.browse(service_type)
            if set(names) <= {s.name for s in services}:
                return services
            if time.monotonic() > deadline:
                raise SimNetError("%s saw %s of %s, not all of %s" % (
                    self.host_name, [s.name for s in services], service_type, sorted(names)))
            time.sleep(1)


class Phone(MdnsHost):
    """A client of the network in a namespace of its own on subnet 0
    (address .200), with its own daemon: what a phone on the same network
    sees and reaches."""

    def __init__(self, net):
        ns = "%s-ph" % net.client_ns[:-3]
        net._made_ns.append(ns)  # the network's teardown removes it, even half made
        add_namespace(ns)
        ifname = "ve%sph" % net.run_id
        self.ip = "%s.%d" % (SUBNETS[0], PHONE_HOST)
        attach(net.bridge_ns, net.bridge_name(0), "vb%sph" % net.run_id, ns, ifname, [self.ip])
        super().__init__(net, ns, ifname, "phone-" + net.run_id)
        self.start()

    def run(self, argv, timeout=60):
        return subprocess.run(exec_prefix(self.ns) + list(argv), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=timeout)
