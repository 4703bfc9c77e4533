"""The printer application (vqip-printer-app) on the simulated network: a
server in the client namespace with private state, spool, settings and
log, its sub-commands, and ipptool against it.

PAPPL's sub-commands reach the server through /run/NAME.sock, where NAME is
the program's file name, and that folder is shared by every namespace: each
run starts the program through a link named after the run, so runs never
meet. The server keeps its printers in its own state folder, removed with it.

    app = SimApp(net, APP)          # APP: the built vqip-printer-app
    app.start(auto_add=False)
    app.cli(["add", "-d", "office", "-v", uri, "-m", "vqip_pcl"])
    app.ipptool("office", ["get-printer-attributes.test"])
    app.stop()
"""

import os
import re
import shutil
import unittest
import subprocess
import time

from simproc import SimNetError, SimProcess, wait_for

APP = os.environ.get("VQIP_SIM_APP", "")
PORT = 8631
IPPTOOL_TESTS = "/usr/share/cups/ipptool"


def require_app():
    """Fails (not skips) a run without the built application."""
    if not os.access(APP, os.X_OK):
        raise SimNetError("VQIP_SIM_APP (%r) must name the built vqip-printer-app" % APP)
    if not shutil.which("ipptool"):
        raise SimNetError("ipptool (cups-ipp-utils) is missing: run scripts/setup")


class AppTestCase(unittest.TestCase):
    """A module's test class whose setUpClass brings up cls.net and starts
    cls.app: both are stopped, the application first, when the class ends."""

    @classmethod
    def tearDownClass(cls):
        try:
            cls.app.stop()
        finally:
            cls.net.stop()


