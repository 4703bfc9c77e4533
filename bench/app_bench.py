#!/usr/bin/env python3
"""Benchmarks of the printer application (vqip-printer-app) on the simulated network.

Three parts, each printed as a table (and all of it as JSON with --json):

  * idle: the application, started with its systemd unit's command line
    (tests/sim/appservice.py), serving N simulated printers (default 50,
    each with an agent serving supplies) that it adds by itself: its resident
    size and CPU share over an idle window (default 5 minutes), then one
    printer-ready 10 MiB PCL job to each printer at once: the time until the
    last byte of the last job, CPU seconds and the peak resident size.
    Goals: under 64 MiB and under 1 % of one core while idle.
  * latency: one printer-ready 10 MiB job to the same simulated printer, from
    the IPP Print-Job (the application's `submit`, and CUPS's `lp`, each
    through its Unix socket) to the last byte at the printer, through the
    application and through the vqip backend in a private cupsd (a raw
    queue), rounds interleaved, medians.
  * render: 100-page A4 documents, 600 dpi monochrome: text (60 lines a
    page, a frame, a grey bar) as PDF and as PWG raster, and a heavier PDF
    (grey bands and a smooth shading halftoned in one bit, curves, discs,
    small text, a rotated heading), each made with Ghostscript (pdfwrite),
    through the application and through CUPS's own PCL chain (a private
    cupsd, drv:///sample.drv/laserjet.ppd at 600 dpi, its filters,
    rastertohp, the vqip backend) to the same simulated printer: pages per
    minute (submit to last byte), CPU seconds (the server with every helper
    it waited for: filters, Ghostscript, backend) and bytes sent; medians of
    --rounds rounds, the two chains interleaved. Goals: at least twice
    CUPS's pages per minute, at most its CPU, no more bytes.

Every job is checked at the printer: the printer-ready jobs byte for byte, the
application's rendered ones for their page count, read back by tests/app's
PCL reader (vqip-pcl-pages); CUPS's page count is its own.
A part the application cannot do yet is reported as NOT MEASURED with the
reason, never as a number. Needs root; run by scripts/bench-app.
"""

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "sim"))

from appservice import SOURCE_UNIT, AppService, UnitCommand  # noqa: E402
from simcups import CupsServer  # noqa: E402
from simnet import SUPPORTED_MODELS, PrinterSetup, SimNet, Supply, wait_for  # noqa: E402

MIB = 1 << 20
TICK = os.sysconf("SC_CLK_TCK")


class NotMeasured(Exception):
    """The application cannot do what this part measures (yet)."""


def log(text):
    sys.stderr.write("bench-app: %s\n" % text)
    sys.stderr.flush()


def proc_cpu(pid, children=True):
    """CPU seconds of a process: user + system, with those of the children it
    has waited for."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    if children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / TICK


def proc_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for %d" % (key, pid))


def server_pid(app):
    # `ip netns exec` and the shell both exec, so the process is the server.
    pid = app.process.pid
    with open("/proc/%d/comm" % pid) as f:
        comm = f.read().strip()
    if not comm.startswith("vqip-printer"):
        raise RuntimeError("pid %d is %r, not the application" % (pid, comm))
    return pid


def pcl_job(path, size):
    """A printer-ready job: PJL, a PCL reset, random bytes, a reset."""
    head, tail = b"\x1b%-12345X@PJL JOB NAME=\"bench\"\r\n\x1bE", b"\x1bE\x1b%-12345X@PJL EOJ\r\n"
    data = head + os.urandom(size - len(head) - len(tail)) + tail
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o644)
    return {"bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def last_byte_time(job):
    """When the sink had the connection's last byte (its own clock: time.time())."""
    return job["finished"]


def submit(app, printer, path, fmt=None):
    argv = ["submit", "-d", printer] + (["-o", "document-format=" + fmt] if fmt else []) + [path]
    r = app.sub(argv, timeout=120)
    if r.returncode != 0:
        raise NotMeasured("submit to %s: %s%s" % (printer, r.stdout, r.stderr))


