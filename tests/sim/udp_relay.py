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

--delay-file names a file whose number, when it exists, is the delay in ms
from then on (read at each answer), so a benchmark can change it between runs.
"""

import argparse
import heapq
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", type=address, required=True)
    ap.add_argument("--upstream", type=address, required=True)
    ap.add_argument("--delay-ms", type=float, default=0.0)
    ap.add_argument("--delay-file", help="when it exists, its number (ms) is the delay")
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
    write_atomic(args.ready, str(os.getpid()))

    while True:
        timeout = max(0.0, due[0][0] - time.monotonic()) if due else None
        readable, _, _ = select.select([listener] + list(upstream_of.values()), [], [], timeout)
        for sock in readable:
            data, sender = sock.recvfrom(65535)
            if sock is listener:
                towards = upstream_of.get(sender)
                if towards is None:
                    towards = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    towards.bind((args.upstream[0], 0))
                    upstream_of[sender] = towards
                    client_of[towards.fileno()] = sender
                towards.sendto(data, args.upstream)
            else:
                delay = read_delay(args.delay_file, delay)
                sequence += 1
                heapq.heappush(due, (time.monotonic() + delay, sequence, data,
                                     client_of[sock.fileno()]))
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, data, client = heapq.heappop(due)
            listener.sendto(data, client)


if __name__ == "__main__":
    main()
