#!/usr/bin/env python3
"""Raw print port (9100) of one simulated printer.

Accepts connections on the printer's address and stores every byte of each
connection in its own file, DIR/conn-0001.bin, DIR/conn-0002.bin, ...; when a
connection ends it writes DIR/conn-0001.json with the byte count, the SHA-256
and how it ended ("eof", "reset" or an error text). Knobs:

  --rate N         read at most N bytes per second (a slow printer); the
                   receive buffer is kept small so the sender feels it
  --reset-after K  after K bytes of a connection, close it with a TCP reset
                   (a printer that fails mid-job); the K bytes are kept
  --half-close     end the sending direction right after accepting (a printer
                   without a back channel); reading goes on
  --chatter S      send one back-channel byte every S seconds for as long as
                   the client keeps the connection, and after the client's
                   end of stream keep the connection open until the client
                   closes it (a printer that never falls silent)
  --refuse-for T   refuse connections for the first T seconds, then accept
                   (a printer busy with another computer's job)
  --never-read N   never read the first N connections (a printer out of
                   paper, or busy with another job: its TCP window closes);
                   each is recorded once the client ends it, with 0 bytes
  --pages FILE     print one page per form feed received, each taking
                   --page-ms milliseconds, counting them in FILE as
                   "COUNT STATUS" (the page counter, starting at
                   --pages-start, and hrPrinterStatus: 3 idle, 4 printing,
                   5 warmup), which the printer's agent serves
                   (page_agent.py); FILE.log gets "MONOTONIC COUNT" as each
                   page is counted. --start-ms keeps an idle printer idle
                   that long after pages arrive, --warmup-ms then warms it
                   up that long before its first page
  --pause-after K --pause-for T
                   after K bytes of each connection stop reading for T
                   seconds, then read on (a printer paused for a while)
  --drop-syns      never accept, with an accept queue kept full, so the
                   kernel drops every connection request unanswered (a host
                   behind a firewall that drops them)
"""

import argparse
import hashlib
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

from simproc import write_atomic


class PageEngine:
    """The printer's marking engine: a page per form feed, one after the
    other, the counter and the status written to a file at each change."""

    def __init__(self, path, start, page_ms, start_ms=0, warmup_ms=0):
        self.path = path
        self.count = start
        self.pending = 0
        self.status = 3
        self.page_s = page_ms / 1000.0
        self.start_s = start_ms / 1000.0
        self.warmup_s = warmup_ms / 1000.0
        self.changed = threading.Condition()
        self._write()
        threading.Thread(target=self._print, daemon=True).start()

    def _write(self):
        write_atomic(self.path, "%d %d\n" % (self.count, self.status))

    def feed(self, data):
        pages = data.count(b"\f")
        if pages:
            with self.changed:
                self.pending += pages
                if not (self.start_s or self.warmup_s):
                    self.status = 4
                    self._write()
                self.changed.notify()

    def _set(self, status):
        with self.changed:
            self.status = status
            self._write()

    def _print(self):
        while True:
            with self.changed:
                while not self.pending:
                    self.changed.wait()
            if self.status == 3:
                time.sleep(self.start_s)
                if self.warmup_s:
                    self._set(5)
                    time.sleep(self.warmup_s)
                self._set(4)
            time.sleep(self.page_s)
            with self.changed:
                self.count += 1
                self.pending -= 1
                if not self.pending:
                    self.status = 3
                self._write()
                with open(self.path + ".log", "a") as log:
                    log.write("%.6f %d\n" % (time.monotonic(), self.count))


