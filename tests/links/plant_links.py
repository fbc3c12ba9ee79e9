#!/usr/bin/env python3
"""plant_links.py: the Unix side of the planted-links tests (Wine shows a Unix symbolic link to a
folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT; Wine programs cannot make one).

  plant TEMP VICTIM        makes TEMP/~sfxPPPPPPPP for every PPPPPPPP from 0 to 0x3FFC, each
                           holding a link "data" to the folder VICTIM
  snapshot DIR...          prints every entry below each DIR without following links: type,
                           mode, link target or size and content digest; for comparing runs
  hold MOUNT NAME LINK=TARGET...
                           when a file called NAME is opened on the file system at MOUNT, before
                           that open returns: makes each LINK (a link to TARGET) in the folder
                           of that file and prints "planted in DIR mode MODE" (the folder's Unix
                           permission bits, octal); every other open goes on at once. Holds the
                           opener with a fanotify permission event (root only); prints "ready"
                           once the watch stands, exits 3 when fanotify cannot be used here.
"""
import ctypes
import hashlib
import os
import signal
import stat
import struct
import sys

LAST_PLANTED = 0x3FFC


def plant(temp, victim):
    os.makedirs(temp, exist_ok=True)
    for number in range(LAST_PLANTED + 1):
        folder = os.path.join(temp, "~sfx%08X" % number)
        os.mkdir(folder)
        os.symlink(victim, os.path.join(folder, "data"))


def snapshot(dirs):
    for top in dirs:
        for here, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(subdirs + files):
                path = os.path.join(here, name)
                st = os.lstat(path)
                mode = "%o" % stat.S_IMODE(st.st_mode)
                if stat.S_ISLNK(st.st_mode):
                    print("link", path, mode, os.readlink(path))
                elif stat.S_ISDIR(st.st_mode):
                    print("dir", path, mode)
                else:
                    with open(path, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()[:16]
                    print("file", path, mode, st.st_size, digest)


FAN_CLASS_CONTENT = 0x4
FAN_CLOEXEC = 0x1
FAN_MARK_ADD = 0x1
FAN_MARK_MOUNT = 0x10
FAN_OPEN_PERM = 0x10000
FAN_ALLOW = 0x1
AT_FDCWD = -100
EVENT = struct.Struct("=IBBHQii")  # fanotify_event_metadata
RESPONSE = struct.Struct("=iI")    # fanotify_response


def hold(mount, name, links):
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
                    folder = os.path.dirname(path)
                    for link in links:
                        link_name, target = link.split("=", 1)
                        os.symlink(target, os.path.join(folder, link_name))
                    mode = stat.S_IMODE(os.stat(folder).st_mode)
                    print("planted in %s mode %o" % (folder, mode), flush=True)
            os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
            os.close(fd)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "plant" and len(args) == 2:
        plant(*args)
    elif command == "snapshot":
        snapshot(args)
    elif command == "hold" and len(args) >= 3:
        hold(args[0], args[1], args[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