class SimApp:
    def __init__(self, net, program=None, name=None):
        program = program or APP
        self.net = net
        self.name = name or "vqip-app-%s" % net.run_id
        self.dir = os.path.join(net.workdir, self.name)
        os.makedirs(self.dir, exist_ok=True)
        self.link = os.path.join(self.dir, self.name)
        if not os.path.exists(self.link):
            os.symlink(os.path.abspath(program), self.link)
        self.state = os.path.join(self.dir, "state")
        self.spool = os.path.join(self.dir, "spool")
        self.settings = os.path.join(self.dir, "settings")
        self.log_file = os.path.join(self.dir, "app.log")
        self.proc = None

    @property
    def socket(self):
        return "/run/%s.sock" % self.name

    def write_settings(self, values):
        with open(self.settings, "w") as f:
            for name, value in values.items():
                f.write("%s=%s\n" % (name, value))
        os.chmod(self.settings, 0o600)

    def start(self, auto_add=False, interval=0, options=(), listen="localhost", env=None):
        """Starts the server; `env` is its whole environment (default: ours)."""
        argv = [self.link, "server",
                "-o", "server-port=%d" % PORT,
                "-o", "listen-hostname=%s" % listen,
                "-o", "log-file=%s" % self.log_file,
                "-o", "log-level=debug",
                "-o", "state-directory=%s" % self.state,
                "-o", "spool-directory=%s" % self.spool,
                "-o", "config-file=%s" % self.settings,
                "-o", "auto-add=%s" % ("yes" if auto_add else "no"),
                "-o", "auto-add-interval=%d" % interval]
        for option in options:
            argv += ["-o", option]
        self.proc = SimProcess(self.name, self.net.client_cmd(argv), os.path.join(self.dir, "stdout.log"), env=env)
        wait_for(lambda: os.path.exists(self.socket) or not self.proc.alive(), 20, "the application's socket")
        if not self.proc.alive():
            raise SimNetError("the application ended: %s\n%s" % (self.proc.log_tail(), self.log_tail()))
        wait_for(lambda: self.cli(["printers"], check=False).returncode == 0, 20, "the application's answer")

    def stop(self):
        if self.proc and self.proc.alive():
            self.cli(["shutdown"], check=False)
            try:
                self.proc.proc.wait(20)
            except subprocess.TimeoutExpired:
                pass
            self.proc.stop()
        if os.path.exists(self.socket):
            os.unlink(self.socket)

    def cli(self, args, check=True, timeout=60):
        result = self.net.client_run([self.link] + list(args), timeout=timeout)
        if check and result.returncode != 0:
            raise SimNetError("%s %s: %s %s" % (self.name, " ".join(args), result.stdout, result.stderr))
        return result

    def printer_uri(self, printer):
        return "ipp://localhost:%d/ipp/print/%s" % (PORT, printer)

    def ipptool_folder(self):
        """CUPS's ipptool tests, copied as they are, beside the documents
        they print by name (document-a4.pdf, color.jpg, ...), which Debian
        does not ship: made here with Ghostscript."""
        folder = os.path.join(self.dir, "ipptool")
        if os.path.isdir(folder):
            return folder
        os.makedirs(folder)
        for name in os.listdir(IPPTOOL_TESTS):
            if name.endswith(".test"):
                shutil.copy(os.path.join(IPPTOOL_TESTS, name), folder)
        page = "/Helvetica findfont 36 scalefont setfont 72 500 moveto (Test page) show showpage"
        for name, device, paper, extra in (("document-a4.pdf", "pdfwrite", "a4", []),
                                           ("document-letter.pdf", "pdfwrite", "letter", []),
                                           ("document-a4.ps", "ps2write", "a4", []),
                                           ("document-letter.ps", "ps2write", "letter", []),
                                           ("color.jpg", "jpeg", "a4", ["-r50"]),
                                           ("gray.jpg", "jpeggray", "a4", ["-r50"])):
            subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sPAPERSIZE=" + paper,
                            "-sDEVICE=" + device] + extra + ["-o", os.path.join(folder, name), "-c", page],
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
        self._raster_samples(folder)
        return folder

    # The PWG raster samples ipp-everywhere.test prints, which Debian does not
    # ship either. ipptool reads each FILE as it reads the test, even one the
    # test then skips, so every one must exist: those at the resolutions and
    # types the printers here take (300 and 600 dpi, black_1 and sgray_8) are
    # made with Ghostscript; the others, which the test skips by its own
    # conditions, are left empty.
    SAMPLE_TYPES = {"black-1": ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"],
                    "sgray-8": ["-dcupsColorSpace=18", "-dcupsBitsPerColor=8"]}
    SAMPLE_RESOLUTIONS = ("300", "600")

    def _raster_samples(self, folder):
        with open(os.path.join(folder, "ipp-everywhere.test")) as f:
            paths = sorted(set(re.findall(r"FILE (pwg-raster-samples-\S+)", f.read())))
        page = "/Helvetica findfont 24 scalefont setfont 36 100 moveto (Sample %d) show showpage"
        for path in paths:
            target = os.path.join(folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            m = re.match(r"pwg-raster-samples-(\d+)dpi/([a-z0-9-]+)/(.*)-[a-z]+-\d+-\d+dpi\.pwg$", path)
            if not m or m.group(1) not in self.SAMPLE_RESOLUTIONS or m.group(2) not in self.SAMPLE_TYPES:
                open(target, "wb").close()
                continue
            name = m.group(3)
            if name.endswith("4x6"):
                paper = ["-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432", "-dFIXEDMEDIA"]
            else:
                paper = ["-sPAPERSIZE=" + ("letter" if "letter" in name else "a4"), "-dFIXEDMEDIA"]
            pages = 1 if name.startswith(("onepage", "color", "gray")) else 3
            subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pwgraster",
                            "-r" + m.group(1)] + self.SAMPLE_TYPES[m.group(2)] + paper +
                           ["-o", target, "-c", " ".join(page % n for n in range(1, pages + 1))],
                           check=True, timeout=120, stdout=subprocess.DEVNULL)

    def ipptool(self, printer, tests, files=None, timeout=120, variables=None, all_tests=False):
        """ipptool -t with the given tests (names of CUPS's tests, run from
        ipptool_folder(), or paths) against a printer; the CompletedProcess."""
        argv = ["ipptool", "-t", "-T", "30"]
        if all_tests:
            # Every test runs, whatever failed before it (ipptool stops a file at its first failure).
            argv.append("-I")
        if files:
            argv += ["-f", files]
        for name, value in (variables or {}).items():
            argv += ["-d", "%s=%s" % (name, value)]
        argv.append(self.printer_uri(printer))
        for test in tests:
            argv.append(test if os.path.isabs(test) else os.path.join(self.ipptool_folder(), test))
        return self.net.client_run(argv, timeout=timeout)

    def attributes(self, printer, names=()):
        """The printer's attributes as ipptool shows them (name -> text)."""
        argv = ["ipptool", "-tv", self.printer_uri(printer),
                os.path.join(IPPTOOL_TESTS, "get-printer-attributes.test")]
        out = self.net.client_run(argv, timeout=60).stdout
        attrs = {}
        for line in out.splitlines():
            m = re.match(r"\s+([a-z0-9-]+) \(([^)]*)\) = (.*)$", line)
            if m:
                attrs[m.group(1)] = m.group(3)
        return attrs

    def _test_file(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def _ipp(self, printer, test, variables, timeout=60):
        argv = ["ipptool", "-tv", "-T", "30"]
        for name, value in variables.items():
            argv += ["-d", "%s=%s" % (name, value)]
        argv += [self.printer_uri(printer), test]
        result = self.net.client_run(argv, timeout=timeout)
        attrs = {}
        for line in result.stdout.splitlines():
            m = re.match(r"\s+([a-z0-9-]+) \(([^)]*)\) = (.*)$", line)
            if m:
                attrs[m.group(1)] = m.group(3)
        return result, attrs

    def submit(self, printer, path, document_format, options=None):
        """Print-Job of the file; the job's id."""
        lines = ["ATTR %s %s %s" % (kind, name, value) for name, (kind, value) in (options or {}).items()]
        test = self._test_file("print-job.test", """{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format $filetype
  ATTR name job-name $jobname
  GROUP job-attributes-tag
  %s
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
}
""" % "\n  ".join(lines))
        result, attrs = self._ipp(printer, test, {"filename": path, "filetype": document_format,
                                                  "jobname": os.path.basename(path)})
        if "job-id" not in attrs:
            raise SimNetError("Print-Job failed: %s %s" % (result.stdout[-2000:], result.stderr[-500:]))
        return int(attrs["job-id"])

    def job(self, printer, job_id):
        """The job's attributes (name -> text)."""
        test = self._test_file("get-job.test", """{
  NAME "Get-Job-Attributes"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $jobid
  ATTR name requesting-user-name tester
  STATUS successful-ok
}
""")
        return self._ipp(printer, test, {"jobid": job_id})[1]

    def wait_job(self, printer, job_id, timeout=60, states=("completed", "aborted", "canceled")):
        """Waits until the job is in one of `states`; its attributes."""
        deadline = time.monotonic() + timeout
        while True:
            attrs = self.job(printer, job_id)
            if attrs.get("job-state") in states:
                return attrs
            if time.monotonic() > deadline:
                raise SimNetError("job %d still %s after %ss\n%s" % (job_id, attrs, timeout, self.log_tail()))
            time.sleep(0.5)

    def wait_printer(self, printer, predicate, timeout, what):
        """Waits until the printer's attributes satisfy `predicate`; them."""
        deadline = time.monotonic() + timeout
        while True:
            attrs = self.attributes(printer)
            if predicate(attrs):
                return attrs
            if time.monotonic() > deadline:
                raise SimNetError("timed out waiting for %s: %s" % (what, attrs))
            time.sleep(1)

    def set_printer(self, printer, values):
        """The printer's own settings through the settings sub-command; values
        of passphrases go through standard input, never the command line."""
        argv = [self.link, "settings", "-d", printer, "-o", "state-directory=%s" % self.state,
                "-o", "config-file=%s" % self.settings]
        secrets = []
        for name, value in values.items():
            if "PASSPHRASE" in name or name == "VQIP_SNMP_COMMUNITY":
                argv += ["-o", "%s=-" % name]
                secrets.append(value)
            else:
                argv += ["-o", "%s=%s" % (name, value)]
        result = self.net.client_run(argv, input="".join(v + "\n" for v in secrets), timeout=60)
        if result.returncode != 0:
            raise SimNetError("settings: %s %s" % (result.stdout, result.stderr))
        return result.stdout

    def printers(self):
        out = self.cli(["printers"]).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def log_tail(self, n=4000):
        try:
            with open(self.log_file, "rb") as f:
                return f.read()[-n:].decode("utf-8", "replace")
        except OSError:
            return ""


PCL_PAGES = os.environ.get("VQIP_SIM_PCL_PAGES", "")


def read_pcl(path, pbm_folder=None):
    """What a printer would make of the bytes in `path`: the pcl tests'
    reader, as vqip-pcl-pages reports it (pages, their sizes, the PJL job);
    with `pbm_folder`, each monochrome page also as page-N.pbm there."""
    import json
    result = subprocess.run([PCL_PAGES] + (["--pbm", pbm_folder] if pbm_folder else []) + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0:
        raise SimNetError("vqip-pcl-pages: %s" % result.stderr.decode("utf-8", "replace"))
    return json.loads(result.stdout)


def make_documents(folder):
    """The documents clients send, made with Ghostscript: a 3-page PWG raster
    (8-bit grey, 300 dpi, A4), a JPEG, a 2-page PDF and a 1-page PostScript
    file; name -> (path, document-format, pages)."""
    def gs(device, out, program, extra=()):
        subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sPAPERSIZE=a4", "-sDEVICE=" + device]
                       + list(extra) + ["-o", out, "-c", program], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
    page = "/Helvetica findfont 48 scalefont setfont 72 600 moveto (Page %d) show 72 72 300 200 rectfill showpage"
    docs = {}
    path = os.path.join(folder, "three.pwg")
    gs("pwgraster", path, " ".join(page % n for n in (1, 2, 3)),
       ["-r300", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"])
    docs["pwg"] = (path, "image/pwg-raster", 3)
    path = os.path.join(folder, "photo.jpg")
    gs("jpeg", path, "0.3 setgray 100 100 300 400 rectfill showpage", ["-r72"])
    docs["jpeg"] = (path, "image/jpeg", 1)
    path = os.path.join(folder, "two.pdf")
    gs("pdfwrite", path, " ".join(page % n for n in (1, 2)))
    docs["pdf"] = (path, "application/pdf", 2)
    path = os.path.join(folder, "one.ps")
    with open(path, "w") as f:
        f.write("%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n" + page % 1 + "\n")
    docs["ps"] = (path, "application/postscript", 1)
    return docs
