#!/usr/bin/env python3
"""snmpd "pass_persist" program of a simulated printer with a page counter:
serves prtMarkerLifeCount and hrPrinterStatus of device 1 from the file the
raw sink's page engine writes ("COUNT STATUS"), read afresh for every
request (snmpd keeps the output of a plain "pass" program for a while, which
would show a counter that stands still).

    page_agent.py FILE      then snmpd's requests on standard input

Only GET is served: each OID is registered as a leaf of its own, so a
GET-NEXT inside it finds nothing."""

import sys

LIFE_COUNT = ".1.3.6.1.2.1.43.10.2.1.4.1.1"
PRINTER_STATUS = ".1.3.6.1.2.1.25.3.5.1.1.1"


def answer(path, oid):
    try:
        with open(path) as f:
            count, status = f.read().split()
    except (OSError, ValueError):
        return "NONE\n"
    if oid == LIFE_COUNT:
        return "%s\ncounter\n%s\n" % (oid, count)
    if oid == PRINTER_STATUS:
        return "%s\ninteger\n%s\n" % (oid, status)
    return "NONE\n"


def main():
    path = sys.argv[1]
    for line in sys.stdin:
        command = line.strip()
        if command == "PING":
            reply = "PONG\n"
        elif command == "get":
            reply = answer(path, sys.stdin.readline().strip())
        elif command == "getnext":
            sys.stdin.readline()
            reply = "NONE\n"
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            reply = "not-writable\n"
        else:
            continue
        sys.stdout.write(reply)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
