"""The processes of the simulated network: running a command, a long-lived
program inside a namespace stopped by its pid, waiting for a condition, the
logs the programs write, and the command line that runs the backend as CUPS
does."""

import json
import os
import subprocess
import threading
import time


class SimNetError(RuntimeError):
    pass


def write_atomic(path, text):
    """Writes a whole file under its name: a reader sees the old text or the
    new, never a part. The temporary name is the writing thread's own, so
    two threads writing one file never share it."""
    tmp = "%s.%d-%d.tmp" % (path, os.getpid(), threading.get_ident())
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, path)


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
