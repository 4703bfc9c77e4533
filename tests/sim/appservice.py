"""vqip-printer-app run as its systemd unit runs it, in a SimNet's client namespace.

The machine this runs on may have no systemd running (a container, an
autopkgtest testbed), and a service started by systemd lives in the machine's
own network namespace, where no simulated printer is. So the unit file is read
and done by hand, for the part of systemd's rules that the unit uses:

  * Environment= and then EnvironmentFile= (a leading "-": the file may be
    missing), later assignments winning;
  * ExecStart=, with "${NAME}" replaced inside a word by the value (one word
    whatever it holds) and "$NAME" as a word of its own split at whitespace;
  * StateDirectory= (folders under /var/lib, StateDirectoryMode=) and
    BindPaths= (a bind mount in the service's own mount namespace: here the
    one `ip netns exec` makes).

A run in the build tree (tests, the demo, the benchmarks) takes the source
tree's unit and replaces the machine's folders by its own: the program is the
build's, reached through a link of another name (PAPPL names its sub-command
socket /run/NAME.sock and its state after the program's name, so parallel
runs and the machine's own service never meet), and state, spool, TLS and log
folders live in the run's work directory. The autopkgtest takes the installed
unit as it is and only sends the log to a file it can show.

    unit = UnitCommand.read(UNIT_FILE)
    app = AppService(net, unit, program=BUILD + "/vqip-printer-app").start()
    app.sub(["status"])                 # CompletedProcess of a sub-command
    names = app.wait_printers(2)        # the printers' names, once there are 2
    app.stop()                          # also when the network goes down
"""

import os
import http.client
import re
import shlex
import socket
import time

from simcups import ipp_body, ipp_response
from simnet import SimNetError, SimProcess, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_UNIT = os.path.join(HERE, "..", "..", "debian", "vqip-printer-app.service")
INSTALLED_UNIT = "/lib/systemd/system/vqip-printer-app.service"
TLS_FOLDER = "/etc/cups/ssl"


def _unquote(value):
    value = value.strip()
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
        return value[1:-1]
    return value


class UnitCommand:
    """What the unit's [Service] section says, as values."""

    def __init__(self, lines):
        self.environment_lines = []
        self.environment_files = []
        self.exec_start = None
        self.state_directories = []
        self.state_mode = 0o755
        self.bind_paths = []
        section = None
        for raw in lines:
            line = raw.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[Service]" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            if key == "Environment":
                self.environment_lines.append(value)
            elif key == "EnvironmentFile":
                self.environment_files.append(value)
            elif key == "ExecStart":
                self.exec_start = value
            elif key == "StateDirectory":
                self.state_directories += value.split()
            elif key == "StateDirectoryMode":
                self.state_mode = int(value, 8)
            elif key == "BindPaths":
                self.bind_paths += [tuple(p.split(":", 1)) for p in value.split()]
        if not self.exec_start:
            raise SimNetError("the unit has no ExecStart")

    @classmethod
    def read(cls, path):
        with open(path) as f:
            return cls(f.read().splitlines())

    def environment(self):
        env = {}
        for line in self.environment_lines:
            for word in shlex.split(line):
                name, value = word.split("=", 1)
                env[name] = value
        for entry in self.environment_files:
            optional = entry.startswith("-")
            path = entry[1:] if optional else entry
            if not os.path.exists(path):
                if optional:
                    continue
                raise SimNetError("the unit's EnvironmentFile %s is missing" % path)
            with open(path) as f:
                for line in f:
                    line = line.strip()
                    if not line or line.startswith(("#", ";")) or "=" not in line:
                        continue
                    name, value = line.split("=", 1)
                    env[name.strip()] = _unquote(value)
        return env

    def argv(self, env=None):
        """ExecStart as an argument vector, expanded with env (default: the
        unit's own environment)."""
        env = self.environment() if env is None else env
        argv = []
        for word in shlex.split(self.exec_start):
            alone = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
            if alone:
                argv += env.get(alone.group(1), "").split()
                continue
            argv.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}",
                               lambda m: env.get(m.group(1), ""), word))
        return argv

    def option(self, name, env=None):
        """The value of `-o NAME=VALUE` in ExecStart (the last one), or None."""
        argv = self.argv(env)
        value = None
        for i, word in enumerate(argv[:-1]):
            if word == "-o" and argv[i + 1].startswith(name + "="):
                value = argv[i + 1][len(name) + 1:]
        return value


def port_answers(net, port, host="127.0.0.1"):
    """Whether something accepts TCP connections on host:port inside the
    client namespace."""
    r = net.client_run(["python3", "-c",
                        "import socket,sys; s=socket.socket(); s.settimeout(2); "
                        "sys.exit(s.connect_ex((sys.argv[1], int(sys.argv[2]))))", host, str(port)],
                       timeout=20)
    return r.returncode == 0


