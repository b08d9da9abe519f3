#!/usr/bin/env python3
"""Runs every benchmark section and writes the whole table to bench/results.md.

Each figure comes from the program it names (bench/measure.py says how); each ratio
is taken inside one repetition, as the machines are shared and noisy, and the
median of the repetitions is shown with its target beside it. A figure that cannot
be had says why. Nothing here passes or fails.

BENCH_RUNS=N      repetitions per figure (default 3; the unpaced ones take 5 times as many)
BENCH_BEFORE=DIR  another release build (of an earlier tree) whose loader is measured
                  beside this one in the paced section, for where the CPU went before
BENCH_NOTE=TEXT   a line about the machine, written under the table's head
BENCH_ONLY=A,B    only these sections, printed and not written (for work on one of them)
"""
import json
import os
import platform
import pty
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402
from measure import MIB, Failed  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
T = measure.Tools(os.path.join(ROOT, "build-bench"))
BEFORE = measure.Tools(os.environ["BENCH_BEFORE"]) if os.environ.get("BENCH_BEFORE") else None
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
# An unpaced 16 MiB run takes a few tenths of a second, and a shared machine's
# scheduling moves it by a third from one run to the next: those take more runs.
FAST_RUNS = 5 * RUNS
ONLY = [s for s in os.environ.get("BENCH_ONLY", "").split(",") if s]
SECTIONS = ["unpaced", "paced", "gang", "lines", "soak", "core", "window", "memory"]

med = statistics.median


class Table:
    def __init__(self):
        self.rows, self.notes = [], []

    def row(self, name, value, target="", note=""):
        self.rows.append((name, value, target, note))
        print("%-62s %-16s %-10s %s" % (name, value, target, note), flush=True)

    def missing(self, name, why, target=""):
        self.row(name, "could not be had", target, why)

    def note(self, text):
        self.notes.append(text)
        print(text, flush=True)


def together(*jobs):
    """Runs the jobs side by side, each on a thread of its own; their results in order."""
    results = [None] * len(jobs)
    errors = [None] * len(jobs)

    def run(i):
        try:
            results[i] = jobs[i]()
        except Exception as e:  # told by the caller as a figure that could not be had
            errors[i] = e

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for e in errors:
        if e:
            raise e
    return results


def loader_argv(tools, img):
    return lambda pty: [tools.load, "--quiet", "--port", pty, img]


def stopwait_argv(img):
    return lambda pty: [T.stopwait, img, pty]


