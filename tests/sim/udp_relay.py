#!/usr/bin/env python3
"""A UDP relay that stands where a printer's SNMP agent would and delays
every answer: each datagram heard on --listen is passed at once to the agent
at --upstream from a socket of its own per client, and the agent's answer
goes back to that client from the listening socket after --delay-ms, so the
client sees the agent's answer from the printer's address and port 161 one
round trip later.

This is the delay of the simulated network rather than vde wirefilter: the
kernel has no netem, and a wirefilter per printer needs two taps, a switch
process and a bridge of its own for each host, and delays SLP and ARP too; a
relay delays exactly the SNMP round trip, costs one small process, and keeps
the printer's links as they are.

    udp_relay.py --listen 10.77.0.10:161 --upstream 127.0.0.1:1161 \\
        --delay-ms 50 --ready relay.ready

--view-ends-after OID makes the agent's view end after that subtree for
GET-NEXT, as a printer's agent whose supplies table is the last thing it
serves: an answer that would leave the subtree for an OID past it becomes
SNMPv1's noSuchName for the whole request (the request's own bindings, the
error index naming the first such binding). GETs pass as they are.

--rename-answer OID=OTHER makes every answer that names OID name OTHER
instead (same encoded length), as an agent whose answer is about another
variable than the one asked.

--delay-file names a file whose number, when it exists, is the delay in ms
from then on (read at each answer), so a benchmark can change it between runs.

--forge-file names a file that, when it exists, makes the relay answer the
next SNMPv3 requests itself, as a host that spoofs the printer's address and
learned their message IDs would: its first line "KIND COUNT" forges COUNT
answers, then the next line's are forged, and the file is gone once all are.
KIND unknown-user, wrong-digest or unsupported-level answers authenticated
requests with an unauthenticated Report of that refusal;
engine answers engine ID probes (unauthenticated, no user) with a Report
naming an engine that is not the agent's. --log FILE gets one JSON line per
SNMPv3 request heard: {"time" (monotonic), "msgid", "user", "authenticated",
"forged" (the kind forged in answer, or null)}, and one per SNMPv1 or v2c
request: {"time", "reqid"}.
"""

import argparse
import heapq
import json
import os
import select
import signal
import socket
import sys
import time

from simproc import write_atomic


