#!/usr/bin/env python3
"""Records what real full-screen programs send to an 80x24 terminal, for
bench_ansi: with TERM=vt220 top refreshing its screen, an editing session
in vim with 256 xterm colours, dialog's progress gauge and a small curses
program that changes a few cells of a table at a time; htop with
TERM=xterm. Run from this folder with the programs installed (top, vim,
dialog, htop; python3's curses); the recorded bytes are what the benchmark
reads. Names after the source file record only those streams.

    python3 record.py page.cpp [top vim gauge cells htop]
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


def record(argv, keys, settle, cwd, term="vt220", piped=False):
    """The program's output on a pseudo-terminal while the keys are typed,
    each followed by its pause; the program is then killed, so that what
    it sends on leaving is not part of the stream. With piped the keys go
    to the program's standard input, a pipe, instead of the terminal."""
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env.update(TERM=term, LANG="C", LC_ALL="C", HOME=cwd)
    size = struct.pack("HHHH", ROWS, COLUMNS, 0, 0)
    if piped:
        stdin, feed = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        if piped:
            os.dup2(stdin, 0)
            os.close(feed)
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, size)
    if piped:
        os.close(stdin)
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
        os.write(feed if piped else fd, key)
        drain(pause)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    if piped:
        os.close(feed)
    os.close(fd)
    return bytes(out)


def gauge_input():
    """What a script feeds dialog --gauge: percentages, now and then a new
    text between XXX lines, three times from 0 to 100."""
    lines = []
    for run in range(3):
        for percent in range(0, 101):
            if percent % 25 == 0:
                lines.append((f"XXX\n{percent}\nCopying part {run + 1} of 3: "
                              f"file {percent // 25 + 1} of 5\nXXX\n", 0.06))
            else:
                lines.append((f"{percent}\n", 0.04))
    return [(text.encode(), pause) for text, pause in lines]


# A table of readings of which one to three change at a time, each by a few
# digits, with a clock ticking in the corner: what curses sends for it is a
# cursor position, perhaps a rendition, and the few characters that changed.
CELLS = r"""
import curses, random, time

def main(w):
    curses.curs_set(0)
    random.seed(58)
    rows, columns = 18, 6
    values = [[random.randrange(20000, 30000) for _ in range(columns)] for _ in range(rows)]
    w.addstr(0, 0, " readings".ljust(79), curses.A_REVERSE)
    w.addstr(1, 0, "       " + "".join(f"   input {c + 1}" for c in range(columns)), curses.A_BOLD)
    for r in range(rows):
        w.addstr(3 + r, 0, f"  ch{r + 1:02d}", curses.A_BOLD)
        for c in range(columns):
            w.addstr(3 + r, 8 + 12 * c, f"{values[r][c]:9d}")
    w.refresh()
    for tick in range(1500):
        for _ in range(random.randint(1, 3)):
            r, c = random.randrange(rows), random.randrange(columns)
            values[r][c] += random.randrange(-40, 41)
            high = values[r][c] > 29000
            w.addstr(3 + r, 8 + 12 * c, f"{values[r][c]:9d}",
                     curses.A_BOLD if high else curses.A_NORMAL)
        w.addstr(23, 66, f"tick {tick:6d}")
        w.refresh()
        time.sleep(0.01)
    time.sleep(60)

curses.wrapper(main)
"""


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
    names = ("top", "vim", "gauge", "cells", "htop")
    if len(sys.argv) < 2 or any(n not in names for n in sys.argv[2:]):
        sys.exit(__doc__)
    wanted = sys.argv[2:] or names
    here = os.path.dirname(os.path.abspath(__file__))

    def save(name, data):
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")

    with tempfile.TemporaryDirectory() as work:
        shutil.copy(sys.argv[1], os.path.join(work, "page.cpp"))
        if "top" in wanted:
            save("top_vt220.bin", record(["top", "-d", "0.2"], [(b"", 15.0)], 0.5, work))
        if "vim" in wanted:
            once = vim_keys()
            save("vim_vt220.bin",
                 record(["vim", "-u", "NONE", "-i", "NONE", "-N", "-n",
                         "--cmd", "set t_Co=256 t_AF=\x1b[38;5;%dm t_AB=\x1b[48;5;%dm",
                         "--cmd", "filetype on", "--cmd", "syntax on", "page.cpp"],
                        once * 3, 0.8, work))
        if "gauge" in wanted:
            save("gauge_vt220.bin",
                 record(["dialog", "--title", "Update", "--gauge", "Preparing", "10", "70", "0"],
                        gauge_input(), 0.5, work, piped=True))
        if "cells" in wanted:
            with open(os.path.join(work, "cells.py"), "w") as f:
                f.write(CELLS)
            save("cells_vt220.bin",
                 record([sys.executable, "cells.py"], [(b"", 25.0)], 0.5, work))
        if "htop" in wanted:
            save("htop_xterm.bin", record(["htop", "-d", "2"], [(b"", 15.0)], 0.5, work, "xterm"))


if __name__ == "__main__":
    main()
