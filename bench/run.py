#!/usr/bin/env python3
"""Runs every benchmark figure and prints one table, also written to bench/results.md.

Each figure is the median of RUNS runs; each ratio is taken inside one run, since
the machines are shared and noisy. Nothing here passes or fails.
"""
import json
import os, platform, pty, re, resource, shutil, statistics, subprocess, sys, tempfile, termios, time, tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
LOAD = os.path.join(BUILD, "norvell-load")
SIM = os.path.join(BUILD, "tools", "boxsim", "norvell-boxsim")
PTYCOPY = os.path.join(BUILD, "bench", "ptycopy")
SESSION = os.path.join(BUILD, "bench", "session_bench")
STOPWAIT = os.path.join(BUILD, "bench", "stopwait")
ONLY = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))  # engine, gang, soak, rest; empty: all
WINDOW = os.path.join(BUILD, "bench", "window_bench")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
# An unpaced 16 MiB run takes a tenth of a second, and this machine's scheduling
# moves it by a third from one run to the next: those figures take more runs.
FAST_RUNS = 5 * RUNS
MIB = 1 << 20


def image(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def start_sim(img, *args):
    p = subprocess.Popen([SIM, img, "--wait-loader", "30", *args], stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline().strip()
    assert line.startswith("PTY "), line
    return p, line[4:]


def sim_seconds(sim):
    out = sim.stdout.read()
    sim.wait()
    m = re.search(r"boxsim: OK \d+ bytes in \d+ blocks, ([0-9.]+) s", out)
    if not m:
        raise RuntimeError("simulator: " + out.strip())
    return float(m.group(1))


def measured(argv):
    """Runs argv to its end: exit code, wall seconds, CPU seconds, context switches,
    peak RSS in KiB of the child alone (VmHWM, sampled: ru_maxrss would count the
    forking Python) and the most threads seen."""
    t0 = time.monotonic()
    pid = subprocess.Popen(argv, stdout=subprocess.DEVNULL).pid
    hwm = threads = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        hwm = max(hwm, int(line.split()[1]))
                    elif line.startswith("Threads:"):
                        threads = max(threads, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.01)
    return (os.waitstatus_to_exitcode(status), time.monotonic() - t0, usage.ru_utime + usage.ru_stime,
            usage.ru_nvcsw + usage.ru_nivcsw, hwm, threads)


def loader_run(img, *sim_args, loader=None):
    """Seconds from the start request to the clock stamp, and the loader's peak RSS in KiB."""
    secs, m = loader_measured(img, *sim_args, loader=loader)
    return secs, m[4]


def loader_measured(img, *sim_args, loader=None):
    sim, dev = start_sim(img, *sim_args)
    argv = loader(dev) if loader else [LOAD, "--quiet", "--port", dev, img]
    m = measured(argv)
    if m[0] != 0:
        raise RuntimeError("%s exit %d" % (argv[0], m[0]))
    return sim_seconds(sim), m


def syscalls(img, argv_of, workdir):
    """System calls of one whole run (strace -c -f), start-up and exit included."""
    sim, dev = start_sim(img, "--block", "32768")
    out = os.path.join(workdir, "strace.out")
    subprocess.run(["strace", "-c", "-f", "-o", out] + argv_of(dev), check=True)
    sim_seconds(sim)
    with open(out) as f:
        total = [l for l in f if l.strip().endswith("total")][-1].split()
    return int(total[3])


def syscalls_per_block(big, small, argv_of, workdir):
    """Per 32 KiB block in the steady state: the difference between a 16 MiB and a 1 MiB
    run, so that start-up (which depends on how many processes the machine runs: the
    loader looks for other programs holding its ports) is not spread over the blocks.
    Also the whole 16 MiB run divided by its blocks."""
    b, s = syscalls(big, argv_of(big), workdir), syscalls(small, argv_of(small), workdir)
    return (b - s) / (512 - 32), b / 512, s - 32 * (b - s) / (512 - 32)


def start_lines(img, lines, *args):
    """One simulator serving many lines: the process and its pseudo-terminals."""
    p = subprocess.Popen([SIM, img, "--wait-loader", "60", "--lines", str(lines), *args], stdout=subprocess.PIPE, text=True)
    devs = []
    for _ in range(lines):
        line = p.stdout.readline().strip()
        assert line.startswith("PTY "), line
        devs.append(line[4:])
    return p, devs


def gang(img, boxes, baud, block):
    """One loader for many simulated boxes at once, all played by one simulator
    process: wall time against the line time."""
    sim, devs = start_lines(img, boxes, "--baud", str(baud), "--block", str(block))
    argv = [LOAD, "--quiet", "--baud", str(baud)]
    for dev in devs:
        argv += ["--port", dev]
    m = measured(argv + [img])
    out = sim.communicate()[0]
    ok = len(re.findall(r"^boxsim: /dev/\S+ OK ", out, re.M)) if sim.returncode in (0, 1) else 0
    size = os.path.getsize(img)
    blocks = (size + block - 1) // block
    line = (size + 4 + 8 + 3 + 3 + 9 * blocks) * 10 / baud
    return m, ok, line


def loader_knows(option):
    out = subprocess.run([LOAD, "--help"], capture_output=True, text=True)
    return option in out.stdout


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


def station_soak(img, ports, per_port, at, log):
    """One station loader on several ports, one simulator playing box after box on
    each: the loader's descriptors, threads and VmHWM when the at-th box has ended
    (by the simulator's verdicts), and the boxes that passed. Its log is read back
    as JSON after the run."""
    sim, devs = start_lines(img, ports, "--boxes", str(per_port), "--block", "32768")
    argv = [LOAD, "--station", "--quiet", "--log", log]
    for dev in devs:
        argv += ["--port", dev]
    loader = subprocess.Popen(argv + [img], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples, ended, passed = {}, 0, 0
    for line in sim.stdout:
        m = re.match(r"boxsim: \S+ box \d+/\d+ (OK|FAIL)", line)
        if not m:
            continue
        ended += 1
        passed += m.group(1) == "OK"
        if ended in at and loader.poll() is None:
            samples[ended] = proc_sample(loader.pid)
    sim.wait()
    loader.send_signal(2)
    try:
        loader.wait(30)
    except subprocess.TimeoutExpired:
        loader.kill()
        loader.wait()
    return ended, passed, samples


def raw_run(img):
    return float(subprocess.check_output([PTYCOPY, img], text=True))


def zmodem_run(img, workdir):
    """sz on one end of a pseudo-terminal pair, rz on the other."""
    master, slave = pty.openpty()
    for fd in (master, slave):
        tty.setraw(fd)
    dest = tempfile.mkdtemp(dir=workdir)
    t0 = time.monotonic()
    rz = subprocess.Popen(["rz", "-y", "-q"], stdin=master, stdout=master, stderr=subprocess.DEVNULL, cwd=dest)
    sz = subprocess.Popen(["sz", "-q", img], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    sz.wait(timeout=600)
    rz.wait(timeout=600)
    secs = time.monotonic() - t0
    os.close(master)
    os.close(slave)
    ok = os.path.getsize(os.path.join(dest, os.path.basename(img))) == os.path.getsize(img)
    shutil.rmtree(dest)
    if not ok:
        raise RuntimeError("zmodem transfer incomplete")
    return secs


def callgrind_instructions(mib):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.devnull, SESSION, "--serve", str(mib)],
                         capture_output=True, text=True).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def callgrind_top(mib, workdir):
    outfile = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + outfile, SESSION, "--serve", str(mib)],
                   capture_output=True)
    ann = subprocess.run(["callgrind_annotate", "--inclusive=no", outfile], capture_output=True, text=True).stdout
    rows = []
    for line in ann.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*)", line)
        if m and "PROGRAM TOTALS" not in line:
            rows.append("%s%% %s" % (m.group(2), m.group(3).split(" [")[0][:90]))
        if len(rows) == 5:
            break
    return rows


