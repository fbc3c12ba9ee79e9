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
import hashlib
import os
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from open_hold import hold_first_open  # noqa: E402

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


def hold(mount, name, links):
    def plant_beside(path):
        folder = os.path.dirname(path)
        for link in links:
            link_name, target = link.split("=", 1)
            os.symlink(target, os.path.join(folder, link_name))
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        print("planted in %s mode %o" % (folder, mode), flush=True)

    hold_first_open(mount, name, plant_beside)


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