# 1. Unpaced: the engine against a raw copy and a minimal loader, each by its own clock.
def unpaced(t, work):
    img16 = measure.image(os.path.join(work, "img16.sdl"), 16 * MIB)
    mb = 16 * MIB / 1e6
    raw, ld, sw, wall, r_raw, r_sw = [], [], [], [], [], []
    for _ in range(FAST_RUNS):
        rw = measure.raw_copy_seconds(T, img16)
        secs, run = measure.loader_speed(T, img16, "--block", "32768")
        sws, _ = measure.stopwait_speed(T, img16, "--block", "32768")
        raw.append(rw), ld.append(secs), sw.append(sws), wall.append(run.wall)
        r_raw.append(rw / secs), r_sw.append(sws / secs)
    t.row("unpaced 16 MiB, raw pty copy (its own clock)", "%.1f MB/s" % (mb / med(raw)))
    t.row("unpaced 16 MiB, loader (its own clock: start request to end)", "%.1f MB/s" % (mb / med(ld)), "",
          "whole process, start-up and hash included: %.1f MB/s" % (mb / med(wall)))
    t.row("unpaced 16 MiB, minimal stop-and-wait loader (its own clock)", "%.1f MB/s" % (mb / med(sw)))
    t.row("loader / raw pty copy (same repetition)", "%.2f" % med(r_raw), ">= 0.9", "range %.2f-%.2f" % (min(r_raw), max(r_raw)))
    t.row("loader / minimal stop-and-wait loader (same repetition)", "%.2f" % med(r_sw), ">= 1.0",
          "range %.2f-%.2f" % (min(r_sw), max(r_sw)))

    shuffled, r_shuf, zm, r_zm = [], [], [], []
    for _ in range(FAST_RUNS):
        rw = measure.raw_copy_seconds(T, img16)
        sh, _ = measure.loader_speed(T, img16, "--plan", "shuffled", "--random-sizes", "--block", "32770")
        secs, _ = measure.loader_speed(T, img16, "--block", "32768")
        shuffled.append(sh), r_shuf.append(rw / sh)
        if shutil.which("sz") and shutil.which("rz"):
            z = zmodem_seconds(img16, work)
            zm.append(z), r_zm.append(z / secs)
    t.row("unpaced 16 MiB, loader, shuffled random sizes up to 32770", "%.1f MB/s" % (mb / med(shuffled)))
    t.row("loader, shuffled random sizes / raw pty copy", "%.2f" % med(r_shuf), ">= 0.9")
    if zm:
        t.row("unpaced 16 MiB, ZMODEM (sz to rz: sz's wall time)", "%.1f MB/s" % (mb / med(zm)))
        t.row("loader / ZMODEM", "%.2f" % med(r_zm), ">= 1.5")
    else:
        t.missing("loader / ZMODEM", "lrzsz (sz, rz) is not installed", ">= 1.5")

    img1 = measure.image(os.path.join(work, "img1.sdl"), MIB)
    if not shutil.which("strace"):
        t.missing("system calls per 32 KiB block (strace -c -f)", "strace is not installed", "<= 5")
        return
    per, whole, start = syscalls_per_block(img16, img1, lambda img: loader_argv(T, img), work)
    sw_per, sw_whole, sw_start = syscalls_per_block(img16, img1, stopwait_argv, work)
    t.row("system calls per 32 KiB block, loader, steady state (strace -c -f)", "%.2f" % per, "<= 5", "minimal loader: %.2f" % sw_per)
    t.row("system calls per 32 KiB block, loader, whole 16 MiB run / 512", "%.2f" % whole, "", "minimal loader: %.2f" % sw_whole)
    t.row("system calls for start-up and exit, loader", "%.0f" % start, "", "minimal loader: %.0f" % sw_start)


