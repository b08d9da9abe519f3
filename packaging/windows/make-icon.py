#!/usr/bin/env python3
"""Packs the project's PNG icons into one Windows .ico: make-icon.py OUT.ico PNG...

Each size goes in as PNG, which Windows reads in icons since Vista."""
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make-icon: {name} is no PNG")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"make-icon: {name} is {width}x{height}; an icon holds 1 to 256 pixels a side")
    return width, height


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make-icon.py OUT.ico PNG...")
    images = []
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        images.append((png_size(data, name), data))
    images.sort(key=lambda image: image[0])
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for (width, height), data in images:
        # 256 is written as 0; planes 1, 32 bits a pixel
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(header + entries + bodies)


main()
