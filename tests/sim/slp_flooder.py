#!/usr/bin/env python3
"""A host that floods discovery with SLP attribute replies from many
addresses at once.

It joins the discovery group on --listen-addr and, for every attribute
request it hears, sends --burst rounds of well-formed replies (with the
request's transaction id) from each --addr straight back to the requester.
With --continuous-after D it also starts, D seconds after the first request,
an unbroken stream of replies cycling over all addresses at up to --rate
datagrams per second, which lasts until --duration seconds after the first
request: a sender that never pauses.

Counts are kept in the --stats file as JSON: {"requests", "sent",
"first_request", "requesters"}.

    slp_flooder.py --listen-addr 10.77.0.100 --addr 10.77.0.100 --addr 10.77.0.101 \
        --burst 3 --stats flood.json --ready flood.ready
"""

import argparse
import json
import os
import signal
import socket
import sys
import threading
import time

from simproc import write_atomic
from slp_responder import DISCOVERY_GROUP, SLP_PORT, attribute_list, build_reply, parse_request

FUNC_ATTR_REQUEST = 6


class Flooder:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        # The request loop and the stream both write the stats file, one at a time.
        self.stats_lock = threading.Lock()
        self.requests = 0
        self.sent = 0
        self.first_request = None
        self.requesters = set()
        self.target = None
        self.xid = 0
        self.attr_text = attribute_list([("x-vqnp-model", args.model),
                                         ("x-vqnp-name", "flood")])
        self.senders = []
        for addr in args.addr:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((addr, SLP_PORT))
            self.senders.append(s)

    def write_stats(self):
        with self.lock:
            text = json.dumps({"requests": self.requests, "sent": self.sent,
                               "first_request": self.first_request,
                               "requesters": sorted(self.requesters)})
        with self.stats_lock:
            write_atomic(self.args.stats, text)

    def send_round(self, target, xid):
        reply = build_reply(xid, self.attr_text)
        count = 0
        for s in self.senders:
            try:
                s.sendto(reply, target)
                count += 1
            except OSError:
                pass  # a full queue on the way out only thins the flood
        with self.lock:
            self.sent += count

    def on_request(self, src, port, xid):
        start_stream = False
        with self.lock:
            self.requests += 1
            self.requesters.add(src)
            self.target, self.xid = (src, port), xid
            if self.first_request is None:
                self.first_request = time.time()
                start_stream = self.args.continuous_after is not None
        for _ in range(self.args.burst):
            self.send_round((src, port), xid)
        if start_stream:
            threading.Thread(target=self.stream, daemon=True).start()
        self.write_stats()

    def stream(self):
        begin = self.first_request + self.args.continuous_after
        end = self.first_request + self.args.duration
        time.sleep(max(0.0, begin - time.time()))
        last_stats = 0.0
        while time.time() < end:
            round_start = time.monotonic()
            with self.lock:
                target, xid = self.target, self.xid
            self.send_round(target, xid)
            if time.monotonic() - last_stats > 0.5:
                self.write_stats()
                last_stats = time.monotonic()
            pause = len(self.senders) / self.args.rate - (time.monotonic() - round_start)
            if pause > 0:
                time.sleep(pause)
        self.write_stats()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen-addr", required=True)
    ap.add_argument("--addr", action="append", required=True)
    ap.add_argument("--model", default="Toaster 1")
    ap.add_argument("--burst", type=int, default=1)
    ap.add_argument("--continuous-after", type=float, default=None)
    ap.add_argument("--duration", type=float, default=60.0)
    ap.add_argument("--rate", type=float, default=20000.0)
    ap.add_argument("--stats", required=True)
    ap.add_argument("--ready", required=True)
    args = ap.parse_args()

    flooder = Flooder(args)

    def on_term(*_):
        flooder.write_stats()
        os._exit(0)
    signal.signal(signal.SIGTERM, on_term)

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", SLP_PORT))
    mreq = socket.inet_aton(DISCOVERY_GROUP) + socket.inet_aton(args.listen_addr)
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    flooder.write_stats()
    write_atomic(args.ready, str(os.getpid()))
    while True:
        data, (src, port) = listener.recvfrom(65535)
        parsed = parse_request(data)
        if parsed and parsed[1] == FUNC_ATTR_REQUEST:
            flooder.on_request(src, port, parsed[0])


if __name__ == "__main__":
    sys.exit(main())
