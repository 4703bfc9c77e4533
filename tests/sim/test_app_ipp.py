# ctest-timeout: 400
"""The printer application against CUPS's own IPP conformance tests
(ipptool from cups-ipp-utils, /usr/share/cups/ipptool), in the simulated
network's private namespace, on a printer with supplies:

  * ipp-2.0.test (with ipp-1.1.test, which it includes) and
    ipp-everywhere.test pass but for the checks PAPPL 1.3.1 cannot meet
    (named below with the reason); any other failure fails this test;
  * print-job-and-wait.test completes with a PWG raster file and with
    printer-ready PCL.
"""

import os
import re
import time
import unittest

from simapp import AppTestCase, SimApp, make_documents, require_app
from simnet import PrinterSetup, SimNet, Supply


def setUpModule():
    require_app()


# What PAPPL 1.3.1 cannot pass, and why:
# the response to a Print-Job with job-hold-until lists no job-state-reasons:
# PAPPL lists a job's reasons only up to warnings-detected, so a held job's
# one reason (job-hold-until-specified) leaves the attribute without values;
HELD_JOB = "Print-Job with job-hold-until"
# PAPPL has no page overrides, so it never lists overrides-supported.
REQUIRED = "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"


def failures(output):
    """Each failed test of ipptool -t output: name -> its EXPECTED lines."""
    failed = {}
    current = None
    for line in output.splitlines():
        m = re.match(r"^    (\S.*?)\s+\[(PASS|FAIL|SKIP|[0-9]+)\]$", line)
        if m:
            current = m.group(1) if m.group(2) == "FAIL" else None
            if current:
                failed[current] = []
            continue
        m = re.match(r"^        EXPECTED: (.*)$", line)
        if m and current:
            failed[current].append(m.group(1))
    return failed


class AppConformanceTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = SimNet([PrinterSetup(model="Writer 9000 (ABC)", sysname="office",
                                       supplies=[Supply("Black Toner", 60)])]).start()
        try:
            cls.app = SimApp(cls.net)
            cls.app.start()
            cls.app.cli(["add", "-d", "office", "-v", cls.net.printers[0].uri, "-m", "vqip_pcl"])
            cls.docs = make_documents(cls.net.workdir)
            # printer-up-time must be above 0 and the first supplies read.
            cls.app.wait_printer("office", lambda a: "printer-supply" in a, 30, "the printer's supplies")
            time.sleep(1)
        except Exception:
            cls.net.stop()
            raise

    def run_suite(self, test, document):
        result = self.app.ipptool("office", [test], files=document, timeout=300, all_tests=True)
        # ipptool ends a file it cannot read on; every test must have been reached.
        self.assertNotIn("cannot be read", result.stderr, result.stderr[-2000:])
        return result.stdout

    def test_ipp_2_0_passes_but_where_pappl_drops_a_held_jobs_reason(self):
        out = self.run_suite("ipp-2.0.test", self.docs["pwg"][0])
        self.assertEqual(failures(out), {HELD_JOB: ["job-state-reasons"]}, out[-6000:])
        self.assertIn("PWG 5100.12 section 6.2 - Required Printer Description Attributes    [PASS]", out)

    def test_ipp_everywhere_fails_only_where_pappl_falls_short(self):
        out = self.run_suite("ipp-everywhere.test", self.docs["pwg"][0])
        self.assertEqual(failures(out), {HELD_JOB: ["job-state-reasons"],
                                         REQUIRED: ["overrides-supported", "overrides-supported"]}, out[-6000:])

    def test_print_job_and_wait_completes_with_pwg_raster_and_pcl(self):
        pcl = os.path.join(self.net.workdir, "ready.pcl")
        with open(pcl, "wb") as f:
            f.write(b"\x1bE\x1b&l0OHello\x0c\x1bE")
        for path, document_format in ((self.docs["pwg"][0], "image/pwg-raster"), (pcl, "application/vnd.hp-pcl")):
            result = self.app.ipptool("office", ["print-job-and-wait.test"], files=path,
                                      variables={"filetype": document_format})
            self.assertEqual(failures(result.stdout), {}, result.stdout[-3000:])
            self.assertIn("job-completed-successfully", result.stdout, result.stdout[-3000:])


if __name__ == "__main__":
    unittest.main()
