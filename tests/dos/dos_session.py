"""Runs REDAT.COM under DOSBox 0.74 through LAUNCH.COM, many runs a session.

Each run is a job: the program's command tail, the keys it is given, the
memory it is left, a DOS call that is made to fail, the drive and directory it
starts in.  A session boots DOSBox once, headless, runs every job, and reads
back for each its standard output and error, exit code and the log of its
INT 21h, INT 16h and INT 20h calls.
"""

import os
import shutil
import struct
import subprocess
import tempfile

JOB_SIZE = 0x1D0
MAX_KEYS = 64
KEYS_EXHAUSTED = 0xEE

# BIOS key words (scan code << 8 | character) for the keys the tests press.
KEY_WORDS = {
    "\r": 0x1C0D, " ": 0x3920, "/": 0x352F, "\x1b": 0x011B,
}


def key_word(ch):
    if ch in KEY_WORDS:
        return KEY_WORDS[ch]
    return ord(ch)  # scan code 0: the program looks at the character only


class Job:
    def __init__(self, tail, keys=(), free_paragraphs=0, console=False, cwd=None,
                 program="C:\\REDAT.COM", fail=None, before=(), after=()):
        """tail: the command tail text; keys: characters, or (character, poll)
        for a key that the N-th test for a waiting key reports; cwd: e.g. 'D:\\SUB';
        fail: (ax, nth, error): the nth call with that AX (or AH, when ax < 100h)
        fails with that DOS error; before, after: DOSBox shell lines run
        before and after it."""
        if len(tail) > 126:
            raise ValueError("a command tail holds at most 126 characters")
        self.tail = tail
        self.keys = [k if isinstance(k, tuple) else (k, 0) for k in keys]
        if len(self.keys) > MAX_KEYS:
            raise ValueError("too many keys")
        self.free_paragraphs = free_paragraphs
        self.console = console
        self.cwd = cwd
        self.program = program
        self.fail = fail
        self.before = list(before)
        self.after = list(after)

    def encode(self):
        data = bytearray(JOB_SIZE)
        flags = 1 if self.console else 0
        struct.pack_into("<HHH", data, 0, flags, self.free_paragraphs, len(self.keys))
        for i, (ch, poll) in enumerate(self.keys):
            struct.pack_into("<HH", data, 6 + 4 * i, key_word(ch), poll)
        if self.fail:
            ax, nth, error = self.fail
            struct.pack_into("<HHHH", data, 0x106, 1, ax, nth, error)
        program = self.program.encode("ascii") + b"\0"
        data[0x110:0x110 + len(program)] = program
        tail = self.tail.encode("latin-1")
        data[0x150] = len(tail)
        data[0x151:0x151 + len(tail)] = tail
        data[0x151 + len(tail)] = 0x0D
        return bytes(data)


class Call:
    """One INT 21h call: registers in, registers out (None: it did not return)."""

    def __init__(self, regs, data):
        self.ax, self.bx, self.cx, self.dx, self.si, self.di, self.ds, self.es = regs
        self.data = data
        self.ret = None
        self.ret_data = b""

    @property
    def ah(self):
        return self.ax >> 8

    @property
    def failed(self):
        return self.ret is not None and bool(self.ret["flags"] & 1)

    def text(self):
        return self.data.decode("latin-1")

    def __repr__(self):
        out = "no return" if self.ret is None else "AX=%04X CF=%d" % (self.ret["ax"], self.ret["flags"] & 1)
        return "<%04X BX=%04X CX=%04X DX=%04X %r -> %s>" % (self.ax, self.bx, self.cx, self.dx, self.data, out)


class Result:
    def __init__(self, job, stdout, stderr, rc_line, log):
        self.job = job
        self.stdout = stdout
        self.stderr = stderr
        self.rc_line = rc_line
        fields = dict(part.split("=") for part in rc_line.split())
        self.exit_code = int(fields["exit"], 16)
        self.termination = int(fields["type"], 16)
        self.exec_error = int(fields["exec_error"], 16)
        self.keys_used = int(fields["keys"].split("/")[0], 16)
        self.keys_exhausted = fields["exhausted"] != "00"
        self.log_failed = fields["log_failed"] != "00"
        self.nested = int(fields["nested"], 16)
        self.events = decode_log(log)
        self.calls = [e for e in self.events if isinstance(e, Call)]

    def console_text(self):
        """What the program wrote to standard output and error, in order, as
        the log shows it (the text of a console-mode run)."""
        out = []
        for e in self.events:
            if isinstance(e, tuple) and e[0] == "O":
                out.append(chr(e[1]))
            elif isinstance(e, Call) and e.ah == 0x09:
                out.append(e.text())
            elif isinstance(e, Call) and e.ah == 0x40 and e.bx in (1, 2):
                out.append(e.text())
        return "".join(out)

    def calls_of(self, *functions):
        """The calls whose AH, or AX for values above FFh, is among functions."""
        wanted = []
        for c in self.calls:
            if c.ah in functions or c.ax in functions:
                wanted.append(c)
        return wanted


