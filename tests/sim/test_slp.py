# ctest-timeout: 120
"""One SLP attribute request, built byte for byte as the backend sends it, sent
from the client namespace: every printer that should answer does, with a
well-formed attribute reply carrying the request's transaction id; a silent
printer, a printer without a responder and a printer on the other subnet do
not."""

import json
import os
import random
import re
import struct
import sys
import unittest

from simnet import HERE, SimNet, PrinterSetup

SERVICE_URL = b"service:x-vqnp-discover:"


def attribute_request(xid):
    return (struct.pack("!BBHBB2sHHH", 1, 6, 20 + len(SERVICE_URL), 0, 0, b"en", 3, xid, 0)
            + struct.pack("!H", len(SERVICE_URL)) + SERVICE_URL + struct.pack("!HH", 0, 0))


def decode_reply(data):
    """Checks an SLPv1 attribute reply strictly; returns (xid, {name: value})."""
    version, function, length, _flags, dialect, lang, _charset, xid, error, alen = \
        struct.unpack_from("!BBHBB2sHHHH", data)
    assert (version, function, dialect, lang, error) == (1, 7, 0, b"en", 0), data.hex()
    assert length == len(data), "length field %d, datagram %d" % (length, len(data))
    text = data[16:].decode("utf-8")
    assert alen == len(text.encode("utf-8")), "attribute list length"
    text = re.sub(r"&#(\d+);", lambda m: chr(int(m.group(1)) % 256), text)
    assert text.startswith("(") and text.endswith(")"), text
    attrs = {}
    for item in text[1:-1].split(")("):
        name, _, value = item.partition("=")
        attrs.setdefault(name, value)
    return xid, attrs


class AttributeRequestTest(unittest.TestCase):
    def test_request_bytes_match_the_backend(self):
        req = attribute_request(32769)
        self.assertEqual(len(req), 44)
        self.assertEqual(req.hex(), "0106002c000065 6e0003800100000018".replace(" ", "")
                         + SERVICE_URL.hex() + "00000000")

    def probe(self, net, bind, xid):
        r = net.client_run([sys.executable, os.path.join(HERE, "slp_probe.py"), "--bind", bind,
                            "--hex", attribute_request(xid).hex(), "--wait", "1.5"], timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_exactly_the_answering_printers_reply_with_the_xid(self):
        setups = [PrinterSetup(model="Writer 9000 (ABC)"),
                 PrinterSetup(model="Writer 7100", snmp=False),
                 PrinterSetup(model="Scribe 100", slp_silent=True),
                 PrinterSetup(model="Writer 9000dn", slp=False),
                 PrinterSetup(model="Writer 9000 (EU)", subnet=1)]
        with SimNet(setups) as net:
            p = net.printers
            for bind, should, hears in [
                    (net.client_ips[0], [p[0], p[1]], [p[0], p[1], p[2]]),
                    (net.client_ips[1], [p[4]], [p[4]])]:
                before = {x.ip: len(x.slp_requests()) for x in p}
                xid = random.randint(32768, 65535)
                answers = self.probe(net, bind, xid)
                self.assertEqual(sorted(a["src"] for a in answers), sorted(x.ip for x in should))
                for a in answers:
                    self.assertEqual(a["port"], 427)
                    got_xid, attrs = decode_reply(bytes.fromhex(a["hex"]))
                    self.assertEqual(got_xid, xid)
                    printer = next(x for x in should if x.ip == a["src"])
                    self.assertEqual(attrs["x-vqnp-model"], printer.setup.model)
                # Every responder on that subnet heard exactly this one request,
                # from the probing interface; nobody else heard anything.
                for x in p:
                    new = x.slp_requests()[before[x.ip]:]
                    if x in hears:
                        self.assertEqual([(e["src"], e["xid"], e["function"], e["length"])
                                          for e in new], [(bind, xid, 6, 44)], x.ip)
                        self.assertEqual(new[0]["answered"], x in should)
                    else:
                        self.assertEqual(new, [], x.ip)


if __name__ == "__main__":
    unittest.main()
