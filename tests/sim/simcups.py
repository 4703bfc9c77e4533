"""A private CUPS scheduler inside the client namespace of a SimNet.

Debian's cupsd runs with a configuration of its own (ServerRoot, cache, state,
spool and log folders under the run's work directory, a private Unix socket,
LogLevel debug) and a private ServerBin whose backend/ holds only the backend
under test, as `vqip`, owned by root with mode 0755 so that cupsd runs it as
its unprivileged user. No other backend can run, so nothing CUPS starts sends
anything outside the namespace; the machine's own CUPS is not touched.
cups-client commands reach it through CUPS_SERVER=<socket>.

    with SimNet(setups, build_dir=BUILD) as net:
        cups = CupsServer(net, "/path/to/vqip-sim").start()   # stopped with net
        cups.lp(["lpinfo", "-v"])              # CompletedProcess, in the client ns
        cups.add_queue("q1", net.printers[0].uri)
        job = cups.print_file("q1", path)      # job id
        cups.wait_job_done(job)                 # {"state": "completed", ...}
        cups.error_log()                        # text of the scheduler's log
"""

import grp
import os
import re
import shutil
import socket
import struct
import subprocess
import time

from simnet import SimNetError, SimProcess, wait_for
from simppd import sim_ppd_dir

SYSTEM_SERVERBIN = "/usr/lib/cups"
SYSTEM_DATADIR = "/usr/share/cups"
LP_GID = grp.getgrnam("lp").gr_gid
DEVICED = os.path.join(SYSTEM_SERVERBIN, "daemon", "cups-deviced")

