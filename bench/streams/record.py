#!/usr/bin/env python3
"""Records what real full-screen programs send to an 80x24 terminal with
TERM=vt220, for bench_ansi: top refreshing its screen, and an editing
session in vim with 256 xterm colours. Run once, from this folder, with top
and vim installed; the recorded bytes are what the benchmark reads.

    python3 record.py page.cpp      # any source file for vim to edit
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 24, 80


def record(argv, keys, settle, cwd):
    """The program's output on a pseudo-terminal while the keys are typed,
    each followed by its pause; the program is then killed, so that what
    it sends on leaving is not part of the stream."""
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env.update(TERM="vt220", LANG="C", LC_ALL="C", HOME=cwd)
    size = struct.pack("HHHH", ROWS, COLUMNS, 0, 0)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, size)
    out = bytearray()

    def drain(seconds):
        end = time.time() + seconds
        while (left := end - time.time()) > 0:
            if not select.select([fd], [], [], left)[0]:
                return
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out.extend(data)

    drain(settle)
    for key, pause in keys:
        os.write(fd, key)
        drain(pause)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return bytes(out)


def vim_keys():
    keys = []

    def k(s, pause=0.04):
        keys.append((s.encode() if isinstance(s, str) else s, pause))

    def typed(s):
        for ch in s:
            k(ch, 0.02)

    esc = b"\x1b"
    for _ in range(30):
        k("j", 0.03)
    for _ in range(4):
        k(b"\x04", 0.08)  # Ctrl-D: half a page down
    for _ in range(2):
        k(b"\x15", 0.08)  # Ctrl-U
    k("o", 0.05)
    typed("    // a line typed in, long enough to wrap past the right margin of the screen here")
    k(esc, 0.15)
    k("O", 0.05)
    typed("    int answer = 42;")
    k(esc, 0.15)
    for _ in range(3):
        k("dd", 0.06)
    k("u", 0.08)
    k("u", 0.08)
    for _ in range(8):
        k("x", 0.03)
    k("w", 0.03)
    k("w", 0.03)
    k("cw", 0.05)
    typed("changed")
    k(esc, 0.15)
    k("/areas\r", 0.1)
    for _ in range(5):
        k("n", 0.08)
    k(b"\x06", 0.1)  # Ctrl-F, Ctrl-F, Ctrl-B
    k(b"\x06", 0.1)
    k(b"\x02", 0.1)
    k("gg", 0.1)
    k("5G", 0.05)
    k("yy", 0.03)
    for _ in range(4):
        k("p", 0.04)
    k("V", 0.03)
    k("jjj", 0.05)
    k(">", 0.08)
    k(".", 0.08)
    k(":12,20s/p->/page->/g\r", 0.2)
    k("G", 0.15)
    k("zt", 0.08)
    k("50%", 0.1)
    k("A", 0.05)
    typed(" // end of line")
    k(esc, 0.15)
    k("i", 0.05)
    typed("abc")
    k(b"\x08\x08", 0.05)
    k(esc, 0.15)
    for _ in range(10):
        k(b"\x05", 0.04)  # Ctrl-E: one line down
    for _ in range(10):
        k(b"\x19", 0.04)  # Ctrl-Y
    k("J", 0.05)
    k("J", 0.05)
    k("3dd", 0.08)
    k("P", 0.08)
    k(":set nu\r", 0.15)
    for _ in range(12):
        k("j", 0.03)
    k(":set nonu\r", 0.15)
    k("gg", 0.1)
    return keys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(sys.argv[1], os.path.join(work, "page.cpp"))
        top = record(["top", "-d", "0.2"], [(b"", 15.0)], 0.5, work)
        with open(os.path.join(here, "top_vt220.bin"), "wb") as f:
            f.write(top)
        once = vim_keys()
        vim = record(["vim", "-u", "NONE", "-i", "NONE", "-N", "-n",
                      "--cmd", "set t_Co=256 t_AF=\x1b[38;5;%dm t_AB=\x1b[48;5;%dm",
                      "--cmd", "filetype on", "--cmd", "syntax on", "page.cpp"],
                     once * 3, 0.8, work)
        with open(os.path.join(here, "vim_vt220.bin"), "wb") as f:
            f.write(vim)
    print(f"top: {len(top)} bytes, vim: {len(vim)} bytes")


if __name__ == "__main__":
    main()
