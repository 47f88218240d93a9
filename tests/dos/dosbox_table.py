#!/usr/bin/env python3
"""REDAT.COM under DOSBox 0.74, in one session, beside the Linux build.

    dosbox_table.py REDAT.COM LAUNCH.COM LINUX_REDAT WORK_DIR

Every row runs REDAT.COM through LAUNCH.COM (outputs in files, the exit code,
a log of every INT 21h, INT 16h and INT 20h call).  Most rows run the Linux
build with the same command on the same tree (a folder that DOSBox mounts and
the Linux build takes as REDAT_DRIVE_x, a FAT12 image that DOSBox imgmounts
and the Linux build takes as REDAT_DRIVE_A) and want the same output, error
text and exit code; the rest check what only DOS shows: the calls a change
makes, memory DOS cannot give, a DOS version below 3, DOS calls that fail.

DOSBox's own DOS differs from MS-DOS in ways that the rows steer around:
  * every file of a mounted folder reads as 20h, so the mounted tree holds
    Archive files only (the image has every bit);
  * Set File Attributes and Set File Date and Time succeed and change
    nothing, so the Linux side changes a copy and only the reports are
    compared;
  * a wildcard in a directory part of a path on an image is resolved through
    the directory's '.' entry (DOS: path not found), shown by one row;
  * its clock differs from the host's, so no compared row uses today's date
    or the current time.
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fixtures  # noqa: E402
import linux_runs  # noqa: E402
from checks import Checks  # noqa: E402
from dos_session import Job, Session  # noqa: E402

MORE_PROMPT = " -- MORE --  <space> page, <enter> line, </> half page, <C> continuous "
ASK_PROMPT = " [Yes No All Quit] "
NO_MEMORY = "\r\nError:  Not enough memory!\r\n"


def image_paragraphs(redat_com):
    """The paragraphs of REDAT.COM's image, from its link map."""
    with open(os.path.join(os.path.dirname(redat_com), "REDAT.MAP")) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[1] == "image_paragraphs":
                return int(parts[0], 16)
    raise RuntimeError("no image_paragraphs in REDAT.MAP")


class Row:
    def __init__(self, kind, job, linux_tail=None, changes=False, linux_env=None, check=None,
                 terminal_keys=None, expect_exit=None):
        """linux_tail: the command for the Linux build (None: DOS only);
        changes: the Linux build works on fresh copies of the drives;
        terminal_keys: both run on a console with these keys; check: a
        function(checks, name, dos_result) for what only DOS shows."""
        self.kind = kind
        self.job = job
        self.linux_tail = linux_tail
        self.changes = changes
        self.linux_env = linux_env or {}
        self.check = check
        self.terminal_keys = terminal_keys
        self.expect_exit = expect_exit


def same(kind, tail, **kw):
    return Row(kind, Job(tail), linux_tail=tail, **kw)


def call_summary(c):
    """What a call of a change is about: the path and byte of 4301h, the path
    of 3D22h, the handle and stamp of 5701h, the handle of 3Eh."""
    if c.ax == 0x4301:
        return ("4301h", c.text(), "CX=%04Xh" % c.cx)
    if c.ax == 0x3D22:
        return ("3D22h", c.text())
    if c.ax == 0x5701:
        return ("5701h", "BX=%d" % c.bx, "CX=%04Xh" % c.cx, "DX=%04Xh" % c.dx)
    if c.ah == 0x3E:
        return ("3Eh", "BX=%d" % c.bx)
    return ("%04Xh" % c.ax,)


def change_calls(result, path):
    """The calls that change one file: from its first 4301h to its last."""
    calls = result.calls_of(0x43, 0x3D, 0x57, 0x3E)
    at = [i for i, c in enumerate(calls) if c.ax in (0x4301, 0x3D22) and c.text() == path]
    return calls[at[0]:at[-1] + 1] if at else []


