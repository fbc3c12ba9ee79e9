#!/usr/bin/env python3
"""fill_on_open.py MOUNT NAME: another writer that fills the file system at MOUNT the moment a
file called NAME is opened on it, before that open returns.

It holds the opener still with a fanotify permission event (root only), writes an unnamed file
(O_TMPFILE, opened before the watch starts, so that its writes raise no events) until the file
system is full, and then lets the open go on. Every other open is let through at once. The space
is given back when this program ends (SIGTERM), since the file has no name.

Prints "ready" once the watch stands, and "filled BYTES at PATH" after the fill; exits 3 when
fanotify cannot be used here.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from open_hold import hold_first_open  # noqa: E402


def fill(fd):
    total = 0
    size = 1 << 20
    block = b"z" * size
    while size:
        try:
            total += os.write(fd, block[:size])
        except OSError:
            size //= 2
    return total


def main():
    mount, name = sys.argv[1], sys.argv[2]
    filler = os.open(mount, os.O_TMPFILE | os.O_WRONLY, 0o600)
    hold_first_open(mount, name,
                    lambda path: print("filled %d at %s" % (fill(filler), path), flush=True))


if __name__ == "__main__":
    main()
