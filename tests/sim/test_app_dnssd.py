# ctest-timeout: 600
"""What a phone on the network sees of the printer application (DNS-SD):

  * shared (listen-hostname=*, TLS offered, as /etc/default/vqip-printer-app
    says for sharing), each printer is announced exactly once as _ipp._tcp
    and as _ipps._tcp, also under the subtypes _universal (AirPrint) and
    _print, at the application's address and port, with the TXT
    keys a driverless client needs (rp, ty, pdl with PWG raster, URF and
    PDF, URF, Color, Duplex, kind, UUID, adminurl, TLS), each equal to what
    the printer itself answers over IPP; the adminurl's page is served;
  * a phone's Print-Job to the URI it resolved (address, port, rp) prints
    at that printer: PCL pages read back;
  * on localhost only, the application announces nothing, even when it can
    reach avahi-daemon (started by hand, with the machine's system bus):
    its own daemon holds no service of it and the phone sees only a control
    service published beside it.

Each namespace runs its own avahi-daemon and bus (simavahi): nothing is
announced outside the simulated network.
"""

import os
import subprocess
import time

from simapp import IPPTOOL_TESTS, PORT, AppTestCase, SimApp, make_documents, read_pcl, require_app
from simavahi import AVAHI_ROOT, MdnsHost, Phone, require_avahi
from simnet import PrinterSetup, SimNet
from simproc import wait_for

PRINTER_TYPES = ("_ipp._tcp", "_ipps._tcp")
# What PAPPL announces for a printer and for the system besides.
ALL_TYPES = PRINTER_TYPES + ("_http._tcp", "_printer._tcp", "_ipps-system._tcp")
DRIVERLESS_FORMATS = {"image/pwg-raster", "image/urf", "application/pdf"}


def setUpModule():
    require_app()
    require_avahi()


def start_network(printers):
    """The network, the application's own avahi-daemon and a phone."""
    net = SimNet(printers).start()
    try:
        host = MdnsHost(net, net.client_ns, net.client_ifnames[0], "vqip-app-" + net.run_id).start()
        return net, host, Phone(net)
    except Exception:
        net.stop()
        raise