def changes_sequence(checks, name, result, path, attribute, time_word, date_word):
    """A change of one file: 4301h with 0, 3D22h, 5701h with the packed
    stamp, 3Eh on that handle, 4301h with the attribute byte, in that order
    and with no other call on the file between."""
    calls = change_calls(result, path)
    opened = [c.ret["ax"] for c in calls if c.ax == 0x3D22 and c.ret]
    handle = opened[0] if opened else None
    checks.expect(name + ": the calls that change " + path, [call_summary(c) for c in calls],
                  [("4301h", path, "CX=0000h"), ("3D22h", path),
                   ("5701h", "BX=%s" % handle, "CX=%04Xh" % time_word, "DX=%04Xh" % date_word),
                   ("3Eh", "BX=%s" % handle), ("4301h", path, "CX=%04Xh" % attribute)])
    checks.expect(name + ": every call succeeded", [c.failed for c in calls], [False] * len(calls))


def main():
    redat_com, launch_com, linux_redat, work = (os.path.abspath(a) for a in sys.argv[1:5])
    started = time.time()
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    lists = os.path.join(work, "lists")
    wide = os.path.join(work, "wide")
    deep = os.path.join(work, "overflow")
    image = os.path.join(work, "floppy.img")
    for path in (tree, lists, wide, deep):
        shutil.rmtree(path, ignore_errors=True)
    fixtures.make_tree(tree)
    fixtures.make_lists(lists, "D:")
    fixtures.make_image(image, os.path.join(work, "image-files"))
    # /S through the 64 KB queue: 300 chains 8 deep queue about 83 KB of
    # paths in all, never more than 18 KB at once.
    fixtures.make_wide_tree(wide, 300, 8)
    # One level of 1,300 directories whose paths take 71 KB: more than the
    # queue's one segment holds.
    fixtures.make_wide_tree(deep, 1300, 1, ("aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd", "eeeeeeee"))
    drives = {"D": tree, "E": lists, "A": image, "F": wide, "G": deep}
    image_size = image_paragraphs(redat_com)

    long_dir = "D:\\" + "ABCDEFGH\\" * 8 + "ABCD"
    rows = [
        same("listing", "D:\\*.*"),
        same("listing, pattern", "D:\\*.TXT"),
        same("listing, several filespecs", "D:\\NOTES.TXT D:\\SUB\\*.* D:\\NOPE.TXT"),
        same("listing, no match", "D:\\NOSUCH.*"),
        same("listing, missing directory", "D:\\NODIR\\*.*"),
        same("listing, directory named", "D:\\SUB"),
        same("listing, no extension (/E)", "D:\\README /E"),
        same("/S", "D:\\*.* /S"),
        same("/S, pattern", "D:\\*.TXT /S"),
        same("/S through the 64 KB block", "F:\\*.* /S"),
        same("image listing", "A:\\*.*"),
        same("image /S", "A:\\*.* /S"),
        same("image, hidden and system files", "A:\\*.SYS A:\\SUB\\D.TXT"),
        same("file list", "@E:\\L1.LST"),
        same("file list through the 4 KB block", "@E:\\BIG.LST"),
        same("file list, spec too long", "@E:\\LONG.LST"),
        same("file list, missing", "@E:\\NONE.LST D:\\README"),
        same("file list on the image", "@A:\\LIST.LST /S"),
        same("help", "/?", expect_exit=16),
        same("help /D?", "/D?", expect_exit=16),
        same("help /T?", "/T?", expect_exit=16),
        same("help /C?", "/C?", expect_exit=16),
        same("help /A?", "/A?", expect_exit=16),
        same("help /F?", "/F?", expect_exit=16),
        same("help /M?", "/M?", expect_exit=16),
        same("value error: date", "D:\\*.* /D:13-1-98", expect_exit=16),
        same("value error: time", "D:\\*.* /T:25:00", expect_exit=16),
        same("value error: attribute", "D:\\*.* /A:+X", expect_exit=16),
        same("value error: switch", "D:\\*.* /X", expect_exit=16),
        same("value error: repeated", "D:\\*.* /D:6-1-98 /D:6-2-98", expect_exit=16),
        same("value error: date format", "D:\\*.* /F:Q", expect_exit=16),
        same("too many filespecs", " ".join("abcdefghijklmnopqrstuvwxyz123456"), expect_exit=16),
        same("name longer than 12", "D:\\ABCDEFGHIJKLM.TXT", expect_exit=16),
        same("template missing", "D:\\*.* /C=D:\\NONE.TXT", expect_exit=18),
        same("path too long", long_dir, expect_exit=20),
        same("dots above the root", "D:\\..\\*.*", expect_exit=21),
        same("change: date and time", "D:\\NOTES.TXT /D:6-1-98 /T:12:00", changes=True),
        same("change: date order forced", "D:\\NOTES.TXT /F:E /D:31-12-99", changes=True),
        same("change: attributes", "D:\\SUB\\*.* /A:+R", changes=True),
        same("image change: stamps", "A:\\*.TXT /T:08:00 /D:1-2-03", changes=True),
        same("image change: /CA template", "A:\\*.TXT /CA=A:\\TEMPL.DAT", changes=True),
        same("image change: /C template", "A:\\SUB\\*.TXT /C=A:\\TEMPL.DAT", changes=True),
        same("image change: /W date", "A:\\B.TXT /W /D:2-30-2000", changes=True),
        same("image change: /S attributes", "A:\\*.* /S /A:-A+S", changes=True),
        Row("relative spec", Job("*.TXT", cwd="D:\\SUB"), linux_tail="D:\\SUB\\*.TXT"),
        Row("relative spec with ..", Job("..\\*.* /S", cwd="D:\\SUB\\DEEP"), linux_tail="D:\\SUB\\*.* /S"),
        # The DOS error line: a write-protected floppy on DOS, REDAT_WRITE_PROTECT on Linux.
        Row("change on a write-protected drive", Job("D:\\README /A:+H", fail=(0x4301, 1, 19)),
            linux_tail="D:\\README /A:+H", changes=True, linux_env={"REDAT_WRITE_PROTECT": "D"}),
        # Console runs: the keys come through the launcher's INT 16h hook on DOS,
        # are typed on a terminal for the Linux build.
        Row("paging /M:4", Job("D:\\*.* /S /M:4", console=True, keys=" \r/c"),
            linux_tail="D:\\*.* /S /M:4", terminal_keys=" \r/c"),
        Row("paging /M (screen rows)", Job("D:\\*.* /S /M", console=True, keys="  "),
            linux_tail="D:\\*.* /S /M", terminal_keys="  "),
        Row("prompt /P", Job("D:\\*.* /P /A:+R", console=True, keys="yxna"),
            linux_tail="D:\\*.* /P /A:+R", terminal_keys="yxna", changes=True),
        Row("prompt /P, quit", Job("D:\\*.* /S /P /T:10:00", console=True, keys="nyq"),
            linux_tail="D:\\*.* /S /P /T:10:00", terminal_keys="nyq", changes=True),
    ]

    def check_change_mounted(checks, name, r):
        # 6-1-98 is 24C1h, 12:00:00 is 6000h; the mounted folder's files are 20h.
        changes_sequence(checks, name, r, "D:\\NOTES.TXT", 0x20, 0x6000, 0x24C1)

    def check_change_image(checks, name, r):
        # 8:00:00 is 4000h, 1-2-03 is 2E22h; RO.TXT gets its read-only and
        # archive bits (21h) back after the change.
        changes_sequence(checks, name, r, "A:\\A.TXT", 0x20, 0x4000, 0x2E22)
        changes_sequence(checks, name, r, "A:\\RO.TXT", 0x21, 0x4000, 0x2E22)

    def check_memory_s(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 17)
        checks.expect(name + ": message", r.stderr, NO_MEMORY)
        alloc = r.calls_of(0x48)
        checks.expect(name + ": the 64 KB block asked for and refused",
                      [(c.bx, c.failed) for c in alloc], [(0x1000, True)])
        checks.expect(name + ": nothing searched", r.calls_of(0x4E), [])

    def check_memory_list(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 17)
        checks.expect(name + ": message", r.stderr, NO_MEMORY)
        checks.expect(name + ": the 4 KB block asked for and refused",
                      [(c.bx, c.failed) for c in r.calls_of(0x48)], [(0x100, True)])

    def check_memory_image(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 17)
        checks.expect(name + ": message", r.stderr, NO_MEMORY)
        checks.expect(name + ": ended by the start-up code, before the program's first call",
                      [c.ah for c in r.calls], [0x46, 0x09, 0x4C])

    def check_memory_enough(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 0)
        checks.expect(name + ": own block kept at the image's size", [c.bx for c in r.calls_of(0x4A)],
                      [image_size])
        checks.expect(name + ": the two blocks", [(c.bx, c.failed) for c in r.calls_of(0x48)],
                      [(0x1000, False), (0x100, False)])

    def check_syntax_wins(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 16)
        checks.expect(name + ": no block asked for", r.calls_of(0x48), [])

    def check_value_after_memory(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 17)

    def check_old_dos(checks, name, r):
        checks.expect(name + ": message on standard output", r.stdout,
                      "\r\nError:  Requires DOS version 3 or better!\r\n")
        checks.expect(name + ": nothing on standard error", r.stderr, "")
        checks.expect(name + ": exit code", r.exit_code, 0)
        checks.expect_true(name + ": ended by INT 20h", ("T",) in r.events)
        checks.expect(name + ": no call after the version", [c.ah for c in r.calls], [0x30, 0x09])

    def check_list_read_error(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 19)
        checks.expect(name + ": message", r.stderr, "\r\nError:  Problem reading from file list!")
        checks.expect(name + ": the read went into the 4 KB block", [c.dx for c in r.calls_of(0x3F)], [0])
        blocks = [c.ret["ax"] for c in r.calls_of(0x48) if not c.failed]
        checks.expect(name + ": DS of the read is the list block", [c.ds for c in r.calls_of(0x3F)], blocks[-1:])

    def check_list_reads(checks, name, r):
        reads = r.calls_of(0x3F)
        blocks = [c.ret["ax"] for c in r.calls_of(0x48) if not c.failed]
        checks.expect(name + ": 4,096 bytes at a time into the list block",
                      [(c.ds, c.dx, c.cx) for c in reads], [(blocks[-1], 0, 4096)] * 4)
        checks.expect(name + ": what was read", [c.ret["ax"] for c in reads][:3], [4096, 4096, 4096])

    def check_open_error(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 0)
        checks.expect_true(name + ": reported on the file's line", '  DOS error 5 dec on "open"' in r.stderr,
                           r.stdout + r.stderr)
        checks.expect(name + ": attributes back after the failed open",
                      [call_summary(c) for c in change_calls(r, "D:\\README")],
                      [("4301h", "D:\\README", "CX=0000h"), ("3D22h", "D:\\README"),
                       ("4301h", "D:\\README", "CX=0020h")])

    def check_overflow(checks, name, r):
        checks.expect(name + ": exit code", r.exit_code, 22)
        checks.expect_true(name + ": message",
                           r.stderr.endswith("\r\nError:  Tree buffer overflow!  Too many subdirectories.\r\n"),
                           r.stderr)
        checks.expect(name + ": the queue's block never resized", r.calls_of(0x4A)[1:], [])

    def check_wildcard_directory(checks, name, r):
        # DOS answers path not found for a wildcard in a directory name; the
        # FAT driver of DOSBox resolves it through the '.' entry.
        tests = [c for c in r.calls_of(0x4E) if c.text() == "A:\\SUB\\*.*\\*.*"]
        checks.expect(name + ": DOSBox finds A:\\SUB\\*.*\\*.* (DOS: error 3)",
                      [c.failed for c in tests[:1]], [False])
        checks.expect_true(name + ": so the directory reads A:\\SUB\\*.*\\", "\r\nA:\\SUB\\*.*\\\r\n" in r.stdout,
                           r.stdout)

    def check_escape(checks, name, r):
        text = r.console_text()
        checks.expect(name + ": exit code", r.exit_code, 0)
        # Without /M only Esc makes the program page.
        checks.expect_true(name + ": Esc starts paging", MORE_PROMPT in text, text)
        checks.expect(name + ": Esc and a key at the prompt taken, none missing",
                      (r.keys_used >= 2, r.keys_exhausted), (True, False))

    dos_rows = [
        Row("change: the calls (folder)", Job("D:\\NOTES.TXT /D:6-1-98 /T:12:00"), check=check_change_mounted),
        Row("change: the calls (image)", Job("A:\\*.TXT /T:08:00 /D:1-2-03"), check=check_change_image),
        Row("memory: /S without 64 KB", Job("D:\\*.* /S", free_paragraphs=image_size + 0x800),
            check=check_memory_s),
        Row("memory: no 4 KB", Job("D:\\*.*", free_paragraphs=image_size + 0x80), check=check_memory_list),
        Row("memory: less than the image", Job("D:\\*.*", free_paragraphs=image_size - 0x20),
            check=check_memory_image),
        Row("memory: enough", Job("D:\\*.* /S"), check=check_memory_enough),
        Row("memory: syntax error first", Job("D:\\*.* /S /X", free_paragraphs=image_size + 0x800),
            check=check_syntax_wins),
        Row("memory: before value checks", Job("D:\\*.* /S /D:13-1-98", free_paragraphs=image_size + 0x800),
            check=check_value_after_memory),
        Row("file list read error", Job("@E:\\L1.LST", fail=(0x3F, 1, 5)), check=check_list_read_error),
        Row("file list: the block reads", Job("@E:\\BIG.LST"), check=check_list_reads),
        Row("open error", Job("D:\\README /T:10:00", fail=(0x3D22, 1, 5)), check=check_open_error),
        Row("/S overflow", Job("G:\\*.* /S"), check=check_overflow),
        Row("wildcard directory (DOSBox)", Job("A:\\SUB\\*.*"), check=check_wildcard_directory),
        Row("Esc starts paging", Job("D:\\*.* /S", console=True, keys=[("\x1b", 3), " ", " "]),
            check=check_escape),
        Row("DOS 2.11", Job("D:\\*.*", before=["ver set 2 11"], after=["ver set 5 0"]), check=check_old_dos),
    ]
    rows += dos_rows

    session = Session(redat_com, launch_com, work)
    session.mount("d", tree)
    session.mount("e", lists)
    session.mount("f", wide)
    session.mount("g", deep)
    session.imgmount("a", image)
    for row in rows:
        session.add(row.job)
    dos_started = time.time()
    results = session.run()
    dos_seconds = time.time() - dos_started

    checks = Checks()
    for row, r in zip(rows, results):
        name = "%s [%s]" % (row.kind, row.job.tail)
        before = checks.failed
        checks.expect_true(name + ": ran", r.exec_error == 0 and not r.log_failed and r.nested == 0, r.rc_line)
        linux_exit = None
        if row.linux_tail is not None:
            run_drives = dict(drives)
            if row.changes:
                copies = os.path.join(work, "copies")
                shutil.rmtree(copies, ignore_errors=True)
                os.makedirs(copies)
                run_drives["D"] = os.path.join(copies, "tree")
                shutil.copytree(tree, run_drives["D"], symlinks=True)
                run_drives["A"] = os.path.join(copies, "floppy.img")
                shutil.copy(image, run_drives["A"])
            if row.terminal_keys is not None:
                text, linux_exit, left = linux_runs.run_on_terminal(
                    linux_redat, row.linux_tail, run_drives, row.terminal_keys, [MORE_PROMPT, ASK_PROMPT],
                    row.linux_env)
                checks.expect(name + ": console text", r.console_text(), text)
                checks.expect(name + ": keys used", r.keys_used, len(row.terminal_keys) - len(left))
                checks.expect_true(name + ": no key missing", not r.keys_exhausted)
            else:
                linux = linux_runs.run(linux_redat, row.linux_tail, run_drives, row.linux_env)
                linux_exit = linux.exit_code
                checks.expect(name + ": standard output", r.stdout, linux.stdout)
                checks.expect(name + ": standard error", r.stderr, linux.stderr)
            checks.expect(name + ": exit code", r.exit_code, linux_exit)
            if row.expect_exit is not None:
                checks.expect(name + ": exit code %d" % row.expect_exit, r.exit_code, row.expect_exit)
        if row.check:
            row.check(checks, name, r)
        checks.row(row.kind, row.job.tail, r.exit_code, linux_exit, checks.failed == before)

    session.clean()
    checks.print_table("REDAT.COM under DOSBox 0.74 (%d runs in one session, %.1f s) and the Linux build"
                       % (len(rows), dos_seconds), "Linux")
    print("whole table: %.1f s" % (time.time() - started))
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
