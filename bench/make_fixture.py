#!/usr/bin/env python3
"""Builds and resets the benchmark's fixtures.

  make_fixture.py flat DIR COUNT      COUNT files with 8.3 names in DIR
  make_fixture.py tree DIR DIRS FILES DIRS directories of FILES files each,
                                      in groups of at most 1,000 below DIR
  make_fixture.py deep DIR GROUPS     GROUPS binary trees of 510 directories
                                      of 10 files each, eight levels deep,
                                      below DIR/T/G00 ...: directories at
                                      depths 3 to 10, paths of DOS length
                                      within 79 characters
  make_fixture.py wide DIR DIRS       DIRS sibling directories of one file
                                      each in DIR (a folder a day)
  make_fixture.py reset DIR           every file below DIR writable again
                                      (mode 0644) and without user.DOSATTRIB

Sizes are varied but the files are sparse, so that a million of them cost
little disk; modification times are spread over 1990 to 2020 with odd and
even seconds.
"""
import errno
import os
import sys

EXTENSIONS = ["txt", "dat", "doc", "c", "h", "bin", "log", "", "exe", "md"]
FIRST_STAMP = 631152000          # 1990-01-01 00:00:00 UTC
STAMP_SPAN = 30 * 365 * 86400    # thirty years
GROUP_SIZE = 1000                # directories per group (see README)


def make_file(path, serial):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        size = 0 if serial % 17 == 0 else (serial * 7919) % 200000
        if size:
            os.ftruncate(fd, size)
        stamp = FIRST_STAMP + (serial * 2654435761) % STAMP_SPAN
        os.utime(fd, ns=(stamp * 10**9, stamp * 10**9))
    finally:
        os.close(fd)


def file_name(serial):
    extension = EXTENSIONS[serial % len(EXTENSIONS)]
    base = "f%07d" % serial
    return base + "." + extension if extension else base


def make_flat(directory, count):
    os.makedirs(directory, exist_ok=True)
    for serial in range(count):
        make_file(os.path.join(directory, file_name(serial)), serial)


def group_names(directories):
    groups = (directories + GROUP_SIZE - 1) // GROUP_SIZE
    return ["g%02d" % g for g in range(groups)]


def make_tree(directory, directories, files):
    serial = 0
    for index in range(directories):
        sub = os.path.join(directory, "g%02d" % (index // GROUP_SIZE), "d%04d" % (index % GROUP_SIZE))
        os.makedirs(sub, exist_ok=True)
        for _ in range(files):
            make_file(os.path.join(sub, file_name(serial)), serial)
            serial += 1


def make_wide(directory, directories):
    for index in range(directories):
        sub = os.path.join(directory, "w%05d" % index)
        os.makedirs(sub, exist_ok=True)
        make_file(os.path.join(sub, file_name(index)), index)


DEEP_LEVELS = 8
DEEP_FILES = 10


def make_deep(directory, groups):
    serial = 0
    for group in range(groups):
        level = [os.path.join(directory, "t", "g%02d" % group)]
        for _ in range(DEEP_LEVELS):
            level = [os.path.join(parent, branch) for parent in level for branch in ("a", "b")]
            for sub in level:
                os.makedirs(sub, exist_ok=True)
                for _ in range(DEEP_FILES):
                    make_file(os.path.join(sub, file_name(serial)), serial)
                    serial += 1


def reset(directory):
    for root, _dirs, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            os.chmod(path, 0o644)
            try:
                os.removexattr(path, "user.DOSATTRIB")
            except OSError as error:
                if error.errno not in (errno.ENODATA, errno.ENOTSUP):
                    raise


def main(argv):
    if len(argv) >= 4 and argv[1] == "flat":
        make_flat(argv[2], int(argv[3]))
    elif len(argv) >= 5 and argv[1] == "tree":
        make_tree(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) >= 4 and argv[1] == "wide":
        make_wide(argv[2], int(argv[3]))
    elif len(argv) >= 4 and argv[1] == "deep":
        make_deep(argv[2], int(argv[3]))
    elif len(argv) >= 4 and argv[1] == "groups":
        print(" ".join(group_names(int(argv[3]))))
    elif len(argv) >= 3 and argv[1] == "reset":
        reset(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
