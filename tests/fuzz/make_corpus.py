#!/usr/bin/env python3
"""Writes the seed corpus of archive_fuzz: small sound and hostile archives behind the 4-byte
control block that the target reads first (flags, fault call, fault number, fault kind)."""
import os
import struct
import sys


def entry(name, data, flag=0, dos=0x50210000, attrs=0x20, name_len=None, data_size=None, sum_=None):
    name, data = name.encode("latin-1"), data.encode("latin-1")
    nl = len(name) if name_len is None else name_len
    ds = len(data) if data_size is None else data_size
    s = (sum(name) + sum(data)) & 0xFFFFFFFF if sum_ is None else sum_
    return struct.pack("<BiiII", flag, nl, ds, dos, attrs) + name + data + struct.pack("<I", s)


TERM = bytes(17)


def control(flags=0, fault_op=0, nth=0, kind=0):
    return bytes([flags, fault_op, nth, kind])


SEEDS = {
    "one-flagged": control() + entry("a", "x", 1) + TERM,
    "three-with-dirs": control() + entry("setup.exe", "MZ" + "p" * 60, 1)
    + entry("data\\img\\a.png", "\x89PNG" + "i" * 40) + entry("readme.txt", "hello\r\n", 0, 0x50210000, 0x21)
    + TERM,
    "empty-and-full": control() + entry("empty.txt", "") + entry("run.cmd", "echo", 1) + TERM,
    "terminator-flag-one": control() + entry("a", "x", 1) + b"\x01" + bytes(16) + b"behind",
    "double-byte": control(1) + entry("\x81\\\\f.txt", "x", 1) + entry("x\x81\\", "y") + TERM,
    "same-name-read-only": control() + entry("same.txt", "old", 0, 0x50210000, 0x01)
    + entry("same.txt", "new", 1) + TERM,
    "checksum-second": control() + entry("a", "1", 1) + entry("b", "2", 0, sum_=7) + entry("c", "3") + TERM,
    "cut-terminator": control() + entry("a", "x", 1) + bytes(9),
    "negative-sizes": control(2) + entry("d\\x", "abcd", 1, data_size=-1) + TERM,
    "create-fails": control(0, 5, 1, 10) + entry("a\\b", "x", 1) + TERM,
    "short-write": control(0, 6, 0, 1) + entry("w", "0123456789", 1) + TERM,
    "close-fails": control(0, 7, 1, 12) + entry("c", "data", 1) + entry("d", "more") + TERM,
    "fix-checksums": control(4) + entry("n\\m.txt", "abc", 1, sum_=0) + entry("o.txt", "z", sum_=0) + TERM,
    "forward-slashes": control(4) + entry("a\\x", "1") + entry("a/b.txt", "2", 1) + TERM,
    "device-like": control(4) + entry("nul.txt", "x", 1) + entry("d\\con", "y") + TERM,
    "stream-like": control(4) + entry("a:b", "x", 1) + TERM,
    "dots": control(4) + entry("a\\...\\b", "x", 1) + entry("x\\..", "y") + TERM,
    # The folder "zz" cannot be made, so "zz\a" is listed but never created; the harness then
    # plants its link "zz" to someone else's folder, which holds an "a" of its own.
    "listed-below-planted-link": control(0, 8, 0, 2) + entry("one.txt", "1", 1) + entry("zz\\a", "x") + TERM,
    "read-only-and-hidden": control(4) + entry("r.txt", "x", 1, attrs=0x21) + entry("h\\h.txt", "y", attrs=0x26)
    + TERM,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
