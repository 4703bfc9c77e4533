"""The command line of the simulated network (simnet.py up | cleanup | list)."""

import argparse
import json
import sys
import time

from simlinks import cleanup, run_namespaces
from simnet import PrinterSetup, SimNet
from simproc import have_root


def main(argv):
    ap = argparse.ArgumentParser(description="simulated VQ printer network")
    sub = ap.add_subparsers(dest="cmd", required=True)
    up = sub.add_parser("up")
    up.add_argument("--printers", type=int, default=3)
    up.add_argument("--subnets", type=int, default=1)
    up.add_argument("--build-dir")
    up.add_argument("--hold", type=float, default=600,
                    help="seconds to keep the network up (ends earlier on a signal)")
    c = sub.add_parser("cleanup")
    c.add_argument("--run-id", required=True)
    sub.add_parser("list")
    args = ap.parse_args(argv)
    if not have_root():
        sys.stderr.write("simnet: needs root to make network namespaces\n")
        return 77
    if args.cmd == "list":
        for name in run_namespaces():
            print(name)
        return 0
    if args.cmd == "cleanup":
        left = cleanup(args.run_id)
        print(json.dumps(left))
        return 0 if not any(left.values()) else 1
    setups = [PrinterSetup(subnet=i % args.subnets) for i in range(args.printers)]
    with SimNet(setups, subnets=args.subnets, build_dir=args.build_dir) as net:
        print(json.dumps(net.describe()), flush=True)
        deadline = time.monotonic() + args.hold
        while time.monotonic() < deadline:
            time.sleep(0.2)
    return 0