def zmodem_seconds(img, work):
    """sz on one end of a pseudo-terminal pair, rz on the other: sz's wall time, which
    ends once rz has acknowledged the end of the file (rz itself now and then waits 30 s
    more for the last word of the exchange, which is no part of the transfer)."""
    master, slave = pty.openpty()
    for fd in (master, slave):
        tty.setraw(fd)
    dest = tempfile.mkdtemp(dir=work)
    t0 = time.monotonic()
    rz = subprocess.Popen(["rz", "-y", "-q"], stdin=master, stdout=master, stderr=subprocess.DEVNULL, cwd=dest)
    sz = subprocess.Popen(["sz", "-q", img], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    sz.wait(timeout=600)
    secs = time.monotonic() - t0
    try:
        rz.wait(timeout=2)
    except subprocess.TimeoutExpired:
        rz.kill()
        rz.wait()
    os.close(master)
    os.close(slave)
    ok = os.path.getsize(os.path.join(dest, os.path.basename(img))) == os.path.getsize(img)
    shutil.rmtree(dest)
    if not ok:
        raise Failed("zmodem transfer incomplete")
    return secs


def strace_counts(argv_of, img, work, *sim_args):
    """System calls of one whole run by name (strace -c -f), start-up and exit included."""
    box = measure.Box(T, img, *sim_args)
    out = os.path.join(work, "strace-%d.out" % threading.get_ident())
    subprocess.run(["strace", "-c", "-f", "-o", out] + argv_of(box.pty), check=True, stdout=subprocess.DEVNULL)
    box.verdict()
    counts = {}
    with open(out) as f:
        for line in f:
            cells = line.split()
            if len(cells) >= 5 and cells[0][0].isdigit() and cells[-1] != "total":
                counts[cells[-1]] = int(cells[3])
    return counts


def syscalls_per_block(big, small, argv_of, work):
    """Per 32 KiB block in the steady state: the difference between a 16 MiB and a 1 MiB
    run, so that start-up (which looks at every process for other openers of the port)
    is not spread over the blocks. Also the whole 16 MiB run divided by its blocks."""
    b = sum(strace_counts(argv_of(big), big, work, "--block", "32768").values())
    s = sum(strace_counts(argv_of(small), small, work, "--block", "32768").values())
    return (b - s) / (512 - 32), b / 512, s - 32 * (b - s) / (512 - 32)


# 2. Paced: CPU at the line's pace against the minimal loader, start-up included.
def paced(t, work):
    img1 = measure.image(os.path.join(work, "paced.sdl"), MIB)
    tiny = measure.image(os.path.join(work, "tiny.sdl"), 1000)
    sim = ("--baud", "115200", "--block", "32768")
    wire = measure.wire_seconds(MIB, 32768, 115200)
    loaders = [("loader", loader_argv(T, img1)), ("minimal", stopwait_argv(img1))]
    if BEFORE:
        loaders.append(("before", loader_argv(BEFORE, img1)))
    got = {name: [] for name, _ in loaders}
    ratios, before_ratios = [], []
    for _ in range(RUNS):
        runs = together(*[lambda argv_of=argv_of: measure.process_run(T, argv_of, img1, *sim) for _, argv_of in loaders])
        for (name, _), run in zip(loaders, runs):
            got[name].append(run)
        ratios.append(runs[0].cpu / runs[1].cpu)
        if BEFORE:
            before_ratios.append(runs[2].cpu / runs[1].cpu)
    cpu = {name: med([r.cpu for r in v]) for name, v in got.items()}
    t.row("paced 115200, 1 MiB: loader CPU per MiB, start-up included", "%.1f ms" % (cpu["loader"] * 1000))
    t.row("paced 115200, 1 MiB: minimal loader CPU per MiB, same", "%.1f ms" % (cpu["minimal"] * 1000))
    t.row("paced 115200, 1 MiB: loader CPU / minimal loader CPU (same repetition)", "%.2f" % med(ratios), "<= 2.0",
          "range %.2f-%.2f" % (min(ratios), max(ratios)))
    if BEFORE:
        t.row("paced 115200, 1 MiB: the earlier build's CPU per MiB (BENCH_BEFORE)", "%.1f ms" % (cpu["before"] * 1000), "",
              "%.2f of the minimal loader's" % med(before_ratios))
    t.row("paced 115200, 1 MiB: loader context switches per MiB", "%d" % med([r.switches for r in got["loader"]]), "",
          "minimal loader: %d" % med([r.switches for r in got["minimal"]]))
    t.row("paced 115200, 1 MiB: line efficiency (line time / loader's wall time)", "%.4f" % med([wire / r.wall for r in got["loader"]]),
          ">= 0.999")
    starts = [measure.process_run(T, loader_argv(T, tiny), tiny).cpu for _ in range(5 * RUNS)]
    sw_starts = [measure.process_run(T, stopwait_argv(tiny), tiny).cpu for _ in range(5 * RUNS)]
    t.row("loader CPU for start-up and exit alone (1000-byte image)", "%.1f ms" % (med(starts) * 1000), "",
          "minimal loader: %.1f ms" % (med(sw_starts) * 1000))
    # Of the loader's start-up, the look for other programs that hold its port: a pass
    # over every process's descriptors, whose cost is the machine's, not the loader's.
    if os.path.exists(T.openers):
        box = measure.Box(T, tiny)
        looks = [float(subprocess.check_output([T.openers, box.pty], text=True).split()[0]) for _ in range(5 * RUNS)]
        box.proc.kill()
        box.proc.wait()
        procs, fds = measure.machine_files()
        look = med(looks)
        t.row("of it, the look for other openers of the port (bench/openers)", "%.1f ms" % (look * 1000), "",
              "%d processes with %d descriptors here" % (procs, fds))
        t.row("paced 115200, 1 MiB: loader CPU less that look / minimal loader CPU", "%.2f" % ((cpu["loader"] - look) / cpu["minimal"]), "",
              "what the loader's own work costs beside the minimal loader's")
    where_the_cpu_goes(t, img1, sim, loaders, work)


# Parts of a run by the functions that hold them (callgrind's inclusive counts).
CALLGRIND_PARTS = [("the image read and hashed", "PinnedImage::PinnedImage("), ("dynamic linking", "dl_main"),
                   ("the line's requests and blocks", "norvell::TComm::Received("), ("the options", "CLI::App::parse(")]


def callgrind(argv_of, img, work, *sim_args):
    """User instructions of one whole run under callgrind, and how many of them the main
    parts hold (the kernel's part is not counted: see the system calls). Callgrind's
    processor has no SHA instructions: the image's hash costs several times what it
    costs outside it."""
    box = measure.Box(T, img, *sim_args)
    out = os.path.join(work, "callgrind-%d.out" % threading.get_ident())
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv_of(box.pty),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    box.verdict()
    ann = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], capture_output=True, text=True).stdout
    total, parts = 0, {}
    for line in ann.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*)", line)
        if not m:
            continue
        count = int(m.group(1).replace(",", ""))
        if "PROGRAM TOTALS" in line:
            total = count
            continue
        for name, mark in CALLGRIND_PARTS:
            if mark in m.group(3) and name not in parts:
                parts[name] = count
    return total, ["%s %.2fM" % (name, parts[name] / 1e6) for name, _ in CALLGRIND_PARTS if name in parts]


