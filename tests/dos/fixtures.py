"""The trees, file lists and FAT12 images that the DOS runs work on.

Every fixture is made fresh for a run of the tables, so that the DOS side and
the Linux side see the same bytes: host folders (mounted in DOSBox, a
REDAT_DRIVE_x directory for the Linux build) and floppy images (imgmount,
REDAT_DRIVE_x image).  Stamps are UTC; both sides run with TZ=UTC.
"""

import os
import subprocess
import calendar
import time


def stamp(text):
    """Seconds since 1970 of 'YYYY-MM-DD HH:MM:SS' UTC."""
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def make_file(path, when, data=None, size=None, dos_attributes=0x20):
    """A host file with its stamp and the DOS attributes that the Linux build
    reads (Samba's user.DOSATTRIB); DOSBox shows every host file as 20h."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        if data is None:
            data = ("data of %s\r\n" % os.path.basename(path)).encode()
        f.write(data)
        if size is not None:
            f.truncate(size)
    os.setxattr(path, "user.DOSATTRIB", b"0x%x\0" % dos_attributes)
    t = stamp(when)
    os.utime(path, (t, t))


def make_tree(root):
    """The mounted folder: 8.3 names in lower case, Archive files only."""
    make_file(os.path.join(root, "notes.txt"), "1998-03-15 09:05:00")
    make_file(os.path.join(root, "readme"), "1997-05-02 14:31:58")
    make_file(os.path.join(root, "big.dat"), "2005-07-01 00:00:00", size=1234567)
    make_file(os.path.join(root, "run.bat"), "2010-12-31 23:59:58", data=b"@echo off\r\n")
    make_file(os.path.join(root, "sub", "x.txt"), "1980-01-01 00:00:00")
    make_file(os.path.join(root, "sub", "y.txt"), "2107-12-31 23:59:58")
    make_file(os.path.join(root, "sub", "deep", "z.txt"), "1999-12-31 12:00:00")
    make_file(os.path.join(root, "docs", "manual.doc"), "2001-09-09 01:46:40")
    make_file(os.path.join(root, "docs", "a.txt"), "2002-02-02 02:02:02")
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    for directory in ("sub/deep", "sub", "docs", "empty", ""):
        t = stamp("2000-01-01 00:00:00")
        os.utime(os.path.join(root, directory), (t, t))


def make_wide_tree(root, count, depth, prefix_dirs=()):
    """count chains of depth directories under root/prefix...: levels of count
    directories each, a file at the bottom of each chain."""
    base = os.path.join(root, *prefix_dirs)
    for n in range(count):
        path = base
        for level in range(depth):
            path = os.path.join(path, "d%04d%s" % (n, "abcdefgh"[level]))
        os.makedirs(path, exist_ok=True)
        if depth:
            make_file(os.path.join(path, "f.txt"), "2003-03-03 03:03:02")


def make_lists(root, drive):
    """File lists on their own drive: comments, notices, quotes, a list whose
    specs cross the 4,096-byte reads, a list with a spec too long."""
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "l1.lst"), "wb") as f:
        f.write(("%s\\NOTES.TXT\r\n; a comment\r\n%s\\sub\\*.txt\r\n:checked lists\r\n"
                 "\"%s\\README\"  %s\\DOCS\\*.DOC\r\n" % (drive, drive, drive, drive)).encode())
    # Specs at and across every 4,096-byte boundary of three reads.
    entries = []
    size = 0
    names = ["%s\\NOTES.TXT" % drive, "%s\\SUB\\X.TXT" % drive, "%s\\RUN.BAT" % drive]
    n = 0
    while size < 3 * 4096 + 200:
        entry = names[n % len(names)]
        padding = "; %s\r\n" % ("pad" * (n % 7 + 1))
        entries.append(entry + "\r\n" + padding)
        size += len(entry) + 2 + len(padding)
        n += 1
    with open(os.path.join(root, "big.lst"), "wb") as f:
        f.write("".join(entries).encode())
    with open(os.path.join(root, "long.lst"), "wb") as f:
        f.write(("%s\\NOTES.TXT\r\n%s\\%s\r\n%s\\README\r\n" % (drive, drive, "A" * 80, drive)).encode())
    for name in os.listdir(root):
        t = stamp("2011-11-11 11:11:10")
        os.utime(os.path.join(root, name), (t, t))


def mtools(*args, env=None):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1",
                                                                        TZ="UTC", **(env or {})))


def make_image(path, scratch, list_drive="A:"):
    """A 1.44 MB FAT12 floppy with every attribute bit in use, a template,
    subdirectories and a file list that names files of the image."""
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "REDATTEST", "-i", "12345678", path, "1440"],
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(scratch, exist_ok=True)
    files = [
        ("A.TXT", "1997-05-02 14:31:58", "", b"alpha\r\n"),
        ("B.TXT", "1998-06-01 12:00:00", "", b"beta beta\r\n"),
        ("RO.TXT", "2000-02-29 23:59:58", "+r", b"read only\r\n"),
        ("HID.SYS", "1990-10-10 10:10:10", "+h +s", b"hidden system\r\n"),
        ("PLAIN.DAT", "2020-01-01 00:00:00", "-a", b"x" * 5000),
        ("TEMPL.DAT", "2001-02-03 04:05:06", "+r +s -a", b"template\r\n"),
        ("SUB/C.TXT", "1985-05-05 05:05:04", "", b"gamma\r\n"),
        ("SUB/D.TXT", "1986-06-06 06:06:06", "+h", b"delta\r\n"),
        ("SUB/DEEP/E.TXT", "1987-07-07 07:07:06", "", b"epsilon\r\n"),
    ]
    for name, when, attributes, data in files:
        host = os.path.join(scratch, name.replace("/", "_"))
        with open(host, "wb") as f:
            f.write(data)
        t = stamp(when)
        os.utime(host, (t, t))
        directory = os.path.dirname(name)
        if directory:
            for i in range(len(directory.split("/"))):
                part = "/".join(directory.split("/")[:i + 1])
                subprocess.run(["mmd", "-i", path, "::" + part], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        mtools("mcopy", "-m", "-i", path, host, "::" + name)
        for attribute in attributes.split():
            mtools("mattrib", "-i", path, attribute, "::" + name)
    listing = ("%s\\A.TXT\r\n; the list\r\n%s\\SUB\\*.TXT\r\n\"%s\\RO.TXT\"\r\n" % (list_drive, list_drive, list_drive))
    host = os.path.join(scratch, "LIST.LST")
    with open(host, "wb") as f:
        f.write(listing.encode())
    t = stamp("2012-12-12 12:12:12")
    os.utime(host, (t, t))
    mtools("mcopy", "-m", "-i", path, host, "::LIST.LST")
    mtools("mmd", "-i", path, "::EMPTY")
    # A directory of several clusters, and a long name beside its short one.
    mtools("mmd", "-i", path, "::MANY")
    many = []
    for n in range(40):
        host = os.path.join(scratch, "M%02d.TXT" % n)
        with open(host, "wb") as f:
            f.write(b"m" * n)
        t = stamp("2004-04-04 04:04:04")
        os.utime(host, (t, t))
        many.append(host)
    mtools("mcopy", "-m", "-i", path, *many, "::MANY")
    host = os.path.join(scratch, "long.txt")
    with open(host, "wb") as f:
        f.write(b"a long name\r\n")
    t = stamp("2006-06-06 16:06:06")
    os.utime(host, (t, t))
    mtools("mcopy", "-m", "-i", path, host, "::Long File Name.txt")