def window_run(img, baud, block, *extra):
    out = subprocess.check_output([WINDOW, img, str(baud), str(block), *extra], text=True, stderr=subprocess.DEVNULL)
    fields = dict(kv.split("=", 1) for kv in out.split() if "=" in kv and not kv.startswith("verdict"))
    return int(fields["max_gap_ms"]), int(fields["repaints"]), int(fields["peak_rss_kb"])


def med(xs):
    return statistics.median(xs)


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
    rows = []
    # 256 pseudo-terminals in one loader and one simulator: more than a default soft limit.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    def row(name, value, target, note=""):
        rows.append((name, value, target, note))
        print("%-58s %-22s %-14s %s" % (name, value, target, note), flush=True)

    want = lambda section: not ONLY or section in ONLY
    with tempfile.TemporaryDirectory() as work:
        img16 = image(os.path.join(work, "img16.sdl"), 16 * MIB)
        mb = 16 * MIB / 1e6

        if want("engine"):
            # 0. The engine: against a raw copy and a minimal blocking loader, in the same run.
            r_raw, r_sw, ld_l, sw_l = [], [], [], []
            stopwait = lambda dev: [STOPWAIT, img16, dev]
            for _ in range(FAST_RUNS):
                rw = raw_run(img16)
                ld, _ = loader_run(img16, "--block", "32768")
                sw, _ = loader_run(img16, "--block", "32768", loader=stopwait)
                r_raw.append(rw / ld); r_sw.append(sw / ld); ld_l.append(mb / ld); sw_l.append(mb / sw)
            row("unpaced 16 MiB, loader", "%.1f MB/s" % med(ld_l), "")
            row("unpaced 16 MiB, minimal blocking stop-and-wait loader", "%.1f MB/s" % med(sw_l), "")
            row("loader / raw pty copy (same run)", "%.2f" % med(r_raw), ">= 0.9")
            row("loader / minimal stop-and-wait loader (same run)", "%.2f" % med(r_sw), ">= 1.0")
            img1 = image(os.path.join(work, "img1m.sdl"), MIB)
            loader_of = lambda img: lambda dev: [LOAD, "--quiet", "--port", dev, img]
            stopwait_of = lambda img: lambda dev: [STOPWAIT, img, dev]
            per, whole, start = syscalls_per_block(img16, img1, loader_of, work)
            sw_per, sw_whole, sw_start = syscalls_per_block(img16, img1, stopwait_of, work)
            row("system calls per 32 KiB block, loader, steady state (strace -c -f)", "%.2f" % per, "<= 5",
                "minimal loader: %.2f" % sw_per)
            row("system calls per 32 KiB block, loader, whole 16 MiB run / 512", "%.2f" % whole, "",
                "minimal loader: %.2f" % sw_whole)
            row("system calls for start-up and exit, loader", "%.0f" % start, "", "minimal loader: %.0f" % sw_start)
            wire = MIB + 4 + 8 + 3 + 3 + 9 * 32
            effs, cpus, sw_cpus, switches, sw_switches = [], [], [], [], []
            for _ in range(RUNS):
                secs, m = loader_measured(img1, "--baud", "115200", "--block", "32768")
                _, sw = loader_measured(img1, "--baud", "115200", "--block", "32768", loader=stopwait_of(img1))
                effs.append(wire * 10 / 115200 / secs); cpus.append(m[2]); sw_cpus.append(sw[2])
                switches.append(m[3]); sw_switches.append(sw[3])
            tiny = image(os.path.join(work, "tiny.sdl"), 1000)
            starts = [loader_measured(tiny)[1][2] for _ in range(5)]
            sw_starts = [loader_measured(tiny, loader=stopwait_of(tiny))[1][2] for _ in range(5)]
            row("paced 115200 bit/s, 1 MiB: line efficiency", "%.4f" % med(effs), ">= 0.999")
            row("paced 115200 bit/s, 1 MiB: loader CPU per MiB, start-up included", "%.1f ms" % (med(cpus) * 1000), "<= 15 ms")
            row("paced 115200 bit/s, 1 MiB: minimal loader CPU per MiB, same", "%.1f ms" % (med(sw_cpus) * 1000), "")
            row("loader CPU for start-up and exit alone (1000-byte image)", "%.1f ms" % (med(starts) * 1000), "",
                "minimal loader: %.1f ms" % (med(sw_starts) * 1000))
            row("paced 115200 bit/s, 1 MiB: loader context switches per MiB", "%d" % med(switches), "",
                "minimal loader: %d" % med(sw_switches))

        if want("gang"):
            img256 = image(os.path.join(work, "gang.sdl"), 256 * 1024)
            m, ok, line = gang(img256, 256, 115200, 32768)
            row("gang: 256 boxes at 115200, 256 KiB each, boxes that succeeded", "%d" % ok, "256")
            row("gang: wall time / line time", "%.4f" % (m[1] / line), "<= 1.01", "%.2f s / %.2f s" % (m[1], line))
            row("gang: loader CPU", "%.2f s" % m[2], "")
            row("gang: loader peak RSS (VmHWM)", "%.1f MiB" % (m[4] / 1024), "")
            row("gang: loader threads (most seen)", "%d" % m[5], "",
                "one per box (its blocking calls and message boxes), the main thread, the call watch, the output writer")

        if want("soak"):
            name = "station soak: 1002 boxes, 167 in a row on each of 6 ports"
            if not loader_knows("--station"):
                row(name, "skipped", "", "norvell-load does not know --station")
            else:
                tiny = image(os.path.join(work, "soak.sdl"), 16 * 1024)
                log = os.path.join(work, "soak.jsonl")
                ended, passed, s = station_soak(tiny, 6, 167, (100, 1000), log)
                row(name + ", boxes that passed", "%d of %d" % (passed, ended), "1002 of 1002")
                records = [json.loads(line) for line in open(log, encoding="utf-8")]
                ok = sum(1 for r in records if r.get("record") == "box" and r.get("result") == "ok")
                row("station soak: log records of boxes that passed", "%d of %d lines" % (ok, len(records)), "1002 of 1004",
                    "each box's, and the run's start and stop")
                if 100 in s and 1000 in s:
                    (f1, t1, h1), (f2, t2, h2) = s[100], s[1000]
                    row("station soak: loader descriptors, box 100 / box 1000", "%d / %d" % (f1, f2), "equal")
                    row("station soak: loader threads, box 100 / box 1000", "%d / %d" % (t1, t2), "equal")
                    row("station soak: loader VmHWM, box 1000 / box 100", "%.3f" % (h2 / h1), "<= 1.05",
                        "%.1f MiB / %.1f MiB" % (h2 / 1024, h1 / 1024))
                else:
                    row("station soak: loader samples", "missing", "", "the loader ended before box %d" % max(set((100, 1000)) - set(s)))

        if not want("rest"):
            return finish(rows)

        # 1. Unpaced throughput over a pseudo-terminal.
        loader, shuffled, raw, zm, r_raw, r_zm, r_shuf = [], [], [], [], [], [], []
        for _ in range(FAST_RUNS):
            rw = raw_run(img16)
            ld, _ = loader_run(img16, "--block", "32768")
            sh, _ = loader_run(img16, "--plan", "shuffled", "--random-sizes", "--block", "32770")
            z = zmodem_run(img16, work)
            raw.append(mb / rw); loader.append(mb / ld); shuffled.append(mb / sh); zm.append(mb / z)
            r_raw.append(rw / ld); r_shuf.append(rw / sh); r_zm.append(z / ld)
        row("unpaced 16 MiB, raw pty copy", "%.1f MB/s" % med(raw), "")
        row("unpaced 16 MiB, loader, sequential 32 KiB blocks", "%.1f MB/s" % med(loader), "")
        row("unpaced 16 MiB, loader, shuffled random sizes", "%.1f MB/s" % med(shuffled), "")
        row("unpaced 16 MiB, ZMODEM (sz/rz)", "%.1f MB/s" % med(zm), "")
        row("loader / raw (sequential)", "%.2f" % med(r_raw), ">= 0.9")
        row("loader / raw (shuffled random sizes)", "%.2f" % med(r_shuf), ">= 0.9")
        row("loader / ZMODEM", "%.2f" % med(r_zm), ">= 1.5")

        # 2. Line efficiency against the theoretical wire time (10 bits a byte, both directions).
        img256 = image(os.path.join(work, "img256.sdl"), 256 * 1024)
        blocks = (256 * 1024 + 32767) // 32768
        wire_bytes = 256 * 1024 + 4 + 8 + 3 + 3 + 9 * blocks
        for baud in (115200, 9600):
            eff = []
            for _ in range(RUNS if baud == 115200 else max(1, RUNS)):
                secs, _ = loader_run(img256, "--baud", str(baud), "--block", "32768")
                eff.append(wire_bytes * 10 / baud / secs)
            row("line efficiency at %d bit/s, 256 KiB" % baud, "%.4f" % med(eff), ">= 0.99")

        # 3. Core cost.
        out = subprocess.check_output([SESSION, "--benchmark_filter=BM_ServeImage/32768", "--benchmark_repetitions=%d" % RUNS,
                                       "--benchmark_report_aggregates_only=true"], text=True)
        m = re.search(r"BM_ServeImage/32768_median.*bytes_per_second=([0-9.]+[kMGT]?)/s", out)
        row("core: session serving 32 KiB blocks (Google Benchmark)", (m.group(1) if m else "?") + "B/s", "")
        small, large = callgrind_instructions(1), callgrind_instructions(17)
        row("core: instructions per image byte (callgrind)", "%.2f" % ((large - small) / (16 * MIB)), "<= 20")
        for r in callgrind_top(17, work):
            print("    " + r)
            rows.append(("", r, "", "where they go"))

        # 4. Window responsiveness, offscreen.
        b32 = image(os.path.join(work, "b32.sdl"), 32770)
        b4 = image(os.path.join(work, "b4.sdl"), 4096)
        for img, baud, block in ((b32, 115200, 32770), (b4, 9600, 4096)):
            gaps, paints = [], []
            for _ in range(RUNS):
                g, p, _ = window_run(img, baud, block)
                gaps.append(g); paints.append(p)
            row("window: longest event-loop gap, %d-byte block at %d" % (block, baud), "%d ms" % med(gaps), "<= 50 ms")
            row("window: progress repaints per download, same", "%d" % med(paints), "<= 101")

        # 5. Memory.
        img1 = image(os.path.join(work, "img1.sdl"), 1 * MIB)
        img64 = image(os.path.join(work, "img64.sdl"), 64 * MIB)
        rss = {}
        for name, img in (("1", img1), ("16", img16), ("64", img64)):
            rss[name] = (med([loader_run(img, "--block", "32768")[1] for _ in range(RUNS)]),
                         med([window_run(img, 0, 32768)[2] for _ in range(RUNS)]))
        row("memory: norvell-load peak RSS, 16 MiB image", "%.1f MiB" % (rss["16"][0] / 1024), "< 20 MiB")
        row("memory: window peak RSS, 16 MiB image", "%.1f MiB" % (rss["16"][1] / 1024), "< 80 MiB")
        row("memory: norvell-load, 64 MiB minus 1 MiB image", "%.2f MiB" % ((rss["64"][0] - rss["1"][0]) / 1024), "< 1 MiB")
        row("memory: window, 64 MiB minus 1 MiB image", "%.2f MiB" % ((rss["64"][1] - rss["1"][1]) / 1024), "< 1 MiB")

    finish(rows)


