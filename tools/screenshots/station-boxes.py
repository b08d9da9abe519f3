#!/usr/bin/env python3
"""Plays the boxes of the station's picture on three pseudo-terminals, one script
per line, and then holds each line where its picture wants it:
  a: a box loaded, then the next one at 45 % (held there);
  b: a box loaded, then one that sends a bad frame;
  c: three boxes loaded.
Prints the three lines' paths first, one a line."""
import os, sys, termios, threading, time

IMAGE = open(sys.argv[1], "rb").read()
BLOCK = 4096


def opened_by_loader(master):
    # The loader puts the line in raw mode as it opens it.
    while termios.tcgetattr(master)[3] & termios.ICANON:
        time.sleep(0.05)


def read_exactly(master, n):
    got = b""
    while len(got) < n:
        got += os.read(master, n - len(got))
    return got


def box(master, upto=len(IMAGE), bad_frame=False):
    os.write(master, b"\x02\x01\x03")
    read_exactly(master, 4)
    if bad_frame:
        os.write(master, b"\x02\x03\x55")
        return
    for offset in range(0, upto, BLOCK):
        length = min(BLOCK, len(IMAGE) - offset)
        os.write(master, b"\x02\x02" + length.to_bytes(2, "little") + offset.to_bytes(4, "little") + b"\x03")
        read_exactly(master, length)
    if upto == len(IMAGE):
        os.write(master, b"\x02\x03\x03")
        read_exactly(master, 8)
    time.sleep(0.5)  # the station drops what a box leaves behind before it waits for the next


def play(master, boxes):
    opened_by_loader(master)
    for kind in boxes:
        box(master, **kind)


lines = {}
for name in "abc":
    master, slave = os.openpty()
    lines[name] = (master, slave)
    print(os.ttyname(slave), flush=True)
scripts = {
    "a": [{}, {"upto": len(IMAGE) * 45 // 100 // BLOCK * BLOCK + BLOCK}],
    "b": [{}, {"bad_frame": True}],
    "c": [{}, {}, {}],
}
for name, (master, slave) in lines.items():
    os.close(slave)
    threading.Thread(target=play, args=(master, scripts[name]), daemon=True).start()
time.sleep(float(sys.argv[2]) if len(sys.argv) > 2 else 120)
