#!/usr/bin/env python3
"""Sends one datagram to the discovery group from one interface, the way the
backend does (bound to the interface address, system-chosen port, multicast
TTL 1, outgoing interface set), and prints every answer that arrives within
the wait as a JSON list of {"src", "port", "hex"}.

    slp_probe.py --bind 10.77.0.1 --hex 0106002c... --wait 2
"""

import argparse
import json
import select
import socket
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bind", required=True)
    ap.add_argument("--hex", required=True)
    ap.add_argument("--group", default="233.252.0.60")
    ap.add_argument("--port", type=int, default=427)
    ap.add_argument("--wait", type=float, default=2.0)
    args = ap.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, 0))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.bind))
    sock.sendto(bytes.fromhex(args.hex), (args.group, args.port))
    answers = []
    deadline = time.monotonic() + args.wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([sock], [], [], left)
        if ready:
            data, (src, port) = sock.recvfrom(65535)
            answers.append({"src": src, "port": port, "hex": data.hex()})
    json.dump(answers, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