class AppService:
    """One server of the application in the client namespace of net, started
    with the unit's command line; registered with net, which stops it."""

    def __init__(self, net, unit, program=None, private=True, extra_options=()):
        """program: the binary to run in place of the unit's (None: the
        unit's). private: the run's own name, state, spool, TLS and log
        folders instead of the machine's (the autopkgtest passes False and
        gets the unit's own, with the log in a file). extra_options: further
        (name, value) pairs, appended, so they win over the unit's."""
        self.net = net
        self.unit = unit
        self.env = unit.environment()
        self.argv = unit.argv(self.env)
        self.root = os.path.join(net.workdir, "app")
        os.makedirs(self.root, exist_ok=True)
        self.log_path = os.path.join(self.root, "app.log")
        self.name = "vqip-printer-app-%s" % net.run_id if private else os.path.basename(self.argv[0])
        self.program = os.path.join(self.root, self.name) if private else (program or self.argv[0])
        if private:
            os.symlink(os.path.abspath(program or self.argv[0]), self.program)
        self.private = private
        self.state_dir = (os.path.join(self.root, "state") if private
                          else unit.option("state-directory", self.env))
        self.tls_dir = os.path.join(self.root, "ssl") if private else None
        options = [("log-file", self.log_path), ("log-level", "debug")]
        if private:
            options += [("state-directory", self.state_dir),
                        ("spool-directory", os.path.join(self.root, "spool")),
                        ("config-file", os.path.join(self.root, "settings"))]
        options += list(extra_options)
        self.argv = [self.program] + self.argv[1:] + [w for n, v in options for w in ("-o", "%s=%s" % (n, v))]
        self.port = int(unit.option("server-port", self.env) or 0)
        self.process = None

    def _binds(self):
        binds = []
        for source, target in self.unit.bind_paths:
            if self.private and target == TLS_FOLDER:
                source = self.tls_dir
            if os.path.isdir(target):
                binds.append((source, target))
        return binds

    def _make_state_folders(self):
        if self.private:
            os.makedirs(self.tls_dir, mode=0o700, exist_ok=True)
            return
        for name in self.unit.state_directories:
            path = os.path.join("/var/lib", name)
            os.makedirs(path, exist_ok=True)
            os.chmod(path, self.unit.state_mode)

    def command(self):
        """The command line run in the client namespace: the bind mounts,
        then the server."""
        script = "".join('mount --bind "$%d" "$%d" && ' % (2 * i + 1, 2 * i + 2)
                         for i in range(len(self._binds())))
        words = [w for pair in self._binds() for w in pair]
        return self.net.client_cmd(["sh", "-c", script + 'shift %d && exec "$@"' % len(words),
                                    "sh"] + words + self.argv)

    def start(self, timeout=30):
        self._make_state_folders()
        env = dict(os.environ)
        env.update(self.env)
        self.process = SimProcess("vqip-printer-app", self.command(),
                                  os.path.join(self.root, "server.out"), env=env)
        self.net.extras.append(self)

        def running():
            if not self.process.alive():
                raise SimNetError("the application ended at start: %s %s"
                                  % (self.process.log_tail(), self.log_tail()))
            # "status" says "Server is not running." with status 0 too.
            r = self.sub(["status"], timeout=10)
            return r.returncode == 0 and r.stdout.startswith("Running")
        wait_for(running, timeout, "the application to answer its status sub-command", interval=0.2)
        return self

    def sub(self, argv, timeout=60):
        """A sub-command of the running server (through its socket), run in
        the client namespace too: most sub-commands start a server of their
        own when they find none, and `devices` runs discovery itself."""
        return self.net.client_run([self.program] + list(argv), timeout=timeout)

    def printer_names(self):
        r = self.sub(["printers"])
        return [line.split()[0] for line in r.stdout.splitlines() if line.strip()] \
            if r.returncode == 0 else []

    def wait_printers(self, count, timeout=60):
        """The printers' names once the server has at least count of them;
        found printers are added by the server itself."""
        names = []

        def enough():
            names[:] = self.printer_names()
            return len(names) >= count
        wait_for(enough, timeout, "%d printers in the application (it has %r; log %s)"
                 % (count, names, self.log_tail(1500)), interval=0.5)
        return list(names)

    def socket_path(self):
        return "/run/%s.sock" % self.name

    def printer_attributes(self, printer, names):
        """Get-Printer-Attributes of one printer, over the server's socket:
        {name: [values]}."""
        path = "/ipp/print/" + printer
        uri = "ipp://localhost" + path
        connection = _UnixHTTPConnection(self.socket_path())
        try:
            connection.request("POST", path, ipp_body(0x000B, ("printer-uri", uri), list(names)),
                               {"Content-Type": "application/ipp"})
            response = connection.getresponse()
            payload = response.read()
        finally:
            connection.close()
        if response.status != 200:
            raise SimNetError("Get-Printer-Attributes of %s: HTTP %d" % (printer, response.status))
        return ipp_response(payload, uri)

    def printer_uris(self):
        """{printer name: device URI} from the server's state file (PAPPL
        saves it shortly after a printer is added)."""
        uris = {}
        try:
            with open(os.path.join(self.state_dir, "vqip-printer-app.state")) as f:
                lines = f.read().splitlines()
        except OSError:
            return uris
        for line in lines:
            if line.startswith("<Printer ") and line.endswith(">"):
                fields = dict(w.split("=", 1) for w in shlex.split(line[9:-1]) if "=" in w)
                if "name" in fields and "uri" in fields:
                    uris[fields["name"]] = fields["uri"]
        return uris

    def log_tail(self, n=3000):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-n:]
        except OSError:
            return ""

    def stop(self):
        if not self.process:
            return
        if self.process.alive():
            self.sub(["shutdown"], timeout=30)
            deadline = time.monotonic() + 15
            while self.process.alive() and time.monotonic() < deadline:
                time.sleep(0.1)
        self.process.stop(grace=5)
        self.process = None
        # PAPPL leaves its socket behind.
        sock = self.socket_path()
        if os.path.exists(sock) and not _listening(sock):
            os.unlink(sock)


class _UnixHTTPConnection(http.client.HTTPConnection):
    """HTTP over the server's Unix socket (PAPPL keeps the connection open
    after a response, so the response is read by its length)."""

    def __init__(self, path):
        super().__init__("localhost", timeout=10)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


def _listening(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()