def where_the_cpu_goes(t, img, sim, loaders, work):
    """One run of each loader under strace (system calls by name) and one under callgrind
    (user instructions by function), side by side."""
    jobs = []
    if shutil.which("strace"):
        jobs += [lambda argv_of=argv_of, name=name: ("strace", name, strace_counts(argv_of, img, work, *sim)) for name, argv_of in loaders]
    if shutil.which("valgrind"):
        jobs += [lambda argv_of=argv_of, name=name: ("callgrind", name, callgrind(argv_of, img, work, *sim)) for name, argv_of in loaders]
    if not jobs:
        t.missing("paced 115200, 1 MiB: where the CPU goes", "neither strace nor valgrind is installed")
        return
    for kind, name, got in together(*jobs):
        if kind == "strace":
            calls = sorted(got.items(), key=lambda kv: -kv[1])
            # The look at every process's descriptors is these four calls, nearly all of them.
            look = sum(got.get(c, 0) for c in ("newfstatat", "getdents64", "openat", "close"))
            t.row("paced 115200, 1 MiB: %s, system calls per MiB (strace -c -f)" % name, "%d" % sum(got.values()), "",
                  "%d beside newfstatat, getdents64, openat and close (the look at /proc, mostly): " % (sum(got.values()) - look)
                  + ", ".join("%s %d" % kv for kv in calls[:9]))
        else:
            total, top = got
            t.row("paced 115200, 1 MiB: %s, user instructions per MiB (callgrind)" % name, "%.2fM" % (total / 1e6), "",
                  "; ".join(top) + ("; under callgrind the hash has no SHA instructions" if top else ""))


