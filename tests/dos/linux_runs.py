"""Runs the Linux build on the same drives as the DOS runs, for comparison:
plainly (standard output and error apart), or on a terminal of 25 rows whose
keys are typed when the program waits for them."""

import os
import pty
import select
import subprocess
import time
import tty


def command_line(tail):
    """The arguments that give the Linux build the same command text: blanks
    separate them, and a quoted name stays one argument."""
    args = []
    current = ""
    quoted = False
    for ch in tail:
        if ch == '"':
            quoted = not quoted
        if ch == " " and not quoted:
            if current:
                args.append(current)
            current = ""
            continue
        current += ch
    if current:
        args.append(current)
    return args


def linux_env(drives, extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("REDAT_")}
    env.update(TZ="UTC", LC_ALL="C")
    env.pop("LANG", None)
    for letter, where in drives.items():
        env["REDAT_DRIVE_" + letter.upper()] = where
    env.update(extra or {})
    return env


class LinuxResult:
    def __init__(self, stdout, stderr, exit_code):
        self.stdout = stdout
        self.stderr = stderr
        self.exit_code = exit_code


def run(redat, tail, drives, extra_env=None, cwd="/"):
    p = subprocess.run([redat] + command_line(tail), env=linux_env(drives, extra_env), cwd=cwd,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return LinuxResult(p.stdout.decode("latin-1"), p.stderr.decode("latin-1"), p.returncode)


def run_on_terminal(redat, tail, drives, keys, prompts, extra_env=None, timeout=60):
    """Runs on a pty of 25 rows and 80 columns.  Each key is typed once the
    output ends with one of the prompts (so that the keyboard flush before a
    prompt cannot take it).  Returns the terminal's bytes and the exit code."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            tty.setraw(0)
            import fcntl
            import struct
            import termios
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execve(redat, [redat] + command_line(tail), linux_env(drives, extra_env))
        finally:
            os._exit(127)
    output = b""
    keys = list(keys)
    deadline = time.time() + timeout
    typed_at = -1
    typed_when = 0.0
    output_when = time.time()
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.02)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
            output_when = time.time()
            continue
        # The program empties the keyboard after it shows a prompt: a key is
        # typed once the prompt has stood still for a moment, so that the
        # program waits for it.  A key the program ignores changes nothing
        # on the screen: the next one is typed once the screen has stayed as
        # it is for a while.
        settled = time.time() - output_when > 0.15
        quiet = len(output) == typed_at and time.time() - typed_when > 0.5
        text = output.decode("latin-1")
        if keys and settled and (len(output) != typed_at or quiet) and any(text.endswith(p) for p in prompts):
            os.write(master, keys.pop(0).encode("latin-1"))
            typed_at = len(output)
            typed_when = time.time()
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return output.decode("latin-1"), os.waitstatus_to_exitcode(status), keys