class SharedApplicationTest(AppTestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000", sysname="front-desk", location="Room 7"),
        PrinterSetup(model="Writer 9000dn", sysname="lab",
                     device_id="MFG:VQ;CMD:PCL,PCL5C,PJL;MDL:Writer 9000dn;CLS:PRINTER;"),
    ]
    COLOUR = {"front-desk": "F", "lab": "T"}

    @classmethod
    def setUpClass(cls):
        cls.net, cls.host, cls.phone = start_network(cls.PRINTERS)
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(auto_add=True, listen="*", env=cls.host.env())
            wait_for(lambda: len(cls.app.printers()) >= 2, 30, "the printers to be added")
            cls.docs = make_documents(cls.net.workdir)
        except Exception:
            cls.net.stop()
            raise

    def seen(self, service_type):
        self.phone.wait_browse(service_type, self.COLOUR, timeout=30)
        # Late duplicates (a second registration, a renamed one) show too.
        time.sleep(2)
        return self.phone.browse(service_type)

    def test_each_printer_is_announced_once_with_what_a_driverless_client_needs(self):
        for service_type in PRINTER_TYPES:
            services = self.seen(service_type)
            self.assertEqual(sorted(s.name for s in services), sorted(self.COLOUR), (service_type, services))
            for s in services:
                with self.subTest(service=service_type, printer=s.name):
                    attrs = self.app.attributes(s.name)
                    self.assertEqual((s.host, s.address, s.port),
                                     (self.host.host_name + ".local", self.net.client_ips[0], PORT))
                    txt = s.txt
                    self.assertEqual(len(txt), len(s.txt_entries), "a key given twice: %s" % s.txt_entries)
                    self.assertEqual(txt.get("rp"), "ipp/print/" + s.name)
                    self.assertEqual(txt.get("ty"), attrs["printer-make-and-model"])
                    pdl = set(txt.get("pdl", "").split(","))
                    self.assertLessEqual(DRIVERLESS_FORMATS, pdl, txt)
                    self.assertLessEqual(pdl, set(attrs["document-format-supported"].split(",")), txt)
                    self.assertEqual(txt.get("URF"), attrs["urf-supported"])
                    self.assertEqual(txt.get("Color"), self.COLOUR[s.name])
                    self.assertEqual(attrs["color-supported"], "true" if self.COLOUR[s.name] == "T" else "false")
                    self.assertEqual(txt.get("Duplex"), "T" if "two-sided-long-edge" in attrs["sides-supported"]
                                     else "F")
                    self.assertIn("document", txt.get("kind", "").split(","))
                    self.assertEqual("urn:uuid:" + txt.get("UUID", ""), attrs["printer-uuid"])
                    self.assertEqual(txt.get("adminurl"), "http://%s:%d/%s/" % (s.host, PORT, s.name))
                    self.assertEqual(txt.get("TLS"), "1.2")
                    if s.name == "front-desk":
                        self.assertEqual(txt.get("note"), "Room 7")
                    # The phone reaches the printer's page (adminurl's path) at the resolved address.
                    page = self.phone.run(["python3", "-c", (
                        "import sys, urllib.request;"
                        "r = urllib.request.urlopen(sys.argv[1], timeout=20); print(r.status)"),
                        "http://%s:%d/%s/" % (s.address, s.port, s.name)])
                    self.assertEqual(page.stdout.strip(), "200", page.stderr)

    def test_each_printer_is_found_once_under_the_subtypes_phones_browse(self):
        # AirPrint browses _universal, Mopria and IPP Everywhere clients _print.
        for service_type in ("_universal._sub._ipp._tcp", "_print._sub._ipp._tcp",
                             "_universal._sub._ipps._tcp", "_print._sub._ipps._tcp"):
            services = self.seen(service_type)
            self.assertEqual(sorted(s.name for s in services), sorted(self.COLOUR), (service_type, services))

    def test_a_job_sent_to_the_resolved_uri_prints_at_that_printer(self):
        path, document_format, pages = self.docs["pwg"]
        by_name = {s.name: s for s in self.seen("_ipp._tcp")}
        for index, name in enumerate(["front-desk", "lab"]):
            with self.subTest(printer=name):
                s = by_name[name]
                uri = "ipp://%s:%d/%s" % (s.address, s.port, s.txt["rp"])
                printer = self.net.printers[index]
                before = len(printer.sink_jobs())
                result = self.phone.run(["ipptool", "-tv", "-T", "30", "-f", path, uri,
                                         os.path.join(IPPTOOL_TESTS, "print-job.test")])
                self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
                got = printer.wait_sink_jobs(before + 1, timeout=60)[-1]
                read = read_pcl(got["file"])
                self.assertEqual(len(read["pages"]), pages, read)


class LocalOnlyApplicationTest(AppTestCase):
    PRINTERS = [PrinterSetup(model="Writer 9000", sysname="front-desk")]

    @classmethod
    def setUpClass(cls):
        cls.net, cls.host, cls.phone = start_network(cls.PRINTERS)
        try:
            cls.app = SimApp(cls.net)
            cls.app.start(auto_add=True, listen="localhost", env=cls.host.env())
            wait_for(lambda: len(cls.app.printers()) >= 1, 30, "the printer to be added")
        except Exception:
            cls.net.stop()
            raise

    def test_nothing_is_announced_while_it_listens_on_localhost_only(self):
        # A control service beside the application: the phone's browsing
        # works across this network, so an empty answer means nothing sent.
        control = subprocess.Popen(
            self.net.client_cmd([os.path.join(AVAHI_ROOT, "usr/bin/avahi-publish"), "-s", "control",
                                 "_ipp._tcp", "631", "rp=ipp/print/control"]),
            env=self.host.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.phone.wait_browse("_ipp._tcp", ["control"], timeout=30)
            time.sleep(2)
            for service_type in ALL_TYPES:
                with self.subTest(service=service_type):
                    # The application's own daemon shows every local registration at once.
                    local = [s.name for s in self.host.browse(service_type) if s.name != "control"]
                    self.assertEqual(local, [], "registered with avahi while on localhost only")
                    seen = [s.name for s in self.phone.browse(service_type) if s.name != "control"]
                    self.assertEqual(seen, [], "announced while on localhost only")
        finally:
            control.terminate()
            control.wait(10)