POLICY = """<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""


def cups_available():
    """Why a private scheduler cannot run here, or None."""
    for tool in ("cupsd", "lpinfo", "lpadmin", "lp", "lpstat"):
        if not shutil.which(tool):
            return "%s is not installed (packages cups-daemon, cups-client)" % tool
    if not os.access(DEVICED, os.X_OK):
        return "%s is missing (Debian package cups): lpinfo needs it" % DEVICED
    return None


def parse_lpinfo(text):
    """`lpinfo -l -v` output as {uri: {field: value}}, "uri" among the fields."""
    devices, current = {}, None
    for line in text.splitlines():
        m = re.match(r"Device: uri = (.*)$", line)
        if m:
            current = {"uri": m.group(1)}
            devices[current["uri"]] = current
            continue
        m = re.match(r"\s+([a-z-]+) = (.*)$", line)
        if m and current is not None:
            current[m.group(1)] = m.group(2)
    return devices


def require_lp_reaches_ppds(build_dir, create=False):
    """Fails unless the lp user, as which CUPS runs the backend, can enter
    the folder that holds the PPD folder compiled into vqip-sim (CMake picks
    one outside a build that lp cannot enter). With create, the folder is
    made first, for a network that writes its PPD files there later; without,
    a missing folder fails too."""
    ppd_dir = os.path.dirname(sim_ppd_dir(build_dir))
    if create:
        os.makedirs(ppd_dir, exist_ok=True)
    if subprocess.run(["test", "-x", ppd_dir], user="lp").returncode != 0:
        raise SimNetError("the lp user cannot enter %s, where vqip-sim looks for its PPD files: "
                          "build in a folder that every user may traverse" % ppd_dir)


class CupsServer:
    """One private cupsd; registered with its SimNet, which stops it first."""

    def __init__(self, net, backend, model_dir=None, settings=None, other_backends=None,
                 snmp_community=None):
        """model_dir: a folder of PPD files that cups-driverd offers (lpinfo -m)
        in place of the machine's own. settings: {name: value} handed to every
        backend, as an administrator sets them with SetEnv in cups-files.conf.
        other_backends: {scheme: path} of further backends to install beside
        vqip (a benchmark's references). snmp_community: the community CUPS's
        own backends ask printers with (snmp.conf), for references that read
        supplies."""
        self.net = net
        self.backend = backend
        self.model_dir = model_dir
        self.settings = dict(settings or {})
        self.other_backends = dict(other_backends or {})
        self.snmp_community = snmp_community
        self.root = os.path.join(net.workdir, "cups")
        self.etc = os.path.join(self.root, "etc")
        self.serverbin = os.path.join(self.root, "lib")
        self.logdir = os.path.join(self.root, "log")
        self.cache_dir = os.path.join(self.root, "cache")
        self.socket = os.path.join(self.root, "cups.sock")
        self.process = None

    def _write_config(self):
        for d in (self.root, self.etc, os.path.join(self.etc, "ppd"), os.path.join(self.etc, "ssl"),
                  self.serverbin, os.path.join(self.serverbin, "backend"), self.logdir,
                  os.path.join(self.root, "spool")):
            os.makedirs(d, exist_ok=True)
            os.chmod(d, 0o755)
        # The scheduler's own folders, with the owners and modes it expects:
        # backends run as lp and write the model cache into CacheDir.
        for d, mode in ((self.cache_dir, 0o770), (os.path.join(self.root, "state"), 0o755),
                        (os.path.join(self.root, "spool", "jobs"), 0o710),
                        (os.path.join(self.root, "spool", "tmp"), 0o1770)):
            os.makedirs(d, exist_ok=True)
            os.chown(d, 0, LP_GID)
            os.chmod(d, mode)
        # Only the backend under test (and the references asked for): no other
        # backend may reach anything.
        for scheme, path in [("vqip", self.backend)] + sorted(self.other_backends.items()):
            target = os.path.join(self.serverbin, "backend", scheme)
            shutil.copyfile(path, target)
            os.chown(target, 0, 0)
            os.chmod(target, 0o755)
        # cups-deviced and cups-exec, and the filters a raw queue never uses;
        # no notifier, driver or CGI program of the machine's.
        for sub in ("daemon", "filter", "monitor", "notifier", "cgi-bin", "driver"):
            system = os.path.join(SYSTEM_SERVERBIN, sub)
            if sub in ("daemon", "filter", "monitor") and os.path.isdir(system):
                os.symlink(system, os.path.join(self.serverbin, sub))
            else:
                os.makedirs(os.path.join(self.serverbin, sub), mode=0o755)
        data_dir = []
        if self.model_dir:
            # The machine's data folder, but with a model/ folder of our own.
            data = os.path.join(self.root, "data")
            os.makedirs(os.path.join(data, "model"), mode=0o755)
            os.chmod(data, 0o755)
            for name in os.listdir(SYSTEM_DATADIR):
                if name not in ("model", "drv"):
                    os.symlink(os.path.join(SYSTEM_DATADIR, name), os.path.join(data, name))
            for name in os.listdir(self.model_dir):
                if name.endswith(".ppd"):
                    shutil.copyfile(os.path.join(self.model_dir, name),
                                    os.path.join(data, "model", name))
                    os.chmod(os.path.join(data, "model", name), 0o644)
            data_dir = ["DataDir %s" % data]
        with open(os.path.join(self.etc, "cups-files.conf"), "w") as f:
            f.write("\n".join(data_dir + [
                "ServerRoot %s" % self.etc,
                "ServerBin %s" % self.serverbin,
                "CacheDir %s" % self.cache_dir,
                "StateDir %s" % os.path.join(self.root, "state"),
                "RequestRoot %s" % os.path.join(self.root, "spool", "jobs"),
                "TempDir %s" % os.path.join(self.root, "spool", "tmp"),
                "ErrorLog %s" % os.path.join(self.logdir, "error_log"),
                "AccessLog %s" % os.path.join(self.logdir, "access_log"),
                "PageLog %s" % os.path.join(self.logdir, "page_log"),
                # Both default to the machine's own CUPS folders.
                "Printcap %s" % os.path.join(self.root, "printcap"),
                "ServerKeychain %s" % os.path.join(self.etc, "ssl"),
                "User lp", "Group lp", "SystemGroup root", "PeerCred on",
                "FileDevice No"] +
                # SetEnv belongs here, not in cupsd.conf (which ignores it).
                ["SetEnv %s %s" % item for item in sorted(self.settings.items())] + [""]))
        if self.snmp_community:
            with open(os.path.join(self.etc, "snmp.conf"), "w") as f:
                f.write("Community %s\n" % self.snmp_community)
        with open(os.path.join(self.etc, "cupsd.conf"), "w") as f:
            f.write("\n".join([
                "LogLevel debug", "MaxLogSize 0",
                "Listen %s" % self.socket,
                "Browsing No", "BrowseLocalProtocols none", "DefaultShared No",
                "WebInterface No", "DefaultAuthType Basic",
                "ErrorPolicy stop-printer", "JobRetryLimit 1",
                "<Location />", "  Order allow,deny", "  Allow localhost", "</Location>",
                "<Location /admin>", "  Order allow,deny", "  Allow localhost", "</Location>",
                POLICY]))

    def start(self, timeout=20):
        reason = cups_available()
        if reason:
            raise SimNetError(reason)
        if not os.path.exists(self.etc):
            self._write_config()
            self.net.extras.append(self)
        self.process = SimProcess("cupsd", self.net.client_cmd([
            "cupsd", "-f", "-c", os.path.join(self.etc, "cupsd.conf"),
            "-s", os.path.join(self.etc, "cups-files.conf")]),
            os.path.join(self.logdir, "cupsd.out"), env=self._daemon_env())

        def accepting():
            if not self.process.alive():
                raise SimNetError("cupsd ended at start: %s %s" % (self.process.log_tail(),
                                                                   self.error_log()[-2000:]))
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(self.socket)
                return True
            except OSError:
                return False
            finally:
                s.close()
        wait_for(accepting, timeout, "cupsd to listen on " + self.socket)
        return self

    def _daemon_env(self):
        # Namespaces do not separate Unix sockets: point the scheduler's
        # D-Bus client at a bus that does not exist, so that no job or
        # printer event of the private scheduler reaches the machine's bus.
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=%s" %
                   os.path.join(self.root, "no-system-bus"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def stop(self):
        if self.process:
            self.process.stop(grace=10)
            self.process = None

    def env(self):
        env = dict(os.environ, CUPS_SERVER=self.socket)
        env.pop("PRINTER", None)
        env.pop("LPDEST", None)
        return env

    def lp(self, argv, timeout=60, check=False):
        """Runs a cups-client command against this scheduler, in the client namespace."""
        return self.net.client_run(argv, timeout=timeout, env=self.env(), check=check)

    def error_log(self):
        try:
            with open(os.path.join(self.logdir, "error_log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def add_queue(self, name, uri, error_policy="stop-printer", ppd=None):
        """Makes an enabled raw queue for uri with lpadmin, as an administrator
        would (lpadmin warns that raw queues are deprecated; they still work);
        with ppd (a file's path), a queue with that PPD file instead."""
        model = ["-P", ppd] if ppd else ["-m", "raw"]
        r = self.lp(["lpadmin", "-p", name, "-v", uri] + model + ["-E",
                     "-o", "printer-error-policy=" + error_policy])
        if r.returncode != 0:
            raise SimNetError("lpadmin %s -v %s: %s%s" % (name, uri, r.stdout, r.stderr))

    def print_file(self, queue, path, options=()):
        r = self.lp(["lp", "-d", queue] + [x for o in options for x in ("-o", o)] + [path])
        m = re.search(r"request id is \S+-(\d+)", r.stdout)
        if r.returncode != 0 or not m:
            raise SimNetError("lp: %s%s" % (r.stdout, r.stderr))
        return int(m.group(1))

    def printer(self, queue, names=("printer-state-reasons", "marker-colors", "marker-levels",
                                    "marker-names", "marker-types")):
        """The queue's printer attributes over IPP: {name: [values]}."""
        return get_printer_attributes(self.socket, queue, list(names))

    def job(self, job_id):
        """The job as the scheduler reports it over IPP: {"state": name,
        "reasons": [...], "message": text}."""
        return get_job_attributes(self.socket, job_id)

    def wait_job_done(self, job_id, timeout=60):
        """Waits until the job is completed, canceled or aborted, or is held
        back because its printer stopped; returns the job's report."""
        deadline = time.monotonic() + timeout
        while True:
            job = self.job(job_id)
            if job["state"] in ("completed", "canceled", "aborted", "stopped"):
                return job
            if job["state"] == "pending" and "printer-stopped" in job["reasons"]:
                return job
            if time.monotonic() > deadline:
                raise SimNetError("job %d still %s after %ss" % (job_id, job, timeout))
            time.sleep(0.2)

    def page_totals(self, job_id):
        """The page totals the scheduler logged for a job, oldest first,
        counted from the backend's "PAGE:" lines ("QUEUE USER JOB [TIME]
        total N ...")."""
        with open(os.path.join(self.logdir, "page_log")) as f:
            return [int(m.group(1)) for m in
                    (re.match(r"\S+ \S+ %d \[[^]]*\] total (\d+) " % job_id, l) for l in f) if m]


def write_job_file(net, name, data):
    """A job file in the network's folder, readable by the scheduler."""
    path = os.path.join(net.workdir, name)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o644)
    return path


def start_network_with_scheduler(net, backend, **options):
    """Starts `net`, then a scheduler on it; a scheduler that fails to start
    takes the network down with it. Returns (net, cups); stopping the network
    stops the scheduler too."""
    net.start()
    try:
        return net, CupsServer(net, backend, **options).start()
    except BaseException:
        net.stop()
        raise


JOB_STATES = {3: "pending", 4: "held", 5: "processing", 6: "stopped", 7: "canceled",
              8: "aborted", 9: "completed"}


def _ipp_attr(tag, name, value):
    name, value = name.encode(), value if isinstance(value, bytes) else value.encode()
    return struct.pack("!BH", tag, len(name)) + name + struct.pack("!H", len(value)) + value


def ipp_body(operation, target, names):
    """An IPP request asking for the attributes `names` of target (name, uri)."""
    return struct.pack("!BBHI", 2, 0, operation, 1) + b"\x01" + b"".join([
        _ipp_attr(0x47, "attributes-charset", "utf-8"),
        _ipp_attr(0x48, "attributes-natural-language", "en"),
        _ipp_attr(0x45, target[0], target[1]),
        _ipp_attr(0x42, "requesting-user-name", "root"),
        _ipp_attr(0x44, "requested-attributes", names[0])] +
        [_ipp_attr(0x44, "", n) for n in names[1:]]) + b"\x03"


def ipp_response(payload, what):
    """An IPP response's attributes: {name: [values]}; a failed status raises."""
    status = struct.unpack_from("!H", payload, 2)[0]
    if status >= 0x0100:
        raise SimNetError("IPP status 0x%04x for %s" % (status, what))
    attrs, name, pos = {}, None, 8
    while pos < len(payload):
        tag = payload[pos]
        pos += 1
        if tag < 0x10:
            if tag == 0x03:
                break
            continue
        nlen = struct.unpack_from("!H", payload, pos)[0]
        name = payload[pos + 2:pos + 2 + nlen].decode() or name
        pos += 2 + nlen
        vlen = struct.unpack_from("!H", payload, pos)[0]
        raw = payload[pos + 2:pos + 2 + vlen]
        pos += 2 + vlen
        value = struct.unpack("!i", raw)[0] if tag in (0x21, 0x23) else raw.decode("utf-8", "replace")
        attrs.setdefault(name, []).append(value)
    return attrs


def _ipp_request(socket_path, operation, path, target, names):
    """One IPP request to the scheduler's Unix socket: {name: [values]}."""
    body = ipp_body(operation, target, names)
    head = ("POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, len(body))).encode()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(socket_path)
        s.sendall(head + body)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    header, _, payload = data.partition(b"\r\n\r\n")
    if not header.startswith(b"HTTP/1.1 200"):
        raise SimNetError("IPP request failed: %r" % header[:200])
    return ipp_response(payload, target[1])


def get_job_attributes(socket_path, job_id):
    """One IPP Get-Job-Attributes request to the scheduler's Unix socket."""
    attrs = _ipp_request(socket_path, 0x0009, "/jobs", ("job-uri", "ipp://localhost/jobs/%d" % job_id),
                         ["job-state", "job-state-reasons", "job-printer-state-message",
                          "job-impressions-completed"])
    return {"state": JOB_STATES.get(attrs.get("job-state", [0])[0], "unknown"),
            "reasons": attrs.get("job-state-reasons", []),
            "message": (attrs.get("job-printer-state-message") or [""])[0],
            "impressions": (attrs.get("job-impressions-completed") or [0])[0]}


def get_printer_attributes(socket_path, queue, names):
    """One IPP Get-Printer-Attributes request: {name: [values]} for `names`."""
    return _ipp_request(socket_path, 0x000B, "/printers/" + queue,
                        ("printer-uri", "ipp://localhost/printers/" + queue), names)
