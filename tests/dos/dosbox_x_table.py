#!/usr/bin/env python3
"""REDAT.COM changing FAT12 images under DOSBox-X, beside the Linux build.

    dosbox_x_table.py REDAT.COM LAUNCH.COM LINUX_REDAT EMULATORS_MODULE WORK_DIR

DOSBox-X (the WebAssembly build of the npm package "emulators", run headless
by dosbox_x_session.js) writes Set File Attributes and Set File Date and Time
through to a FAT image, as DOS does.  Each row runs REDAT.COM there on a fresh
copy of one floppy image, under a drive letter of its own, then checks the
image with fsck.fat -n, mattrib and mdir, and compares it byte for byte with
the copy that the Linux build changes through REDAT_DRIVE_x with the same
command: the two must write the same bytes.  The report is compared too (the
Linux build with United States settings, whose date separator is DOSBox-X's
'/').

The emulator now and then fails inside its WebAssembly; a session that fails
so, or that does not reach its end, is run again, at most three times, and a
session that never ends proves nothing: the table fails then.
"""

import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fixtures  # noqa: E402
import linux_runs  # noqa: E402
from checks import Checks  # noqa: E402
from dos_session import Job, Result, read, read_bytes  # noqa: E402

ATTEMPTS = 3
ASK_PROMPT = " [Yes No All Quit] "
# The DOS date of the session, also the Linux build's clock (faketime).
TODAY = ("03/15/2024", "2024-03-15 10:00:00")


class Change:
    def __init__(self, kind, tail, attributes=None, stamps=None, keys=""):
        """tail: the command with L: for the row's drive; attributes: what
        mattrib must show afterwards ({"::/B.TXT": "A    R"}, letters in
        its columns); stamps: what mdir -a must show ({"B.TXT": "1998-06-01
        12:00"}, in the root or given with their directory)."""
        self.kind = kind
        self.tail = tail
        self.attributes = attributes or {}
        self.stamps = stamps or {}
        self.keys = keys


CHANGES = [
    Change("stamps", "L:\\A.TXT /D:6-1-98 /T:12:00", stamps={"A.TXT": "1998-06-01  12:00"}),
    Change("attribute +R", "L:\\B.TXT /A:+R", attributes={"::/B.TXT": "A    R"}),
    Change("attributes of all", "L:\\*.* /A:+H-A",
           attributes={"::/A.TXT": "    H", "::/RO.TXT": "    HR", "::/PLAIN.DAT": "    H",
                       "::/TEMPL.DAT": "   SHR", "::/HID.SYS": "   SH"}),
    Change("/CA template", "L:\\*.TXT /CA=L:\\TEMPL.DAT",
           attributes={"::/A.TXT": "   S R", "::/B.TXT": "   S R", "::/RO.TXT": "   S R"}),
    Change("/C template", "L:\\SUB\\*.TXT /C=L:\\TEMPL.DAT",
           stamps={"SUB/C.TXT": "2001-02-03   4:05", "SUB/D.TXT": "2001-02-03   4:05"}),
    Change("/CT template", "L:\\*.TXT /CT=L:\\HID.SYS", stamps={"A.TXT": "1997-05-02  10:10"}),
    Change("/S over the tree", "L:\\*.* /S /D:1-1-95 /T:08:30:10",
           stamps={"A.TXT": "1995-01-01   8:30", "SUB/DEEP/E.TXT": "1995-01-01   8:30"}),
    Change("/S clearing Archive", "L:\\*.* /S /A:-A",
           attributes={"::/A.TXT": "", "::/SUB/C.TXT": "", "::/SUB/DEEP/E.TXT": "", "::/SUB/D.TXT": "    H"}),
    Change("file list", "@L:\\LIST.LST /T:23:59:58",
           stamps={"A.TXT": "1997-05-02  23:59", "SUB/C.TXT": "1985-05-05  23:59", "RO.TXT": "2000-02-29  23:59"}),
    Change("read-only file, last date (/W)", "L:\\RO.TXT /W /D:12-31-2107 /T:23:59:58",
           attributes={"::/RO.TXT": "A    R"}, stamps={"RO.TXT": "2107-12-31  23:59"}),
    Change("hidden system file", "L:\\HID.SYS /A:-HS+R", attributes={"::/HID.SYS": "A    R"}),
    Change("/W date", "L:\\B.TXT /W /D:2-30-2000"),
    Change("/W month 15, day 31", "L:\\B.TXT /W /D:15-31-2107"),
    Change("/W month and day 0", "L:\\B.TXT /W /D:0-0-1980"),
    Change("/W time 31:63:62", "L:\\A.TXT /W /T:31:63:62"),
    Change("directory of several clusters", "L:\\MANY\\*.TXT /T:01:02:04 /A:+A",
           stamps={"MANY/M00.TXT": "2004-04-04   1:02", "MANY/M39.TXT": "2004-04-04   1:02"}),
    Change("long name", "L:\\LONGFI~1.TXT /D:1-1-01 /A:+R", attributes={"::/Long File Name.txt": "A    R"}),
    Change("today's date", "L:\\*.TXT /D", stamps={"A.TXT": "2024-03-15  14:31"}),
    Change("/P answers", "L:\\*.* /P /A:+R", keys="yna",
           attributes={"::/A.TXT": "A    R", "::/B.TXT": "A", "::/RO.TXT": "A    R"}),
    Change("/P quit under /S", "L:\\*.* /S /P /D:7-4-99", keys="ynnnnnyq"),
]