class Connection:
    """Receives one job connection into its own file."""

    def __init__(self, sock, peer, number, args, engine=None):
        self.sock = sock
        self.peer = peer
        self.base = os.path.join(args.dir, "conn-%04d" % number)
        self.rate = args.rate
        self.reset_after = args.reset_after
        self.chatter = args.chatter
        self.engine = engine
        self.pause_after = args.pause_after
        self.pause_for = args.pause_for
        self.client_gone = threading.Event()

    def chatter_until_client_gone(self):
        try:
            while not self.client_gone.wait(self.chatter):
                self.sock.send(b"!")
        except OSError:
            pass
        self.client_gone.set()

    def stall(self):
        """Holds the connection without reading until the client ends it."""
        started = time.time()
        open(self.base + ".bin", "wb").close()
        poller = select.poll()
        poller.register(self.sock, select.POLLRDHUP | select.POLLERR | select.POLLHUP)
        events = 0
        while not events:
            events = sum(e for _, e in poller.poll())
        ended = "reset" if events & (select.POLLERR | select.POLLHUP) else "eof"
        self.sock.close()
        write_atomic(self.base + ".json", json.dumps({
            "peer": self.peer[0], "port": self.peer[1], "bytes": 0,
            "sha256": hashlib.sha256(b"").hexdigest(), "ended": ended, "stalled": True,
            "started": started, "finished": time.time()}))

    def run(self):
        digest = hashlib.sha256()
        total = 0
        ended = "eof"
        started = time.time()
        chatterer = None
        if self.chatter:
            chatterer = threading.Thread(target=self.chatter_until_client_gone, daemon=True)
            chatterer.start()
        with open(self.base + ".bin", "wb") as out:
            try:
                while True:
                    want = 65536
                    if self.rate:
                        want = max(1, min(want, self.rate // 10))
                    if self.pause_after is not None:
                        if total >= self.pause_after:
                            time.sleep(self.pause_for)
                            self.pause_after = None
                        else:
                            want = min(want, self.pause_after - total)
                    if self.reset_after is not None:
                        want = min(want, self.reset_after - total)
                        if want <= 0:
                            # SO_LINGER with a zero timeout turns close into a reset.
                            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                                 struct.pack("ii", 1, 0))
                            ended = "reset"
                            break
                    chunk = self.sock.recv(want)
                    if not chunk:
                        if chatterer:
                            # Open until the client closes: the chatter fails then.
                            chatterer.join()
                        break
                    out.write(chunk)
                    out.flush()
                    if self.engine:
                        self.engine.feed(chunk)
                    digest.update(chunk)
                    total += len(chunk)
                    if self.rate:
                        time.sleep(len(chunk) / self.rate)
            except OSError as e:
                ended = "error: %s" % e
            finally:
                self.client_gone.set()
                if chatterer:
                    chatterer.join()
                self.sock.close()
        write_atomic(self.base + ".json", json.dumps({
            "peer": self.peer[0], "port": self.peer[1], "bytes": total,
            "sha256": digest.hexdigest(), "ended": ended,
            "started": started, "finished": time.time()}))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--addr", required=True)
    ap.add_argument("--port", type=int, default=9100)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--rate", type=int, default=0)
    ap.add_argument("--reset-after", type=int, default=None)
    ap.add_argument("--half-close", action="store_true")
    ap.add_argument("--chatter", type=float, default=0.0)
    ap.add_argument("--refuse-for", type=float, default=0.0)
    ap.add_argument("--never-read", type=int, default=0)
    ap.add_argument("--pages", default=None)
    ap.add_argument("--pages-start", type=int, default=0)
    ap.add_argument("--page-ms", type=int, default=0)
    ap.add_argument("--start-ms", type=int, default=0)
    ap.add_argument("--warmup-ms", type=int, default=0)
    ap.add_argument("--pause-after", type=int, default=None)
    ap.add_argument("--pause-for", type=float, default=0.0)
    ap.add_argument("--drop-syns", action="store_true")
    args = ap.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    os.makedirs(args.dir, exist_ok=True)
    engine = (PageEngine(args.pages, args.pages_start, args.page_ms, args.start_ms, args.warmup_ms)
              if args.pages else None)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.rate or args.never_read or args.pause_after is not None:
        # Accepted connections inherit it: the window closes after a few KB.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    server.bind((args.addr, args.port))
    write_atomic(args.ready, str(os.getpid()))
    # A bound socket that does not listen answers each connect with a reset.
    time.sleep(args.refuse_for)
    if args.drop_syns:
        # Backlog 0 holds one connection; two fillers that are never accepted
        # keep it full, and a full queue makes the kernel drop further SYNs.
        server.listen(0)
        fillers = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(2)]
        for filler in fillers:
            filler.setblocking(False)
            filler.connect_ex((args.addr, args.port))
        signal.pause()
    server.listen(16)
    # A sink started again (a printer that moved) numbers on after the jobs it kept.
    number = sum(1 for name in os.listdir(args.dir) if name.endswith(".bin"))
    while True:
        sock, peer = server.accept()
        if args.half_close:
            sock.shutdown(socket.SHUT_WR)
        number += 1
        conn = Connection(sock, peer, number, args, engine)
        work = conn.stall if number <= args.never_read else conn.run
        threading.Thread(target=work, daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
