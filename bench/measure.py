"""How each benchmark figure is taken: every figure comes from the program it is
about, never from the box simulator's own seconds.

- The loader's speed: its own clock, from the box's start request to the box's end,
  as its log's record counts it (load_seconds).
- The minimal stop-and-wait loader's speed: its own clock over the same span (it
  prints it).
- The raw pseudo-terminal copy: its own clock (it prints it).
- CPU, context switches, memory, threads and descriptors: the process itself, and its
  wall time from its start to its exit.

The simulator plays the box and judges it: its verdict is checked (a run it failed
raises), but the seconds it prints are not used, as they hold its pauses (the 2 s of
silence it waits for after the clock stamp, its wait for the loader to open the line).
"""
import json
import os
import re
import subprocess
import tempfile
import threading
import time

MIB = 1 << 20


class Tools:
    """The programs of one build."""

    def __init__(self, build):
        self.build = build
        self.load = os.path.join(build, "norvell-load")
        self.sim = os.path.join(build, "tools", "boxsim", "norvell-boxsim")
        self.ptycopy = os.path.join(build, "bench", "ptycopy")
        self.stopwait = os.path.join(build, "bench", "stopwait")
        self.openers = os.path.join(build, "bench", "openers")
        self.session = os.path.join(build, "bench", "session_bench")
        self.window = os.path.join(build, "bench", "window_bench")


class Failed(RuntimeError):
    """A run that gives no figure: the simulator's verdict was not OK, or a program failed."""


