"""The namespaces and links of the simulated network, and finding and
removing what a run left behind.

Every name (namespaces, links, the work directory) carries the run's id
after PREFIX, so two runs never collide and leftovers() can find one run's
remains by name alone."""

import os
import signal
import shutil
import tempfile
import time

from simproc import run

PREFIX = "vqsim-"
SUBNETS = ["10.77.0", "10.78.0"]
CLIENT_HOST = 1
FIRST_PRINTER_HOST = 10
FIRST_FLOOD_HOST = 100


def exec_prefix(ns):
    return ["ip", "netns", "exec", ns]


def add_namespace(ns):
    run(["ip", "netns", "add", ns])
    run(["ip", "-n", ns, "link", "set", "lo", "up"])


def add_bridge(bridge_ns, bridge):
    run(["ip", "-n", bridge_ns, "link", "add", bridge, "type", "bridge"])
    # Without an IGMP querier, snooped memberships expire after a few minutes
    # and the printers would stop hearing discovery.
    run(["ip", "-n", bridge_ns, "link", "set", bridge, "type", "bridge", "mcast_snooping", "0"])
    run(["ip", "-n", bridge_ns, "link", "set", bridge, "up"])


def attach(bridge_ns, bridge, port, ns, ifname, ips):
    """A veth pair from the bridge (end `port`) into ns (end `ifname`, holding
    the addresses ips, each a /24), both ends up."""
    run(["ip", "-n", bridge_ns, "link", "add", port, "type", "veth",
         "peer", "name", ifname, "netns", ns])
    run(["ip", "-n", bridge_ns, "link", "set", port, "master", bridge, "up"])
    for ip in ips:
        run(["ip", "-n", ns, "addr", "add", ip + "/24", "dev", ifname])
    run(["ip", "-n", ns, "link", "set", ifname, "up"])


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


def remove_namespace(ns):
    """Ends its processes and deletes it; the error text, or None."""
    kill_namespace_processes(ns)
    r = run(["ip", "netns", "del", ns], check=False)
    if r.returncode != 0 and "No such file" not in r.stderr:
        return r.stderr.strip()
    return None


def run_namespaces():
    """Namespaces of simulated networks that still exist."""
    return [line.split()[0] for line in run(["ip", "netns", "list"]).stdout.splitlines()
            if line.startswith(PREFIX)]


def leftovers(run_id):
    """Namespaces, processes and files of a run that still exist."""
    tag = PREFIX + run_id
    ns = [name for name in run_namespaces() if name.startswith(tag)]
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
        remove_namespace(ns)
    for path in left["files"]:
        if os.path.basename(path).startswith(tag):
            shutil.rmtree(path, ignore_errors=True)
    return leftovers(run_id)
