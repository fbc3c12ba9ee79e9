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
import ctypes
import os
import signal
import struct
import sys

FAN_CLASS_CONTENT = 0x4
FAN_CLOEXEC = 0x1
FAN_MARK_ADD = 0x1
FAN_MARK_MOUNT = 0x10
FAN_OPEN_PERM = 0x10000
FAN_ALLOW = 0x1
AT_FDCWD = -100
EVENT = struct.Struct("=IBBHQii")  # fanotify_event_metadata
RESPONSE = struct.Struct("=iI")    # fanotify_response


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
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                   ctypes.c_char_p]
    filler = os.open(mount, os.O_TMPFILE | os.O_WRONLY, 0o600)
    group = libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDONLY)
    if group < 0:
        print("fanotify_init: " + os.strerror(ctypes.get_errno()), flush=True)
        sys.exit(3)
    if libc.fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD,
                          mount.encode()) < 0:
        print("fanotify_mark: " + os.strerror(ctypes.get_errno()), flush=True)
        sys.exit(3)
    print("ready", flush=True)
    done = False
    while True:
        data = os.read(group, 4096)
        offset = 0
        while offset + EVENT.size <= len(data):
            length, _, _, _, _, fd, _ = EVENT.unpack_from(data, offset)
            offset += max(length, EVENT.size)
            if fd < 0:
                continue
            if not done:
                path = os.readlink("/proc/self/fd/%d" % fd)
                if os.path.basename(path) == name:
                    done = True
                    print("filled %d at %s" % (fill(filler), path), flush=True)
            os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
            os.close(fd)


if __name__ == "__main__":
    main()