def decode_log(log):
    events = []
    i = 0
    pending = []
    while i < len(log):
        kind = chr(log[i])
        i += 1
        if kind == "C":
            regs = struct.unpack_from("<8H", log, i)
            i += 16
            (count,) = struct.unpack_from("<H", log, i)
            i += 2
            call = Call(regs, bytes(log[i:i + count]))
            i += count
            events.append(call)
            pending.append(call)
        elif kind == "R":
            ax, bx, cx, dx, si, di, flags = struct.unpack_from("<7H", log, i)
            i += 14
            (count,) = struct.unpack_from("<H", log, i)
            i += 2
            call = pending.pop()
            call.ret = dict(ax=ax, bx=bx, cx=cx, dx=dx, si=si, di=di, flags=flags)
            call.ret_data = bytes(log[i:i + count])
            i += count
        elif kind == "O":
            events.append(("O", log[i]))
            i += 1
        elif kind == "K":
            ah = log[i]
            (ax,) = struct.unpack_from("<H", log, i + 1)
            zero = log[i + 3]
            events.append(("K", ah, ax, zero))
            i += 4
        elif kind == "T":
            events.append(("T",))
        elif kind == "F":
            (ax,) = struct.unpack_from("<H", log, i)
            events.append(("F", ax))
            i += 2
        else:
            raise ValueError("bad log record %r at %d" % (kind, i - 1))
    return events


class Session:
    """One DOSBox boot: C: holds the launcher, REDAT.COM and the jobs; other
    drives are mounted folders or FAT images."""

    def __init__(self, redat_com, launch_com, work_dir, dosbox="dosbox", timeout=300):
        self.dosbox = dosbox
        self.timeout = timeout
        self.root = tempfile.mkdtemp(prefix="dses", dir=work_dir)
        self.c = os.path.join(self.root, "c")
        os.makedirs(os.path.join(self.c, "J"))
        shutil.copy(redat_com, os.path.join(self.c, "REDAT.COM"))
        shutil.copy(launch_com, os.path.join(self.c, "LAUNCH.COM"))
        self.mounts = []
        self.jobs = []
        self.setup = []

    def mount(self, letter, folder):
        self.mounts.append("mount %s %s" % (letter, folder))

    def imgmount(self, letter, image):
        self.mounts.append("imgmount %s %s -t floppy" % (letter, image))

    def add(self, job):
        self.jobs.append(job)
        return len(self.jobs) - 1

    def run(self):
        lines = ["mount c " + self.c] + self.mounts
        for n, job in enumerate(self.jobs):
            with open(os.path.join(self.c, "J", "R%03d.JOB" % n), "wb") as f:
                f.write(job.encode())
            lines.extend(job.before)
            if job.cwd:
                lines.append(job.cwd[:2])
                lines.append("cd " + (job.cwd[2:] or "\\"))
            else:
                lines.append("c:")
            lines.append("C:\\LAUNCH.COM C:\\J\\R%03d" % n)
            lines.extend(job.after)
        lines.append("exit")
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=max\n"
                    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n")
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TZ="UTC")
        subprocess.run([self.dosbox, "-conf", conf, "-noconsole", "-exit"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=self.timeout,
                       check=False, cwd=self.root)
        results = []
        for n, job in enumerate(self.jobs):
            base = os.path.join(self.c, "J", "R%03d" % n)
            try:
                with open(base + ".RC", "rb") as f:
                    rc_line = f.read().decode("ascii").strip()
            except FileNotFoundError:
                raise RuntimeError("run %d (%s) left no result" % (n, job.tail))
            results.append(Result(job, read(base + ".OUT"), read(base + ".ERR"), rc_line, read_bytes(base + ".LOG")))
        return results

    def clean(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def read(path):
    return read_bytes(path).decode("latin-1")