def start_app(net, program, wanted, timeout, options=()):
    app = AppService(net, UnitCommand.read(SOURCE_UNIT), program=program,
                     extra_options=[("log-level", "warn")] + list(options)).start()
    try:
        names = app.wait_printers(wanted, timeout=timeout)
    except Exception as e:
        raise NotMeasured("the application did not add %d printers by itself: %s" % (wanted, e))
    return app, names


def printer_by_name(net, app, names):
    """{application printer name: SimPrinter}, by the address in each
    printer's device URI."""
    by_ip = {p.ip: p for p in net.printers}
    out = {}

    def matched():
        for name, uri in app.printer_uris().items():
            host = uri.split("/")[2].split(":")[0] if uri.count("/") >= 2 else ""
            if name in names and host in by_ip:
                out[name] = by_ip[host]
        return len(out) == len(names)
    try:
        wait_for(matched, 30, "every printer's device URI in the state file", interval=0.5)
    except Exception as e:
        raise NotMeasured(str(e))
    return out


# ----------------------------------------------------------------- idle

def idle_part(args, report):
    setups = [PrinterSetup(model=SUPPORTED_MODELS[i % 2], sysname="bench-%02d" % i,
                           supplies=[Supply("Black Toner", 60)]) for i in range(args.printers)]
    log("idle: %d simulated printers" % args.printers)
    with SimNet(setups, start_timeout=180) as net:
        app, names = start_app(net, args.program, args.printers, timeout=300)
        pid = server_pid(app)
        log("idle: %d printers added; idle for %d s" % (len(names), args.idle))
        time.sleep(10)  # the first status round of every printer
        rss = [proc_kib(pid, "VmRSS")]
        cpu0, t0 = proc_cpu(pid), time.monotonic()
        end = t0 + args.idle
        while time.monotonic() < end:
            time.sleep(min(10, max(0, end - time.monotonic())))
            rss.append(proc_kib(pid, "VmRSS"))
        cpu1, t1 = proc_cpu(pid), time.monotonic()
        idle = {"printers": len(names), "seconds": t1 - t0, "cpu_seconds": cpu1 - cpu0,
                "cpu_percent": 100 * (cpu1 - cpu0) / (t1 - t0),
                "rss_kib_max": max(rss), "rss_kib_last": rss[-1]}

        mapping = printer_by_name(net, app, names)
        path = os.path.join(net.workdir, "job.pcl")
        job = pcl_job(path, args.size)
        log("idle: one %d MiB job to each printer at once" % (args.size // MIB))
        errors = []
        cpu0, started = proc_cpu(pid), time.time()

        def one(name):
            try:
                submit(app, name, path, "application/vnd.hp-pcl")
            except Exception as e:
                errors.append(str(e))
        threads = [threading.Thread(target=one, args=(n,)) for n in names]
        for t in threads:
            t.start()
        peak = 0
        while any(t.is_alive() for t in threads):
            peak = max(peak, proc_kib(pid, "VmRSS"))
            time.sleep(0.2)
        if errors:
            raise NotMeasured(errors[0])
        done = set()
        deadline = time.monotonic() + 900
        while len(done) < len(names) and time.monotonic() < deadline:
            peak = max(peak, proc_kib(pid, "VmRSS"))
            for name, p in mapping.items():
                if name not in done and p.sink_jobs():
                    done.add(name)
            time.sleep(0.2)
        if len(done) < len(names):
            raise NotMeasured("only %d of %d jobs reached their printer" % (len(done), len(names)))
        last = max(last_byte_time(p.sink_jobs()[0]) for p in mapping.values())
        bad = [n for n, p in mapping.items() if p.sink_jobs()[0]["sha256"] != job["sha256"]]
        if bad:
            raise RuntimeError("printers %s received other bytes than the job" % bad)
        idle["jobs"] = {"count": len(names), "seconds": last - started,
                        "cpu_seconds": proc_cpu(pid) - cpu0, "rss_kib_peak": peak,
                        "hwm_kib": proc_kib(pid, "VmHWM")}
        app.stop()
    report["idle"] = idle
    j = idle["jobs"]
    print("IDLE: the application with %d simulated printers (each agent serving supplies)" % idle["printers"])
    print("  idle %.0f s: CPU %.3f s = %.3f %% of one core; resident %.1f MiB (max %.1f MiB)"
          % (idle["seconds"], idle["cpu_seconds"], idle["cpu_percent"],
             idle["rss_kib_last"] / 1024, idle["rss_kib_max"] / 1024))
    print("  then one printer-ready %d MiB job to each printer at once: all arrived, byte for byte,"
          % (args.size // MIB))
    print("  %.2f s to the last byte of the last job; CPU %.2f s; resident peak %.1f MiB"
          % (j["seconds"], j["cpu_seconds"], j["rss_kib_peak"] / 1024))
    print(flush=True)


# -------------------------------------------------------------- latency

def latency_part(args, report):
    log("latency: one printer, the application and a private cupsd")
    with SimNet([PrinterSetup(model=SUPPORTED_MODELS[0], sysname="latency")],
                build_dir=args.build_dir) as net:
        printer = net.printers[0]
        app, names = start_app(net, args.program, 1, timeout=120)
        cups = CupsServer(net, os.path.join(args.build_dir, "vqip-sim")).start()
        cups.add_queue("raw", printer.uri)
        path = os.path.join(net.workdir, "job.pcl")
        job = pcl_job(path, args.size)
        runs = {"app": [], "cups": []}

        def through_app():
            submit(app, names[0], path, "application/vnd.hp-pcl")

        def through_cups():
            cups.print_file("raw", path)
        senders = [("app", through_app), ("cups", through_cups)]
        for rnd in range(args.rounds + 1):
            for key, send in (senders if rnd % 2 == 0 else senders[::-1]):
                before = len(printer.sink_jobs())
                started = time.time()
                send()
                printer.wait_sink_jobs(before + 1, timeout=300)
                got = printer.sink_jobs()[before]
                if got["sha256"] != job["sha256"]:
                    raise RuntimeError("%s: the printer received other bytes" % key)
                if rnd:
                    runs[key].append(last_byte_time(got) - started)
            log("latency: round %d of %d%s" % (rnd, args.rounds, " (warm-up)" if rnd == 0 else ""))
        app.stop()
    lat = {k: {"median": statistics.median(v), "best": min(v), "runs": v} for k, v in runs.items()}
    report["latency"] = lat
    print("LATENCY: IPP Print-Job of a printer-ready %d MiB job to its last byte at the printer,"
          % (args.size // MIB))
    print("  median of %d rounds, interleaved, every job byte for byte" % args.rounds)
    for key, label in (("app", "vqip-printer-app (submit)"), ("cups", "cupsd + vqip backend (lp)")):
        print("  %-30s %7.3f s (best %.3f s)" % (label, lat[key]["median"], lat[key]["best"]))
    print("  ratio cups / app: %.2f" % (lat["cups"]["median"] / lat["app"]["median"]))
    print(flush=True)


# --------------------------------------------------------------- render

def text_document(f, pages):
    """Text, a frame and one grey bar a page."""
    f.write("%!PS\n/Times-Roman findfont 11 scalefont setfont\n")
    for n in range(1, pages + 1):
        f.write("<< /PageSize [595 842] >> setpagedevice\n")
        f.write("newpath 50 50 moveto 545 50 lineto 545 792 lineto 50 792 lineto closepath stroke\n")
        for line in range(60):
            f.write("60 %d moveto (Page %d, line %d: the quick brown fox jumps over the lazy dog "
                    "0123456789) show\n" % (770 - 12 * line, n, line))
        f.write("0.5 setgray 300 100 moveto %d 0 rlineto 0 60 rlineto closepath fill 0 setgray\n"
                % (n % 200 + 20))
        f.write("showpage\n")


def heavy_document(f, pages):
    """Each page: twelve grey bands and a smooth shading (halftoned in one
    bit), 40 curves, 15 grey discs, 45 lines of small text and a rotated
    heading; the same pages on every run."""
    import random
    rand = random.Random(7)
    f.write("%!PS\n/Helvetica findfont 9 scalefont setfont /Times-Bold findfont 16 scalefont /big exch def\n")
    for n in range(1, pages + 1):
        f.write("<< /PageSize [595 842] >> setpagedevice\n")
        for b in range(12):
            f.write("%.3f setgray 40 %d 515 20 rectfill\n" % (0.55 + 0.4 * ((b * 7 + n) % 10) / 10, 60 + b * 60))
        f.write("gsave << /ShadingType 2 /ColorSpace /DeviceGray /Coords [60 480 300 700] /Function "
                "<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [1] /N 1 >> /Extend [false false] >> "
                "60 480 240 220 rectclip shfill grestore\n0 setgray 0.6 setlinewidth\n")
        for _ in range(40):
            pts = [rand.uniform(40, 555) if i % 2 == 0 else rand.uniform(40, 800) for i in range(8)]
            f.write("%.1f %.1f moveto %.1f %.1f %.1f %.1f %.1f %.1f curveto stroke\n" % tuple(pts))
        for _ in range(15):
            x, y, r = rand.uniform(320, 520), rand.uniform(480, 760), rand.uniform(10, 40)
            f.write("%.2f setgray newpath %.1f %.1f %.1f 0 360 arc fill\n" % (rand.uniform(0.1, 0.9), x, y, r))
        f.write("0 setgray\n")
        for line in range(45):
            f.write("50 %d moveto (Page %d line %d: Lorem ipsum dolor sit amet, consectetur adipiscing elit, "
                    "sed do eiusmod tempor incididunt ut labore) show\n" % (440 - 8 * line, n, line))
        f.write("gsave 300 300 translate %d rotate big setfont 0 0 moveto (Rotated heading %d) show grestore\n"
                % (n * 7 % 360, n))
        f.write("showpage\n")


def make_documents(workdir, pages, inputs):
    """The A4 documents of `pages` pages: text as PDF and as 600 dpi 8-bit
    grey PWG raster made from that PDF; the heavier one as PDF."""
    docs = {}
    for name, write in (("text", text_document), ("heavy", heavy_document)):
        if not set(inputs) & ({"pdf", "pwg"} if name == "text" else {"heavy-pdf"}):
            continue
        ps = os.path.join(workdir, name + ".ps")
        with open(ps, "w") as f:
            write(f, pages)
        pdf = os.path.join(workdir, name + ".pdf")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-sOutputFile=" + pdf, ps], check=True, timeout=300)
        os.chmod(pdf, 0o644)
        docs["pdf" if name == "text" else "heavy-pdf"] = pdf
    if "pwg" in inputs:
        pwg = os.path.join(workdir, "text.pwg")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r600",
                        "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sOutputFile=" + pwg, docs["pdf"]],
                       check=True, timeout=900)
        os.chmod(pwg, 0o644)
        docs["pwg"] = pwg
    return docs


INPUTS = (("pwg", "image/pwg-raster"), ("pdf", "application/pdf"), ("heavy-pdf", "application/pdf"))


def pcl_pages(build_dir, path):
    """The pages in what reached the printer, read back as a printer reads
    PCL (tests/app's vqip-pcl-pages), or None when it cannot be read."""
    r = subprocess.run([os.path.join(build_dir, "vqip-pcl-pages"), path], capture_output=True,
                       text=True, timeout=600)
    if r.returncode != 0:
        return None
    read = json.loads(r.stdout)
    return None if read.get("error") else len(read.get("pages", []))


def render_part(args, report):
    log("render: making a %d-page document (PDF, and 600 dpi PWG raster)" % args.pages)
    with SimNet([PrinterSetup(model=SUPPORTED_MODELS[0], sysname="render")],
                build_dir=args.build_dir) as net:
        printer = net.printers[0]
        docs = make_documents(net.workdir, args.pages, args.inputs)
        app, names = start_app(net, args.program, 1, timeout=120,
                               options=[("render-processes", str(args.render_processes))]
                               if args.render_processes else ())
        app_pid = server_pid(app)
        cups = CupsServer(net, os.path.join(args.build_dir, "vqip-sim")).start()
        r = cups.lp(["lpadmin", "-p", "laserjet", "-E", "-v", printer.uri,
                     "-m", "drv:///sample.drv/laserjet.ppd", "-o", "Resolution=600dpi"])
        if r.returncode != 0:
            raise RuntimeError("lpadmin laserjet: %s%s" % (r.stdout, r.stderr))
        results = {}

        def once(kind, fmt, who):
            before = len(printer.sink_jobs())
            if who == "app":
                cpu0, started = proc_cpu(app_pid), time.time()
                submit(app, names[0], docs[kind], fmt)
                printer.wait_sink_jobs(before + 1, timeout=1800)
                cpu = proc_cpu(app_pid) - cpu0
                counted = None
            else:
                cpu0, started = proc_cpu(cups.process.pid), time.time()
                job = cups.print_file("laserjet", docs[kind])
                done = cups.wait_job_done(job, timeout=1800)
                if done["state"] != "completed":
                    raise RuntimeError("CUPS job %s: %r" % (kind, done))
                printer.wait_sink_jobs(before + 1, timeout=60)
                cpu = proc_cpu(cups.process.pid) - cpu0
                counted = done["impressions"]
            got = printer.sink_jobs()[before]
            # The application's pages are read back; CUPS's own count
            # stands for its output, which that reader does not know.
            pages = pcl_pages(args.build_dir, got["file"]) if counted is None else counted
            return {"seconds": last_byte_time(got) - started, "cpu_seconds": cpu, "bytes": got["bytes"],
                    "pages": pages}

        for kind, fmt in INPUTS:
            if kind not in args.inputs:
                continue
            runs = {"app": [], "cups": []}
            # Rounds interleaved, the order turned each round; medians.
            for rnd in range(args.rounds):
                for who in (("app", "cups") if rnd % 2 == 0 else ("cups", "app")):
                    if "not_measured" in results.get((kind, who), {}):
                        continue
                    try:
                        runs[who].append(once(kind, fmt, who))
                    except NotMeasured as e:
                        results[(kind, who)] = {"not_measured": str(e)}
                        log("render: %s through %s: NOT MEASURED: %s" % (kind, who, e))
                        continue
                    log("render: %s through %s, round %d: %.2f s" % (kind, who, rnd + 1,
                                                                    runs[who][-1]["seconds"]))
            for who, got in runs.items():
                if not got:
                    continue
                wall = statistics.median(r["seconds"] for r in got)
                pages = [r["pages"] for r in got]
                results[(kind, who)] = {"seconds": wall, "ppm": 60 * args.pages / wall,
                                        "cpu_seconds": statistics.median(r["cpu_seconds"] for r in got),
                                        "bytes": max(r["bytes"] for r in got),
                                        "pages": pages[0] if len(set(pages)) == 1 else pages,
                                        "runs": got}
        app.stop()
    report["render"] = {"%s/%s" % k: v for k, v in results.items()}
    print("RENDER: %d-page A4 documents, 600 dpi monochrome, to the same simulated printer;"
          % args.pages)
    print("  medians of %d rounds, interleaved" % args.rounds)
    print("  %-9s %-34s %8s %8s %8s %12s %6s" % ("input", "through", "wall s", "pages/min",
                                                "cpu s", "bytes sent", "pages"))
    for kind in args.inputs:
        for who, label in (("app", "vqip-printer-app"), ("cups", "cupsd, laserjet.ppd, rastertohp")):
            r = results.get((kind, who), {"not_measured": "not run"})
            if "not_measured" in r:
                print("  %-9s %-34s NOT MEASURED: %s" % (kind, label, r["not_measured"][:200]))
                continue
            print("  %-9s %-34s %8.1f %8.1f %8.2f %12d %6s" % (kind, label, r["seconds"], r["ppm"],
                                                             r["cpu_seconds"], r["bytes"], r["pages"]))
    print("  (cpu: the server's own time and that of every helper it waited for; pages: the")
    print("   application's read back from what arrived, CUPS's as it counted them; wall: from")
    print("   the submission to the last byte at the printer)")
    print(flush=True)


# ---------------------------------------------------------------- goals

def goals(args, report):
    ok = True
    print("GOALS")

    def line(good, text):
        nonlocal ok
        ok = ok and good
        print("  [%s] %s" % ("met" if good else "MISSED", text))
    idle = report.get("idle")
    if idle:
        line(idle["rss_kib_max"] < 64 * 1024, "resident size while idle under 64 MiB: %.1f MiB"
             % (idle["rss_kib_max"] / 1024))
        line(idle["cpu_percent"] < 1.0, "CPU while idle under 1 %% of a core: %.3f %%"
             % idle["cpu_percent"])
    render = report.get("render", {})
    for kind in args.inputs if "render" in args.only.split(",") else ():
        a, c = render.get("%s/app" % kind), render.get("%s/cups" % kind)
        if not a or not c or "not_measured" in a or "not_measured" in c:
            line(False, "%s: not measured" % kind)
            continue
        line(a["ppm"] >= 2 * c["ppm"], "%s: pages per minute at least twice CUPS's: %.1f against %.1f"
             % (kind, a["ppm"], c["ppm"]))
        line(a["cpu_seconds"] <= c["cpu_seconds"], "%s: CPU at most CUPS's: %.2f s against %.2f s"
             % (kind, a["cpu_seconds"], c["cpu_seconds"]))
        line(a["bytes"] <= c["bytes"], "%s: bytes at most CUPS's: %d against %d"
             % (kind, a["bytes"], c["bytes"]))
        line(a["pages"] == args.pages, "%s: the application sent %s pages of %d"
             % (kind, a["pages"], args.pages))
    return ok


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--only", default="idle,latency,render",
                    help="comma-separated parts: idle, latency, render")
    ap.add_argument("--printers", type=int, default=50)
    ap.add_argument("--idle", type=int, default=300, help="seconds of the idle window")
    ap.add_argument("--size", type=int, default=10 * MIB, help="printer-ready job size")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--pages", type=int, default=100)
    ap.add_argument("--inputs", default="pwg,pdf,heavy-pdf",
                    help="comma-separated documents of the render part: pwg (the text pages as "
                         "PWG raster), pdf (text), heavy-pdf (text, curves, grey fills, shading)")
    ap.add_argument("--render-processes", type=int, default=0,
                    help="the application's render-processes (default: its own default)")
    ap.add_argument("--json", help="also write the report as JSON here")
    args = ap.parse_args(argv)
    args.build_dir = os.path.abspath(args.build_dir)
    args.inputs = [i for i in args.inputs.split(",") if i]
    unknown = [i for i in args.inputs if i not in dict(INPUTS)]
    if unknown:
        ap.error("unknown inputs: %s" % ", ".join(unknown))
    args.program = os.path.join(args.build_dir, "vqip-printer-app")
    if os.geteuid() != 0:
        log("needs root, for the simulated printer network's namespaces")
        return 1
    if not os.access(args.program, os.X_OK):
        log("no %s: build it first (scripts/bench-app does)" % args.program)
        return 1
    with open("/proc/loadavg") as f:
        print("vqip-printer-app benchmarks; %d cores; load %s" % (os.cpu_count(), " ".join(f.read().split()[:3])))
    print()
    report, failed = {}, False
    for part, run in (("idle", idle_part), ("latency", latency_part), ("render", render_part)):
        if part not in args.only.split(","):
            continue
        try:
            run(args, report)
        except NotMeasured as e:
            report[part] = {"not_measured": str(e)}
            print("%s: NOT MEASURED: %s\n" % (part.upper(), e), flush=True)
            failed = True
        except Exception as e:
            report[part] = {"failed": str(e)}
            print("%s: FAILED: %s\n" % (part.upper(), e), flush=True)
            failed = True
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1, default=str)
    return 0 if goals(args, report) and not failed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