def earlier_rows(path, names):
    """The rows of the last table that this partial run did not measure, and the
    machine and date they were measured on."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return [], ""
    kept = []
    made = " ".join(l.strip() for l in lines if l.startswith(("Machine:", "Date:"))).replace("  ", " ")
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 4 and cells[0] not in ("figure", "---") and (cells[0] or cells[1]) and cells[0] not in names:
            kept.append(tuple(cells))
    return kept, made


def finish(rows):
    path = os.path.join(ROOT, "bench", "results.md")
    made = ""
    if ONLY:
        # A partial run replaces its own figures and keeps the others, marked as older.
        older, made = earlier_rows(path, {r[0] for r in rows})
        rows = rows + [(n, v, t, note if "earlier run" in note else (note + "; " if note else "") + "earlier run")
                       for n, v, t, note in older]
    with open(path, "w") as f:
        f.write("# Benchmark results\n\nMachine: %s  \nRuns per figure: %d (median); unpaced 16 MiB figures: %d  \nDate: %s\n\n" %
                (machine(), RUNS, FAST_RUNS, time.strftime("%Y-%m-%d")))
        if ONLY:
            f.write("Sections run: %s. The rows marked \"earlier run\" are kept from the table before (%s)\n\n"
                    % (", ".join(sorted(ONLY)), made))
        f.write("| figure | value | target | note |\n|---|---|---|---|\n")
        for r in rows:
            f.write("| %s | %s | %s | %s |\n" % tuple(x.replace("|", "/") for x in r))
    print("\nwritten to bench/results.md")


if __name__ == "__main__":
    main()
