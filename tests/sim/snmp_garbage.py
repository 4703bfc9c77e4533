#!/usr/bin/env python3
"""A broken SNMP agent: listens on UDP port 161 of one or more addresses and
answers every datagram with a fault of one kind instead of a proper response,
so the client's SNMP layer has to cope with what comes back.

Kinds:
  silent      answers nothing (a printer whose agent hangs)
  random      random bytes of random length
  truncated   a well-formed GetResponse for the request, cut in half
  overlong    a GetResponse whose outer length claims 2 GiB
  wrong-id    a well-formed GetResponse with another request id
  wrong-type  a well-formed GetResponse whose every value is INTEGER 7
  bad-value   a GetResponse whose OCTET STRING claims more bytes than follow
  huge        one 65000-byte datagram that starts like a GetResponse

Every datagram heard is logged as one JSON line {"time", "dst", "src",
"port", "length", "version", "community"}, so tests can count the
exchanges per address and see how each identified itself: "version" is the
message's version field (0 SNMPv1, 1 SNMPv2c, 3 SNMPv3; null when it does
not parse), "community" the community of a version 0 or 1 message (null
otherwise).

    snmp_garbage.py --addr 10.77.0.10 --kind random --log snmp.log --ready snmp.ready
"""

import argparse
import json
import os
import random
import select
import signal
import socket
import sys
import time

from simproc import write_atomic

KINDS = ("silent", "random", "truncated", "overlong", "wrong-id", "wrong-type", "bad-value",
         "huge")
GET_RESPONSE = 0xA2


def encode_length(n):
    if n < 0x80:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def tlv(tag, body):
    return bytes([tag]) + encode_length(len(body)) + body


def read_tlv(data, pos):
    """(tag, body start, body end) of the element at pos; raises ValueError."""
    if pos + 2 > len(data):
        raise ValueError("short")
    tag, first = data[pos], data[pos + 1]
    pos += 2
    if first & 0x80:
        count = first & 0x7F
        if count == 0 or count > 4 or pos + count > len(data):
            raise ValueError("length")
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    else:
        length = first
    if pos + length > len(data):
        raise ValueError("body")
    return tag, pos, pos + length


def parse_request(data):
    """(version bytes, community bytes, request id int, [oid TLV bytes])."""
    _, start, end = read_tlv(data, 0)
    _, vs, ve = read_tlv(data, start)
    _, cs, ce = read_tlv(data, ve)
    _, ps, pe = read_tlv(data, ce)
    _, rs, re_ = read_tlv(data, ps)
    request_id = int.from_bytes(data[rs:re_], "big", signed=True)
    _, es, ee = read_tlv(data, re_)
    _, is_, ie = read_tlv(data, ee)
    _, ls, le = read_tlv(data, ie)
    oids, pos = [], ls
    while pos < le:
        _, bs, be = read_tlv(data, pos)
        _, _, oe = read_tlv(data, bs)
        oids.append(data[bs:oe])  # the whole OID element
        pos = be
    return data[vs:ve], data[cs:ce], request_id, oids


def identification(data):
    """(version int, community text) of a message; (None, None) when it does not parse."""
    try:
        _, start, _ = read_tlv(data, 0)
        tag, vs, ve = read_tlv(data, start)
        if tag != 0x02:
            return None, None
        version = int.from_bytes(data[vs:ve], "big", signed=True)
        if version not in (0, 1):
            return version, None
        tag, cs, ce = read_tlv(data, ve)
        return version, data[cs:ce].decode("latin-1") if tag == 0x04 else None
    except (ValueError, IndexError):
        return None, None


def integer(value):
    return tlv(0x02, value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True))


def response(version, community, request_id, bindings):
    pdu = tlv(GET_RESPONSE, integer(request_id) + integer(0) + integer(0)
              + tlv(0x30, b"".join(tlv(0x30, oid + value) for oid, value in bindings)))
    return tlv(0x30, tlv(0x02, version) + tlv(0x04, community) + pdu)


def answer(kind, data, rng):
    """The datagram to send back for one request, or None."""
    if kind == "silent":
        return None
    if kind == "random":
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 600)))
    try:
        version, community, request_id, oids = parse_request(data)
    except (ValueError, IndexError):
        return bytes(rng.getrandbits(8) for _ in range(40))
    text = tlv(0x04, b"MFG:VQ;MDL:Writer 9000;")
    if kind == "truncated":
        whole = response(version, community, request_id, [(o, text) for o in oids])
        return whole[:len(whole) // 2]
    if kind == "overlong":
        whole = response(version, community, request_id, [(o, text) for o in oids])
        _, start, _ = read_tlv(whole, 0)
        return b"\x30\x84\x7f\xff\xff\xff" + whole[start:]
    if kind == "wrong-id":
        return response(version, community, request_id + 1, [(o, text) for o in oids])
    if kind == "wrong-type":
        return response(version, community, request_id, [(o, integer(7)) for o in oids])
    if kind == "bad-value":
        # The value's length byte says 0x7f while only a few bytes follow;
        # the enclosing lengths are consistent with what is really there.
        bad = b"\x04\x7fMDL:"
        return response(version, community, request_id, [(o, bad) for o in oids])
    if kind == "huge":
        head = response(version, community, request_id, [(o, b"\x04\x83\x00\xfd\xe0") for o in oids])
        return (head + b"A" * 65000)[:65000]
    raise ValueError(kind)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--addr", action="append", required=True)
    ap.add_argument("--port", type=int, default=161)
    ap.add_argument("--kind", choices=KINDS, required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    args = ap.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    rng = random.Random(os.getpid())
    sockets = {}
    for addr in args.addr:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((addr, args.port))
        sockets[s] = addr
    with open(args.log, "a", buffering=1) as log:
        write_atomic(args.ready, str(os.getpid()))
        while True:
            ready, _, _ = select.select(list(sockets), [], [])
            for s in ready:
                data, (src, port) = s.recvfrom(65535)
                version, community = identification(data)
                log.write(json.dumps({"time": time.time(), "dst": sockets[s], "src": src,
                                      "port": port, "length": len(data), "version": version,
                                      "community": community}) + "\n")
                reply = answer(args.kind, data, rng)
                if reply is not None:
                    try:
                        s.sendto(reply, (src, port))
                    except OSError:
                        pass


if __name__ == "__main__":
    main()