# 3. Gangs: one loader, one simulator, many boxes.
def gang(t, work):
    kib = measure.image(os.path.join(work, "k1.sdl"), 1024)
    starts = {}
    for lines in (256, 1024):
        walls = []
        for _ in range(RUNS):
            run, ok, _ = measure.gang(T, kib, lines, 115200, 32768)
            if ok != lines:
                raise Failed("%d of %d boxes of 1 KiB" % (ok, lines))
            walls.append(run.wall)
        starts[lines] = med(walls)
    t.row("start-up and exit: 256 ports, 1 KiB image each (loader's wall time)", "%.3f s" % starts[256])
    t.row("start-up and exit: 1,024 ports, the same", "%.3f s" % starts[1024])
    t.row("start-up and exit: 1,024 ports / 256 ports", "%.2f" % (starts[1024] / starts[256]), "<= 5", "4 is linear")

    img = measure.image(os.path.join(work, "gang.sdl"), 128 * 1024)
    effs, runs = [], []
    for _ in range(RUNS):
        run, ok, line = measure.gang(T, img, 1024, 115200, 32768)
        if ok != 1024:
            raise Failed("%d of 1024 boxes" % ok)
        effs.append(line / run.wall)
        runs.append(run)
    run = runs[effs.index(med(effs))] if RUNS % 2 else runs[0]
    t.row("gang: 1,024 boxes of 128 KiB at 115200, boxes that succeeded", "1024", "1024")
    t.row("gang: line time / loader's wall time", "%.4f" % med(effs), ">= 0.99",
          "%.2f s of line; range %.4f-%.4f" % (line, min(effs), max(effs)))
    t.row("gang: loader CPU, peak RSS (VmHWM), threads, descriptors", "%.2f s" % med([r.cpu for r in runs]), "",
          "%.1f MiB, %d threads, %d descriptors (%.1f a port)" % (run.hwm_kib / 1024, run.threads, run.fds, run.fds / 1024))

    # The simulator's limit; a machine whose pseudo-terminals others use too may have fewer.
    small = measure.image(os.path.join(work, "gang4k.sdl"), 8 * 1024)
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    limit = "none" if hard == resource.RLIM_INFINITY else hard
    try:
        room = int(read("/proc/sys/kernel/pty/max")) - int(read("/proc/sys/kernel/pty/nr")) - 64
    except ValueError:
        room = 0
    for lines in [4096] + ([room] if 0 < room < 4096 else []):
        name = "gang: %s boxes of 8 KiB at 115200, boxes that succeeded" % format(lines, ",")
        ptys = "the system has %s pseudo-terminals in all (kernel.pty.max), %s were in use" % (read("/proc/sys/kernel/pty/max"), read("/proc/sys/kernel/pty/nr"))
        try:
            run, ok, line = measure.gang(T, small, lines, 115200, 32768)
        except Failed as e:
            t.missing(name, "%s; %s" % (e, ptys), "%d" % lines)
            continue
        t.row(name, "%d" % ok, "%d" % lines, "line time / wall time %.3f; %d threads, %d descriptors (the hard limit here: %s), %.1f MiB" % (
            line / run.wall, run.threads, run.fds, limit, run.hwm_kib / 1024))
        break


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


# 4. Line efficiency against the wire time, by the loader's own wall time.
def lines(t, work):
    img = measure.image(os.path.join(work, "img256.sdl"), 256 * 1024)

    def efficiency(baud, runs):
        wire = measure.wire_seconds(256 * 1024, 32768, baud)
        return [wire / measure.process_run(T, loader_argv(T, img), img, "--baud", str(baud), "--block", "32768").wall for _ in range(runs)]

    fast, slow = together(lambda: efficiency(115200, RUNS), lambda: efficiency(9600, 1))
    t.row("line efficiency at 115200 bit/s, 256 KiB (line time / loader's wall time)", "%.4f" % med(fast), ">= 0.99")
    t.row("line efficiency at 9600 bit/s, 256 KiB, one run", "%.4f" % med(slow), ">= 0.99")


