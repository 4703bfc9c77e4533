#!/usr/bin/env python3
"""SLP version 1 attribute responder of one simulated printer.

Joins the discovery group on the printer's interface, logs every datagram it
hears (one JSON object per line: time, source address and port, transaction
id, function, length) and answers each attribute request for its service type
with an attribute reply sent straight back to the request's source address and
port, as a printer on the network does. With --silent it only listens; with
--fault KIND it answers every request with a malformed datagram of that kind
(see FAULTS) in place of the reply.

    slp_responder.py --addr 10.77.0.10 --attr x-vqnp-model="Writer 9000 (ABC)" \
        --log slp.log --ready slp.ready
"""

import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

from simproc import write_atomic

SLP_PORT = 427
DISCOVERY_GROUP = "233.252.0.60"
SERVICE_TYPE = "x-vqnp-discover"
FUNC_ATTR_REQUEST = 6
FUNC_ATTR_REPLY = 7
HEADER = struct.Struct("!BBHBB2sHH")  # version, function, length, flags, dialect, lang, charset, xid

# Characters that would break the "(name=value)" packaging of an attribute list.
RESERVED = set("(),&\\!<=>~")


def escape_value(text):
    """Writes reserved characters as &#NN; so the list splits where it should."""
    return "".join("&#%d;" % ord(c) if c in RESERVED else c for c in text)


def attribute_list(attrs):
    return "".join("(%s=%s)" % (name, escape_value(value)) for name, value in attrs)


def parse_request(data):
    """Returns (xid, function, url) of an SLPv1 message, or None if it is not one."""
    if len(data) < HEADER.size:
        return None
    version, function, _length, _flags, _dialect, _lang, _charset, xid = HEADER.unpack_from(data)
    if version != 1:
        return None
    url = None
    if function == FUNC_ATTR_REQUEST and len(data) >= HEADER.size + 4:
        (prlen,) = struct.unpack_from("!H", data, 12)
        off = 14 + prlen
        if len(data) >= off + 2:
            (ulen,) = struct.unpack_from("!H", data, off)
            url = data[off + 2:off + 2 + ulen].decode("latin-1")
    return xid, function, url


def build_reply(xid, attr_text):
    payload = attr_text.encode("utf-8")
    length = HEADER.size + 4 + len(payload)
    head = HEADER.pack(1, FUNC_ATTR_REPLY, length, 0, 0, b"en", 3, xid)
    return head + struct.pack("!HH", 0, len(payload)) + payload


def malformed_reply(kind, xid, attr_text):
    """A datagram that is not a valid attribute reply, of the given kind."""
    good = build_reply(xid, attr_text)
    if kind == "empty":
        return b""
    if kind == "truncated":
        return good[:10]
    if kind == "bad-version":
        return b"\x02" + good[1:]
    if kind == "bad-length":
        return good[:2] + struct.pack("!H", len(good) + 100) + good[4:]
    if kind == "bad-escape":
        return build_reply(xid, "(x-vqnp-model=&#99999999999999999999;)(x-vqnp-name=&#")
    if kind == "random":
        return os.urandom(200)
    if kind == "oversize":
        # Larger than any receive buffer a client would size for SLP.
        return build_reply(xid, attr_text + "(x-pad=%s)" % ("p" * 9000))
    raise ValueError(kind)


FAULTS = ("empty", "truncated", "bad-version", "bad-length", "bad-escape", "random", "oversize")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--addr", required=True, help="the printer's interface address")
    ap.add_argument("--attr", action="append", default=[], help="name=value, repeatable")
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--fault", choices=FAULTS)
    ap.add_argument("--empty-every", type=float, default=None,
                    help="after the first request, an empty datagram to the last asker every S s")
    args = ap.parse_args()

    attrs = [tuple(a.split("=", 1)) for a in args.attr]
    attr_text = attribute_list(attrs)
    wanted_url = "service:%s:" % SERVICE_TYPE

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", SLP_PORT))
    mreq = socket.inet_aton(DISCOVERY_GROUP) + socket.inet_aton(args.addr)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)

    with open(args.log, "a", buffering=1) as log:
        write_atomic(args.ready, str(os.getpid()))
        asker = []
        if args.empty_every:
            def stream():
                while True:
                    time.sleep(args.empty_every)
                    if asker:
                        sock.sendto(b"", asker[-1])
            threading.Thread(target=stream, daemon=True).start()
        while True:
            data, (src, port) = sock.recvfrom(65535)
            asker.append((src, port))
            del asker[:-1]
            parsed = parse_request(data)
            entry = {"time": time.time(), "src": src, "port": port, "length": len(data),
                     "xid": None, "function": None, "url": None, "answered": False}
            if parsed:
                entry["xid"], entry["function"], entry["url"] = parsed
            answer = (parsed is not None and not args.silent
                      and entry["function"] == FUNC_ATTR_REQUEST
                      and entry["url"] is not None and entry["url"].lower() == wanted_url)
            if answer:
                reply = (malformed_reply(args.fault, entry["xid"], attr_text) if args.fault
                         else build_reply(entry["xid"], attr_text))
                sock.sendto(reply, (src, port))
                entry["answered"] = True
            log.write(json.dumps(entry) + "\n")


if __name__ == "__main__":
    main()
