"""open_hold.py: holds the first open of a named file on a file system until something is done.

hold_first_open(mount, name, act) watches every open on the file system at MOUNT with a fanotify
permission event (root only). The first open of a file called NAME waits until act(path) has run
with the opened file's path; every other open is let through at once. Prints "ready" once the
watch stands and runs until SIGTERM; exits 3 when fanotify cannot be used here.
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


def hold_first_open(mount, name, act):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                   ctypes.c_char_p]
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
                    act(path)
            os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
            os.close(fd)