def address(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


def read_delay(path, current):
    try:
        with open(path) as f:
            return float(f.read()) / 1000.0
    except (TypeError, OSError, ValueError):
        return current


GET_NEXT, GET_RESPONSE = 0xA1, 0xA2
NO_SUCH_NAME = 2


def tlv(data, at):
    """(tag, start of content, end of content) of the BER element at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def oid_arcs(content):
    arcs, value = [], 0
    for byte in content:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(value)
            value = 0
    if arcs:
        first = arcs.pop(0)
        arcs[:0] = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    return tuple(arcs)


def pdu_parts(message):
    """(PDU tag offset, request id, [binding OIDs], offsets of the error
    status and index value bytes), or None for what is not SNMP."""
    try:
        _, at, _ = tlv(message, 0)
        _, _, at = tlv(message, at)           # version
        _, _, at = tlv(message, at)           # community
        pdu_at = at
        _, at, _ = tlv(message, at)
        _, start, at = tlv(message, at)       # request id
        request_id = message[start:at]
        _, status, at = tlv(message, at)
        _, index, at = tlv(message, at)
        _, at, end = tlv(message, at)         # bindings
        oids = []
        while at < end:
            _, inner, after = tlv(message, at)
            _, oid_start, oid_end = tlv(message, inner)
            oids.append(oid_arcs(message[oid_start:oid_end]))
            at = after
        return pdu_at, request_id, oids, status, index
    except IndexError:
        return None


def encoded_oid(text):
    """The BER element (tag, length, content) of a dotted OID."""
    arcs = [int(a) for a in text.strip(".").split(".")]
    content = bytearray()
    for arc in [40 * arcs[0] + arcs[1]] + arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        content += bytes(chunk)
    return bytes([0x06, len(content)]) + bytes(content)


def past_view(request, answer, subtree):
    """The noSuchName answer to `request` when `answer` leaves the view
    that ends after `subtree`, else None."""
    asked, got = pdu_parts(request), pdu_parts(answer)
    if not asked or not got or request[asked[0]] != GET_NEXT or asked[1] != got[1]:
        return None
    for i, oid in enumerate(got[2]):
        if oid[:len(subtree)] != subtree and oid > subtree:
            # The request's error fields are one-byte zeros: patched in place.
            if asked[4] != asked[3] + 3 or request[asked[3]] or request[asked[4]] or i + 1 > 127:
                return None
            out = bytearray(request)
            out[asked[0]] = GET_RESPONSE
            out[asked[3]] = NO_SUCH_NAME
            out[asked[4]] = i + 1
            return bytes(out)
    return None


# The forged reports' usmStats counters (1.3.6.1.6.3.15.1.1.N.0).
REPORTS = {"unsupported-level": 1, "unknown-user": 3, "engine": 4, "wrong-digest": 5}
FORGED_ENGINE = bytes.fromhex("80001f8804") + b"forged-engine"


def encode(tag, body):
    n = len(body)
    length = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes(
        (n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + length + body


def integer(n):
    return encode(0x02, n.to_bytes(n.bit_length() // 8 + 1, "big", signed=True))


def v3_header(message):
    """(msgID, flags, engine ID, boots, time, user) of an SNMPv3 message, or None."""
    try:
        tag, at, _ = tlv(message, 0)
        if tag != 0x30:
            return None
        _, start, end = tlv(message, at)                     # version
        if message[start:end] != b"\x03":
            return None
        _, at, global_end = tlv(message, end)                 # msgGlobalData
        _, start, end = tlv(message, at)
        msgid = int.from_bytes(message[start:end], "big")
        _, _, at = tlv(message, end)                          # msgMaxSize
        _, start, end = tlv(message, at)
        flags = message[start] if end > start else 0
        _, params, _ = tlv(message, global_end)               # msgSecurityParameters
        _, at, _ = tlv(message, params)
        fields = []
        for _ in range(4):
            _, start, end = tlv(message, at)
            fields.append(message[start:end])
            at = end
        engine, boots, clock, user = fields
        return msgid, flags, engine, int.from_bytes(boots, "big"), int.from_bytes(clock, "big"), user
    except (IndexError, ValueError):
        return None


def forged_report(header, kind):
    """An unauthenticated Report of `kind` in answer to the message with `header`."""
    msgid, _, engine, boots, clock, user = header
    if kind == "engine":
        engine, boots, clock = FORGED_ENGINE, 1, 1
    oid = bytes([0x2B, 6, 1, 6, 3, 15, 1, 1, REPORTS[kind], 0])
    binding = encode(0x30, encode(0x06, oid) + encode(0x41, b"\x01"))
    pdu = encode(0xA8, integer(0) + integer(0) + integer(0) + encode(0x30, binding))
    scoped = encode(0x30, encode(0x04, engine) + encode(0x04, b"") + pdu)
    usm = encode(0x30, encode(0x04, engine) + integer(boots) + integer(clock) + encode(0x04, user)
                 + encode(0x04, b"") + encode(0x04, b""))
    header = encode(0x30, integer(msgid) + integer(65507) + encode(0x04, b"\x00") + integer(3))
    return encode(0x30, integer(3) + header + encode(0x04, usm) + scoped)


def take_forgery(path, header):
    """The kind to forge in answer to a request with `header`, or None; counts
    it off the file's first line, and the line off the file when it is used up."""
    if not path or header is None:
        return None
    try:
        with open(path) as f:
            lines = [line.split() for line in f if line.strip()]
        kind, count = lines[0][0], int(lines[0][1])
    except (OSError, ValueError, IndexError):
        return None
    probe = not header[5] and not header[1] & 1
    if kind not in REPORTS or (kind == "engine") != probe or (kind != "engine" and not header[1] & 1):
        return None
    lines[0][1] = str(count - 1)
    if count <= 1:
        lines.pop(0)
    if lines:
        write_atomic(path, "".join("%s %s\n" % tuple(line) for line in lines))
    else:
        os.unlink(path)
    return kind


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", type=address, required=True)
    ap.add_argument("--upstream", type=address, required=True)
    ap.add_argument("--delay-ms", type=float, default=0.0)
    ap.add_argument("--delay-file", help="when it exists, its number (ms) is the delay")
    ap.add_argument("--view-ends-after", help="GET-NEXT past this subtree: noSuchName")
    ap.add_argument("--forge-file", help='when it exists, "KIND COUNT": SNMPv3 answers to forge')
    ap.add_argument("--log", help="one JSON line per request heard")
    ap.add_argument("--rename-answer", help="OID=OTHER: answers name OTHER for OID")
    ap.add_argument("--ready", required=True)
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(args.listen)
    upstream_of = {}   # client address -> socket towards the agent
    client_of = {}     # that socket's descriptor -> client address
    due = []           # (time, sequence, bytes, client): answers waiting for their time
    sequence = 0
    delay = args.delay_ms / 1000.0
    subtree = tuple(int(a) for a in args.view_ends_after.split(".")) if args.view_ends_after else None
    last_request = {}  # client address -> its last request
    renamed = None
    if args.rename_answer:
        renamed = tuple(encoded_oid(t) for t in args.rename_answer.split("="))
        if len(renamed[0]) != len(renamed[1]):
            sys.exit("udp_relay: --rename-answer needs OIDs of one encoded length")
    write_atomic(args.ready, str(os.getpid()))

    while True:
        timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
        readable, _, _ = select.select([listener] + list(upstream_of.values()), [], [], timeout)
        for sock in readable:
            data, sender = sock.recvfrom(65535)
            if sock is listener:
                header = v3_header(data)
                forged = take_forgery(args.forge_file, header)
                if args.log:
                    if header:
                        entry = {"time": time.monotonic(), "msgid": header[0],
                                 "user": header[5].decode("latin-1"),
                                 "authenticated": bool(header[1] & 1), "forged": forged}
                    else:
                        parts = pdu_parts(data)
                        entry = {"time": time.monotonic(),
                                 "reqid": int.from_bytes(parts[1], "big") if parts else None}
                    with open(args.log, "a") as log:
                        log.write(json.dumps(entry) + "\n")
                if forged:
                    listener.sendto(forged_report(header, forged), sender)
                    continue
                towards = upstream_of.get(sender)
                if towards is None:
                    towards = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    towards.bind((args.upstream[0], 0))
                    upstream_of[sender] = towards
                    client_of[towards.fileno()] = sender
                last_request[sender] = data
                towards.sendto(data, args.upstream)
            else:
                delay = read_delay(args.delay_file, delay)
                client = client_of[sock.fileno()]
                if subtree and client in last_request:
                    data = past_view(last_request[client], data, subtree) or data
                if renamed:
                    data = data.replace(renamed[0], renamed[1])
                sequence += 1
                heapq.heappush(due, (time.monotonic() + delay, sequence, data, client))
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, data, client = heapq.heappop(due)
            listener.sendto(data, client)


if __name__ == "__main__":
    main()