def image(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def wire_seconds(size, block, baud):
    """The line time of a whole download at baud (10 bits a byte, both directions):
    the image, the start reply, the clock stamp, and the box's frames."""
    blocks = (size + block - 1) // block
    return (size + 4 + 8 + 3 + 3 + 9 * blocks) * 10 / baud


class Box:
    """One simulator, on one line or many; its verdict is read when it ends."""

    def __init__(self, tools, img, *args, lines=1, wait=30):
        argv = [tools.sim, img, "--wait-loader", str(wait), *args]
        if lines > 1:
            argv += ["--lines", str(lines)]
        self.lines = lines
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        self.ptys = []
        for _ in range(lines):
            line = self.proc.stdout.readline().strip()
            if not line.startswith("PTY "):
                self.proc.kill()
                raise Failed("simulator: " + line)
            self.ptys.append(line[4:])
        self.output = ""

    @property
    def pty(self):
        return self.ptys[0]

    def passed(self):
        """How many lines (or the one line) the simulator judged OK; its seconds are not read."""
        self.output = self.proc.communicate()[0]
        if self.lines == 1:
            return 1 if re.search(r"^boxsim: OK ", self.output, re.M) else 0
        return len(re.findall(r"^boxsim: /dev/\S+ OK ", self.output, re.M))

    def verdict(self):
        """Raises unless every line was judged OK."""
        if self.passed() != self.lines:
            raise Failed("simulator: " + self.output.strip()[-400:])


class Run:
    """One program's run, as the process itself shows it."""

    def __init__(self, code, wall, cpu, switches, hwm_kib, threads, fds, stdout):
        self.code, self.wall, self.cpu, self.switches = code, wall, cpu, switches
        self.hwm_kib, self.threads, self.fds, self.stdout = hwm_kib, threads, fds, stdout


def measured(argv, sample=True):
    """Runs argv to its end: its exit code, wall seconds from start to exit, CPU
    seconds (user and system, all threads), context switches, and, sampled from /proc
    beside it, its peak RSS (VmHWM: ru_maxrss would count the forking Python) and the
    most threads (every 10 ms) and descriptors (every 200 ms: listing thousands of them
    often would slow the process down) seen. The exit is waited for, not polled, so
    the wall time holds no sampler's pause."""
    peak = {"hwm": 0, "threads": 0, "fds": 0}
    with tempfile.TemporaryFile() as out:
        t0 = time.monotonic()
        # The Popen is kept: once dropped, it would reap a quick child before wait4 does.
        proc = subprocess.Popen(argv, stdout=out)
        done = threading.Event()

        def sampler():
            looks = 0
            while not done.wait(0.01):
                try:
                    with open("/proc/%d/status" % proc.pid) as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                peak["hwm"] = max(peak["hwm"], int(line.split()[1]))
                            elif line.startswith("Threads:"):
                                peak["threads"] = max(peak["threads"], int(line.split()[1]))
                    if looks % 20 == 0:
                        peak["fds"] = max(peak["fds"], len(os.listdir("/proc/%d/fd" % proc.pid)))
                    looks += 1
                except OSError:
                    pass

        watcher = threading.Thread(target=sampler) if sample else None
        if watcher:
            watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
        done.set()
        if watcher:
            watcher.join()
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
    return Run(os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime,
               usage.ru_nvcsw + usage.ru_nivcsw, peak["hwm"], peak["threads"], peak["fds"], text)


def loader_argv(tools, ports, img, *extra):
    argv = [tools.load, "--quiet", *extra]
    for port in ports:
        argv += ["--port", port]
    return argv + [img]


def loader_own_seconds(log):
    """The load_seconds of each box in the loader's log: its own clock from the box's
    start request to its end. Raises unless every box is ok."""
    seconds = []
    with open(log, encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            if record.get("record") != "box":
                continue
            if record.get("result") != "ok":
                raise Failed("loader: box %s" % record.get("result"))
            seconds.append(float(record["load_seconds"]))
    if not seconds:
        raise Failed("loader: no box in its log")
    return seconds


def loader_speed(tools, img, *sim_args):
    """The loader's own seconds for one box, and its run. The simulator's verdict must be OK."""
    box = Box(tools, img, *sim_args)
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "boxes.jsonl")
        run = measured(loader_argv(tools, [box.pty], img, "--log", log), sample=False)
        box.verdict()
        if run.code != 0:
            raise Failed("loader exit %d" % run.code)
        return loader_own_seconds(log)[0], run


def stopwait_speed(tools, img, *sim_args):
    """The minimal loader's own seconds for one box (it prints them), and its run."""
    box = Box(tools, img, *sim_args)
    run = measured([tools.stopwait, img, box.pty], sample=False)
    box.verdict()
    if run.code != 0:
        raise Failed("minimal loader exit %d" % run.code)
    return float(run.stdout.split()[-1]), run


def process_run(tools, argv_of, img, *sim_args):
    """Any loader's whole run against one box: the process's own figures (CPU, wall
    time from its start to its exit), once the simulator's verdict is OK."""
    box = Box(tools, img, *sim_args)
    run = measured(argv_of(box.pty))
    box.verdict()
    if run.code != 0:
        raise Failed("%s exit %d" % (os.path.basename(argv_of(box.pty)[0]), run.code))
    return run


def raw_copy_seconds(tools, img):
    """A raw copy through a pseudo-terminal in 32 KiB writes: its own seconds."""
    return float(subprocess.check_output([tools.ptycopy, img], text=True))


def gang(tools, img, lines, baud, block):
    """One loader serving many boxes at once, played by one simulator process: the
    loader's run (wall time from its start to its exit), the boxes judged OK, and the
    line time of one box."""
    box = Box(tools, img, "--baud", str(baud), "--block", str(block), lines=lines, wait=60)
    run = measured(loader_argv(tools, box.ptys, img, "--baud", str(baud)))
    ok = box.passed()
    return run, ok, wire_seconds(os.path.getsize(img), block, baud)


def machine_files():
    """Processes and open descriptors on this machine, as far as this user may see:
    the loader looks through all of them for other openers of its ports."""
    procs = fds = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            fds += len(os.listdir("/proc/%s/fd" % pid))
            procs += 1
        except OSError:
            pass
    return procs, fds