# 5. A station through many boxes: what it holds must not grow.
def soak(t, work):
    name = "station soak: 1002 boxes, 167 in a row on each of 6 ports"
    img = measure.image(os.path.join(work, "soak.sdl"), 16 * 1024)
    log = os.path.join(work, "soak.jsonl")
    box = measure.Box(T, img, "--boxes", "167", "--block", "32768", lines=6)
    loader = subprocess.Popen(measure.loader_argv(T, box.ptys, img, "--station", "--log", log), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    samples, ended, passed = {}, 0, 0
    for line in box.proc.stdout:
        m = re.match(r"boxsim: \S+ box \d+/\d+ (OK|FAIL)", line)
        if not m:
            continue
        ended += 1
        passed += m.group(1) == "OK"
        if ended in (100, 1000) and loader.poll() is None:
            samples[ended] = proc_sample(loader.pid)
    box.proc.wait()
    loader.send_signal(2)
    try:
        loader.wait(30)
    except subprocess.TimeoutExpired:
        loader.kill()
        loader.wait()
    t.row(name + ", boxes that passed", "%d of %d" % (passed, ended), "1002 of 1002")
    records = [json.loads(line) for line in open(log, encoding="utf-8")]
    ok = sum(1 for r in records if r.get("record") == "box" and r.get("result") == "ok")
    t.row("station soak: log records of boxes that passed", "%d of %d lines" % (ok, len(records)), "1002 of 1004",
          "each box's, and the run's start and stop")
    if 100 not in samples or 1000 not in samples:
        t.missing("station soak: the loader at box 100 and box 1000", "the loader ended before")
        return
    (f1, t1, h1), (f2, t2, h2) = samples[100], samples[1000]
    t.row("station soak: loader descriptors, box 100 / box 1000", "%d / %d" % (f1, f2), "equal",
          "sampled as a box ends, whatever the other ports are doing")
    t.row("station soak: loader threads, box 100 / box 1000", "%d / %d" % (t1, t2), "equal")
    t.row("station soak: loader VmHWM, box 1000 / box 100", "%.3f" % (h2 / h1), "<= 1.05", "%.1f MiB / %.1f MiB" % (h2 / 1024, h1 / 1024))


def proc_sample(pid):
    """Descriptors, threads and VmHWM (KiB) of a running process."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    threads = hwm = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return fds, threads, hwm


# 6. The session's own cost, without a line.
def core(t, work):
    out = subprocess.check_output([T.session, "--benchmark_filter=BM_ServeImage/32768", "--benchmark_repetitions=%d" % max(3, RUNS),
                                   "--benchmark_report_aggregates_only=true"], text=True)
    m = re.search(r"BM_ServeImage/32768_median.*bytes_per_second=([0-9.]+[kMGT]?)/s", out)
    t.row("core: session serving 32 KiB blocks (Google Benchmark)", (m.group(1) if m else "?") + "B/s")
    if not shutil.which("valgrind"):
        t.missing("core: instructions per image byte (callgrind)", "valgrind is not installed", "<= 20")
        return

    def instructions(mib):
        err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.devnull, T.session, "--serve", str(mib)],
                             capture_output=True, text=True).stderr
        return int(re.search(r"Collected : (\d+)", err).group(1))

    t.row("core: instructions per image byte (callgrind)", "%.2f" % ((instructions(17) - instructions(1)) / (16 * MIB)), "<= 20")


# 7. The window stays live while a block goes out.
def window(t, work):
    if not os.path.exists(T.window):
        t.missing("window: longest event-loop gap", "the window's benchmark was not built (no Qt)", "<= 50 ms")
        return
    b32 = measure.image(os.path.join(work, "b32.sdl"), 32770)
    b4 = measure.image(os.path.join(work, "b4.sdl"), 4096)
    before = BEFORE if BEFORE and os.path.exists(BEFORE.window) else None
    for img, baud, block in ((b32, 115200, 32770), (b4, 9600, 4096)):
        gaps, paints, old_gaps, old_paints = [], [], [], []
        for _ in range(RUNS):
            g, p, _ = window_run(img, baud, block)
            gaps.append(g), paints.append(p)
            if before:
                g, p, _ = window_run(img, baud, block, before)
                old_gaps.append(g), old_paints.append(p)
        was = lambda figures, unit="": "; the earlier build (BENCH_BEFORE): %d%s" % (med(figures), unit) if before else ""
        t.row("window: longest event-loop gap, %d-byte block at %d" % (block, baud), "%d ms" % med(gaps), "<= 50 ms", was(old_gaps, " ms")[2:])
        t.row("window: progress repaints per download, same", "%d" % med(paints), "<= 101", was(old_paints)[2:])


def window_run(img, baud, block, tools=T):
    out = subprocess.check_output([tools.window, img, str(baud), str(block)], text=True, stderr=subprocess.DEVNULL)
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv and not kv.startswith("verdict"))
    return int(fields["max_gap_ms"]), int(fields["repaints"]), int(fields["peak_rss_kb"])


# 8. Memory: the image is pinned up to 64 MiB, and the loader holds nothing more per MiB.
def memory(t, work):
    rss = {}
    for name, size in (("1", MIB), ("16", 16 * MIB), ("64", 64 * MIB)):
        img = measure.image(os.path.join(work, "mem%s.sdl" % name), size)
        load = med([measure.process_run(T, loader_argv(T, img), img, "--block", "32768").hwm_kib for _ in range(RUNS)])
        win = med([window_run(img, 0, 32768)[2] for _ in range(RUNS)]) if os.path.exists(T.window) else None
        rss[name] = (load, win)
    pinned = "the image is pinned in memory up to 64 MiB, so that every box gets the bytes its record's hash names; the target predates that"
    t.row("memory: norvell-load peak RSS, 16 MiB image", "%.1f MiB" % (rss["16"][0] / 1024), "< 20 MiB", pinned)
    t.row("memory: norvell-load, 64 MiB image minus 1 MiB image", "%.1f MiB" % ((rss["64"][0] - rss["1"][0]) / 1024), "< 1 MiB",
          "63 MiB of it the pinned image")
    if rss["16"][1] is None:
        t.missing("memory: window peak RSS, 16 MiB image", "the window's benchmark was not built (no Qt)", "< 80 MiB")
        return
    t.row("memory: window peak RSS, 16 MiB image", "%.1f MiB" % (rss["16"][1] / 1024), "< 80 MiB")
    t.row("memory: window, 64 MiB minus 1 MiB image", "%.2f MiB" % ((rss["64"][1] - rss["1"][1]) / 1024), "< 1 MiB")


def machine():
    cpu = "unknown cpu"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / (1 << 30)
    return "%s, %d cores, %.0f GiB, %s %s" % (cpu, os.cpu_count(), mem, platform.system(), platform.release())


def main():
    # A gang holds thousands of descriptors in the simulator; the loader raises its own limit.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    sections = [s for s in SECTIONS if not ONLY or s in ONLY]
    t = Table()
    load_before = read("/proc/loadavg")
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        for name in sections:
            print("== %s" % name, flush=True)
            try:
                globals()[name](t, work)
            except (Failed, OSError, subprocess.SubprocessError, ValueError, AttributeError, KeyError) as e:
                t.missing("%s: the section's remaining figures" % name, "%s: %s" % (type(e).__name__, e))
    minutes = (time.monotonic() - started) / 60
    if ONLY:
        print("\nBENCH_ONLY: bench/results.md is left as it was (it holds a whole run only)")
        return
    write(t, load_before, read("/proc/loadavg"), minutes)


def write(t, load_before, load_after, minutes):
    procs, fds = measure.machine_files()
    path = os.path.join(ROOT, "bench", "results.md")
    with open(path, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written whole by `bench/run` (every section; `bench/measure.py` says how each figure is taken: from the\n"
                "program it names, never from the simulator's own seconds). Medians of %d repetitions, %d for the unpaced\n"
                "figures; each ratio is taken within one repetition.\n\n" % (RUNS, FAST_RUNS))
        f.write("- Machine: %s\n" % machine())
        f.write("- Date: %s; the run took %.0f minutes\n" % (time.strftime("%Y-%m-%d"), minutes))
        f.write("- Load average (1, 5, 15 min) before: %s; after: %s; %d processes with %d open descriptors at the end\n" % (
            " ".join(load_before.split()[:3]), " ".join(load_after.split()[:3]), procs, fds))
        if os.environ.get("BENCH_NOTE"):
            f.write("- Note: %s\n" % os.environ["BENCH_NOTE"])
        if BEFORE:
            f.write("- The earlier build measured beside this one (BENCH_BEFORE): %s\n" % BEFORE.build)
        f.write("\n| figure | value | target | note |\n|---|---|---|---|\n")
        for r in t.rows:
            f.write("| %s | %s | %s | %s |\n" % tuple(str(x).replace("|", "/") for x in r))
        for n in t.notes:
            f.write("\n%s\n" % n)
    print("\nwritten to bench/results.md")


if __name__ == "__main__":
    main()