def drive_letters():
    return [chr(c) for c in range(ord("D"), ord("Z") + 1)]


def mtool(*args):
    p = subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC"))
    return p.stdout


def mattrib(image):
    """Path -> the attribute columns of mattrib -/, blanks at the end cut."""
    shown = {}
    for line in mtool("mattrib", "-/", "-i", image, "::").splitlines():
        at = line.find("::/")
        if at > 0:
            shown[line[at:].strip()] = line[:at].rstrip()[2:] if line[:at].strip() else ""
    return shown


def mdir_stamps(image):
    """'DIR/NAME.EXT' -> 'YYYY-MM-DD  HH:MM' of mdir -a -/."""
    stamps = {}
    directory = ""
    for line in mtool("mdir", "-a", "-/", "-i", image, "::").splitlines():
        if line.startswith("Directory for ::/"):
            directory = line[len("Directory for ::/"):].strip()
            continue
        parts = line.split()
        if len(parts) >= 5 and parts[2] != "<DIR>" and parts[2].isdigit():
            name = parts[0] + ("." + parts[1] if parts[1] else "")
            stamps[(directory + "/" if directory else "") + name] = line[line.index(parts[3]):].rstrip()
    return stamps


def fat_entries(image):
    """Every directory entry of a FAT12 floppy: path -> (attribute, time,
    date, size), walked from the root, to tell where two images differ."""
    with open(image, "rb") as f:
        data = f.read()
    bytes_per_sector, per_cluster, reserved, fats, root_entries = struct.unpack_from("<HBHBH", data, 11)
    sectors_per_fat = struct.unpack_from("<H", data, 22)[0]
    root_at = (reserved + fats * sectors_per_fat) * bytes_per_sector
    data_at = root_at + root_entries * 32
    fat_at = reserved * bytes_per_sector
    cluster_bytes = per_cluster * bytes_per_sector

    def next_cluster(n):
        v = struct.unpack_from("<H", data, fat_at + n * 3 // 2)[0]
        return v >> 4 if n & 1 else v & 0xFFF

    def entries(raw, prefix, found, depth):
        for i in range(0, len(raw), 32):
            e = raw[i:i + 32]
            if e[0] == 0:
                return
            if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
                continue
            name = e[:8].decode("latin-1").rstrip()
            ext = e[8:11].decode("latin-1").rstrip()
            full = prefix + name + ("." + ext if ext else "")
            attribute, time_word, date_word, first, size = e[11], *struct.unpack_from("<HHHI", e, 22)
            found[full] = (attribute, time_word, date_word, size)
            if attribute & 0x10 and name not in (".", "..") and depth < 8:
                chain = b""
                cluster = first
                for _ in range(64):
                    if cluster < 2 or cluster >= 0xFF0:
                        break
                    at = data_at + (cluster - 2) * cluster_bytes
                    chain += data[at:at + cluster_bytes]
                    cluster = next_cluster(cluster)
                entries(chain, full + "/", found, depth + 1)

    found = {}
    entries(data[root_at:data_at], "", found, 0)
    return found


def differences(dos_image, linux_image):
    with open(dos_image, "rb") as f:
        a = f.read()
    with open(linux_image, "rb") as f:
        b = f.read()
    if a == b:
        return ""
    lines = ["%d bytes differ" % sum(1 for x, y in zip(a, b) if x != y)]
    ea, eb = fat_entries(dos_image), fat_entries(linux_image)
    for path in sorted(set(ea) | set(eb)):
        if ea.get(path) != eb.get(path):
            def fields(v):
                return "missing" if v is None else "attr %02Xh time %04Xh date %04Xh size %d" % v
            lines.append("%s: DOSBox-X %s, Linux %s" % (path, fields(ea.get(path)), fields(eb.get(path))))
    return "\n".join(lines)


def run_session(folder, launch_args, seconds=120):
    """One emulator session; True when it reached its end."""
    shutil.rmtree(os.path.join(folder, "out"), ignore_errors=True)
    p = subprocess.run(["node", launch_args["script"], folder, str(seconds)],
                       env=dict(os.environ, REDAT_EMULATORS=launch_args["module"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=seconds + 60)
    if p.returncode != 0:
        print("  emulator session failed (%s), run again" % p.stderr.strip().splitlines()[-1:])
        return False
    return True


def run_with_retries(folder, emulator, seconds=90):
    """Runs a session until it reaches its end, at most ATTEMPTS times: the
    emulator's own faults are no fault of the program, and a session that
    failed so counts for nothing.  Returns (ended, attempts)."""
    for attempt in range(1, ATTEMPTS + 1):
        if run_session(folder, emulator, seconds):
            return True, attempt
    return False, ATTEMPTS


def old_cpu_rows(checks, work, redat_com, emulator):
    """REDAT.COM on an 8086 and on an 80286: its start-up code ends it with
    its message and exit code 23 before any 32-bit instruction.  Run straight
    from the shell (the launcher needs an 80386), the exit code read by IF
    ERRORLEVEL."""
    for cpu in ("8086", "286"):
        folder = os.path.join(work, "cpu-" + cpu)
        os.makedirs(folder)
        shutil.copy(redat_com, os.path.join(folder, "REDAT.COM"))
        with open(os.path.join(folder, "dosbox.conf"), "w") as f:
            f.write("[sdl]\nautolock=false\n[dosbox]\nmemsize=16\nfastbioslogo=true\n"
                    "[cpu]\ncputype=%s\ncore=normal\ncycles=fixed 10000\n[autoexec]\nmount c .\nc:\n"
                    "REDAT.COM *.* /S\nif errorlevel 23 if not errorlevel 24 echo EXIT=23\n"
                    "echo done> c:\\done.txt\n" % cpu)
        ended, attempts = run_with_retries(folder, emulator, seconds=20)
        name = "CPU %s [*.* /S]" % cpu
        if not checks.expect_true(name + ": the session ended (%d attempts)" % attempts, ended):
            checks.row("CPU " + cpu, "*.* /S", "-", None, False)
            continue
        # The emulator's console capture gives lines, without their CR.
        with open(os.path.join(folder, "out", "console.txt"), encoding="latin-1") as f:
            text = f.read().replace("\r", "")
        before = checks.failed
        checks.expect_true(name + ": message",
                           "C:\\>REDAT.COM *.* /S\n\nError:  Requires an 80386 processor or better!\n"
                           "C:\\>if errorlevel" in text, text[-600:])
        checks.expect_true(name + ": exit code 23", "\nEXIT=23\n" in text, text[-600:])
        checks.row("CPU " + cpu, "*.* /S", 23 if checks.failed == before else "?", None, checks.failed == before)


def make_locale(work):
    """United States settings for the Linux build: month/day/year with '/', as
    DOSBox-X shows them."""
    path = os.path.join(work, "locales")
    if not os.path.isdir(os.path.join(path, "en_US.UTF-8")):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8", os.path.join(path, "en_US.UTF-8")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {"LOCPATH": path, "LC_ALL": "en_US.UTF-8"}


def main():
    redat_com, launch_com, linux_redat, module, work = (os.path.abspath(a) for a in sys.argv[1:6])
    started = time.time()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    locale_env = make_locale(work)
    folder = os.path.join(work, "session")
    os.makedirs(os.path.join(folder, "J"))
    shutil.copy(redat_com, os.path.join(folder, "REDAT.COM"))
    shutil.copy(launch_com, os.path.join(folder, "LAUNCH.COM"))
    letters = drive_letters()
    assert len(CHANGES) <= len(letters)

    lines = ["mount c .", "c:", "date " + TODAY[0]]
    originals = {}
    for n, change in enumerate(CHANGES):
        letter = letters[n]
        image = os.path.join(work, "original-%s.img" % letter)
        fixtures.make_image(image, os.path.join(work, "files-%s" % letter), list_drive=letter + ":")
        originals[letter] = image
        shutil.copy(image, os.path.join(folder, "I_%s.IMG" % letter))
        job = Job(change.tail.replace("L:", letter + ":"), keys=change.keys, console=True)
        with open(os.path.join(folder, "J", "R%03d.JOB" % n), "wb") as f:
            f.write(job.encode())
        # One image per drive letter, none unmounted: unmounting in the
        # session is where the emulator fails most.
        lines += ["imgmount %s c:\\I_%s.IMG -t floppy" % (letter, letter), letter + ":",
                  "C:\\LAUNCH.COM C:\\J\\R%03d" % n, "c:"]
    lines.append("echo done> c:\\done.txt")
    with open(os.path.join(folder, "dosbox.conf"), "w") as f:
        f.write("[sdl]\nautolock=false\n[dosbox]\nmemsize=16\nfastbioslogo=true\n[cpu]\ncycles=fixed 100000\n"
                "[autoexec]\n" + "\n".join(lines) + "\n")

    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dosbox_x_session.js")
    emulator = {"script": script, "module": module}
    checks = Checks()
    session_started = time.time()
    ended, attempts = run_with_retries(folder, emulator)
    session_seconds = time.time() - session_started
    if not checks.expect_true("the DOSBox-X session ended (%d attempts)" % attempts, ended):
        return checks.summary()
    out = os.path.join(folder, "out")

    for n, change in enumerate(CHANGES):
        letter = letters[n]
        tail = change.tail.replace("L:", letter + ":")
        name = "%s [%s]" % (change.kind, tail)
        before = checks.failed
        base = os.path.join(out, "J", "R%03d" % n)
        rc_line = read(base + ".RC").strip()
        if not checks.expect_true(name + ": ran", rc_line != "", "no result"):
            checks.row(change.kind, tail, "-", None, False)
            continue
        r = Result(Job(tail, keys=change.keys, console=True), "", "", rc_line, read_bytes(base + ".LOG"))
        dos_image = os.path.join(out, "I_%s.IMG" % letter)
        linux_image = os.path.join(work, "linux-%s.img" % letter)
        shutil.copy(originals[letter], linux_image)
        extra = dict(locale_env)
        faketime = shutil.which("faketime")
        drives = {letter: linux_image}
        if change.keys:
            text, linux_exit, _ = linux_runs.run_on_terminal(linux_redat, tail, drives, change.keys, [ASK_PROMPT],
                                                             extra)
        elif faketime:
            env = linux_runs.linux_env(drives, extra)
            p = subprocess.run([faketime, TODAY[1], linux_redat] + linux_runs.command_line(tail), env=env,
                               capture_output=True, timeout=120)
            text, linux_exit = (p.stdout + p.stderr).decode("latin-1"), p.returncode
        else:
            raise RuntimeError("faketime is needed")
        checks.expect(name + ": exit code", r.exit_code, linux_exit)
        checks.expect(name + ": exit code 0", r.exit_code, 0)
        checks.expect_true(name + ": no key missing", not r.keys_exhausted)
        checks.expect(name + ": report", r.console_text(), text)
        diff = differences(dos_image, linux_image)
        checks.expect_true(name + ": the same image bytes as the Linux build's", diff == "", diff)
        with open(dos_image, "rb") as f, open(originals[letter], "rb") as g:
            checks.expect_true(name + ": the image was changed", f.read() != g.read())
        fsck = subprocess.run(["fsck.fat", "-n", dos_image], capture_output=True, text=True)
        checks.expect_true(name + ": fsck.fat -n finds nothing", fsck.returncode == 0, fsck.stdout + fsck.stderr)
        shown = mattrib(dos_image)
        for path, wanted in change.attributes.items():
            checks.expect(name + ": mattrib " + path, shown.get(path), wanted)
        checks.expect(name + ": mattrib as on the Linux build's image", shown, mattrib(linux_image))
        stamps = mdir_stamps(dos_image)
        for path, wanted in change.stamps.items():
            checks.expect(name + ": mdir " + path, stamps.get(path), wanted)
        checks.expect(name + ": mdir as on the Linux build's image", stamps, mdir_stamps(linux_image))
        checks.row(change.kind, tail, r.exit_code, linux_exit, checks.failed == before)

    old_cpu_rows(checks, work, redat_com, emulator)

    checks.print_table("REDAT.COM changing FAT12 images under DOSBox-X (%d runs in one session, %.1f s, %d attempt%s)"
                       " and the Linux build" % (len(CHANGES), session_seconds, attempts, "" if attempts == 1 else "s"),
                       "Linux")
    print("whole table: %.1f s" % (time.time() - started))
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
