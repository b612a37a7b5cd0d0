#!/usr/bin/env python3
"""Whole-program tests: the real program under an X server of its own.

Each case runs in a fresh temporary working folder (QilData.bin, the key
map, the flash files), with its own settings and lock folders, an Xvfb
started for it, and the console on a pseudo-terminal mapped as COM1
(serial.1 is the console by default). Every wait is bounded; the program
and the server are ended whatever happens.

Usage: system_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
(the sample slide files are taken from the key map's folder; the font
demonstration's case runs the helper that ORVALIS_FONTDEMO_ROWS names)
"""
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

PROGRAM, QILDATA, KEYMAP, CASE = [os.path.abspath(a) for a in sys.argv[1:4]] + [sys.argv[4]]
WAIT = 30  # seconds, the bound of every wait
SLIDE_FILES = ("ShowDemoA.txt", "ShowDemoB.txt")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Xserver:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            # No reset when the last client goes: a program started right
            # after another one ended could not connect meanwhile.
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0, deadline - time.monotonic()))
            check(ready, "the X server did not start")
            chunk = os.read(r, 16)
            check(chunk, "the X server ended at start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Console:
    """The terminal end of the console's pseudo-terminal."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        self.slave = slave  # kept open, so that the line stays up
        self.seen = b""

    def send(self, text):
        os.write(self.master, text.encode())

    def expect(self, text, timeout=WAIT):
        want = text.encode()
        deadline = time.monotonic() + timeout
        while want not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("console: %r not seen; got %r" % (text, self.seen[-2000:]))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.master, 4096)
                except OSError:
                    pass
        return self.seen

    def command(self, line, answer):
        self.seen = b""
        self.send(line + "\r")
        return self.expect(answer)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Run:
    def __init__(self, qildata=True):
        self.dir = tempfile.mkdtemp(prefix="orvalis-system-")
        for sub in ("config", "runtime"):
            os.mkdir(os.path.join(self.dir, sub), 0o700)
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        if qildata:
            shutil.copy(QILDATA, os.path.join(self.work, "QilData.bin"))
        shutil.copy(KEYMAP, os.path.join(self.work, "OpenOVMap.txt"))
        for name in SLIDE_FILES:
            shutil.copy(os.path.join(os.path.dirname(KEYMAP), name), self.work)
        self.x = Xserver()
        self.console = Console()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.x.display,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "ORVALIS_COM1": self.console.slave_name,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs = []

    def start(self, *args, preexec_fn=None):
        proc = subprocess.Popen([PROGRAM, *args], cwd=self.work, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                preexec_fn=preexec_fn)
        self.procs.append(proc)
        return proc

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=WAIT)

    def window(self):
        """The id of the program's window, once it is mapped."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = self.tool("xdotool", "search", "--onlyvisible", "--name", "^Orvalis$")
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.2)
        ended = [p for p in self.procs if p.poll() is not None]
        raise Failure("the window did not appear; %d of %d runs ended: %s" % (
            len(ended), len(self.procs), "; ".join(
                "%d %r" % (p.returncode, p.stdout.read()[-500:] if not p.stdout.closed else "")
                for p in ended)))

    def ready(self):
        """The program is up: its window shows and its console answers."""
        window = self.window()
        self.console.command("PMGR Kon", "keyboard debug output is on")
        return window

    def focus(self, window):
        # No window manager runs: the input focus is set directly, and keys
        # go through the XTest extension like a real keyboard's.
        self.tool("xdotool", "windowfocus", "--sync", window)

    def stop(self, proc):
        proc.send_signal(signal.SIGTERM)
        try:
            out, _ = proc.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            raise Failure("the program did not end on SIGTERM")
        return proc.returncode, out.decode(errors="replace")

    def cleanup(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.console.close()
        self.x.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def grab(run, window):
    """The window's size and its pixels, 3 bytes (r, g, b) each."""
    geometry = run.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    width, height = int(size["WIDTH"]), int(size["HEIGHT"])
    made = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=run.env,
                          capture_output=True, timeout=WAIT)
    check(made.returncode == 0 and len(made.stdout) == width * height * 3,
          "no screenshot: %s" % made.stderr[-500:])
    return width, height, made.stdout


def screenshot(run, window):
    """The window's pixels as rows of (r, g, b), every eighth column."""
    width, height, data = grab(run, window)
    rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(0, width, 8)]
            for y in range(height)]
    return rows


def ink(run, window):
    """The window's dark pixels: its width, and per row a number whose bits,
    most significant first, are its pixels (1 for ink)."""
    width, height, data = grab(run, window)
    # The text is black on white: the green channel tells them apart.
    bits = data[1::3].translate(bytes(b"1"[0] if v < 128 else b"0"[0] for v in range(256)))
    return width, [int(bits[y * width:(y + 1) * width], 2) for y in range(height)]


def screen_dump(run, screen):
    """"PMGR s<id>": the screen's fields, and its windows (the hidden ones,
    then the visible ones from the front) with their fields and rows (lists
    of code points)."""
    run.console.command("PMGR s" + screen, "Done.")
    text = run.console.seen.decode(errors="replace")
    dump = {"fields": {}, "windows": []}
    fields, row = dump["fields"], None
    for line in text.split("\n"):
        line = re.sub(r"\x1b\[K|\r", "", line)
        line = line[2:] if line.startswith(" >") else line
        stripped = line.lstrip()
        if stripped in ("Hidden window:", "Visible window:"):
            window = {"visible": stripped.startswith("Visible"), "fields": {}, "rows": {}}
            dump["windows"].append(window)
            fields, row = window["fields"], None
        elif re.fullmatch(r"row \d+:", stripped) and dump["windows"]:
            row = int(stripped[4:-1])
        elif stripped.startswith("text: ") and row is not None:
            cells, value = [], stripped[6:]
            if value != "(empty)":
                i = 0
                while i < len(value):
                    if value.startswith("\\u", i) and i + 6 <= len(value):
                        cells.append(int(value[i + 2:i + 6], 16))
                        i += 6
                    else:
                        cells.append(ord(value[i]))
                        i += 1
            dump["windows"][-1]["rows"][row] = cells
        elif ": " in stripped and row is None:
            key, value = stripped.split(": ", 1)
            fields.setdefault(key, value)
    return dump


def row_text(cells):
    return "".join(chr(c) for c in cells if c not in (0, 0xFEFF))


def configure(run, settings):
    """Writes settings into the flash files with a run of the program, so
    that the next run starts with them. The console answers a line some
    time after it came, so the lines go a few at a time, each group's last
    answer awaited before the next."""
    proc = run.start()
    run.ready()
    group = 16
    for at in range(0, len(settings), group):
        puts = settings[at:at + group]
        run.console.seen = b""
        run.console.send("".join("cfg put %s %s\r" % (key, value) for key, value in puts))
        for key, _ in puts:
            run.console.expect('Put "%s"' % key)
    run.console.command("cfg commitCache", "Cache committed successfully.")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def bring_to_front(run, window, title):
    """Picks the application's view from the Display Menu by its letter,
    once the menu lists it. Keys are routed in order: the next key goes to
    the application."""
    def letter():
        for w in screen_dump(run, "PMGR")["windows"]:
            for cells in w["rows"].values():
                text = row_text(cells).strip()
                if title in text and text[1:2] == " ":
                    return text[0]
        return None
    key = wait_for("%s is not on the Display Menu" % title, letter)
    run.focus(window)
    run.tool("xdotool", "key", key.lower())


def wait_for(what, probe, timeout=WAIT):
    """Polls probe until it gives something true; that is returned."""
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        check(time.monotonic() < deadline, what)
        time.sleep(0.2)


def listen_on_a_free_port(backlog, what):
    """A listening socket on 127.0.0.1 and its port, below 10000 (the
    host-port setting ends at 9999); accepts time out after 0.2 s."""
    for port in range(2000 + os.getpid() % 7000, 10000):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", port))
            s.listen(backlog)
        except OSError:
            s.close()
            continue
        s.settimeout(0.2)
        return s, port
    raise Failure("no free port for " + what)


def settings_file(run):
    return os.path.join(run.dir, "config", "Quillmar", "WinOrvalis.ini")


# --- The cases --------------------------------------------------------------

def case_start_and_second_instance(run):
    first = run.start()
    run.ready()
    second = run.start()
    try:
        code = second.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the second copy did not end")
    check(code == 183, "the second copy ended with %d, not 183" % code)
    check(first.poll() is None, "the first copy ended too")
    code, out = run.stop(first)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    check("cfgF_InitBlock" not in out, "the flash store's trace on the output: " + out[-2000:])
    for name in ("OpenOVa_100.par", "OpenOVb_100.par"):
        check(os.path.exists(os.path.join(run.work, name)), name + " was not written")
    with open(settings_file(run)) as f:
        text = f.read()
    check("[Window Position]" in text and "width=" in text and "maximized=" in text,
          "the window position was not kept: " + text)


def case_missing_data_file(run):
    proc = run.start()
    deadline = time.monotonic() + WAIT
    box = None
    while box is None and time.monotonic() < deadline:
        found = run.tool("xdotool", "search", "--onlyvisible", "--name", "^Error$")
        if found.returncode == 0 and found.stdout.split():
            box = found.stdout.split()[0]
        else:
            time.sleep(0.2)
    check(box is not None, "no message box")
    # The box is dismissed with its OK button (Return), as a user would.
    run.focus(box)
    run.tool("xdotool", "key", "Return")
    try:
        out, _ = proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the message")
    check(proc.returncode == 15, "exit code %d, not 15" % proc.returncode)
    check("Could not find QilData.bin!" in out.decode(errors="replace"), "no message: %r" % out)


def case_no_flash_files(run):
    # A start that cannot make its flash files says why, on standard error
    # and on the console, and ends with a failure instead of hanging. A
    # file-size limit below one block stops the writes for any user, root
    # included (a full disk to the program); a folder without write
    # permission stops them for any other user.
    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failed write, not a signal
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    ways = [("a full disk", small_files, "File too large")]
    if os.geteuid() != 0:
        ways.append(("a read-only folder", None, "Permission denied"))
    flash = ("OpenOVa_100.par", "OpenOVb_100.par")
    for what, limit, reason in ways:
        if limit is None:
            os.chmod(run.work, 0o555)
        run.console.seen = b""
        proc = run.start(preexec_fn=limit)
        try:
            out, _ = proc.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program did not end" % what)
        finally:
            os.chmod(run.work, 0o755)
        out = out.decode(errors="replace")
        line = ('the configuration cannot be opened: the flash file "OpenOVa_100.par" cannot '
                'be made (%s); the program ends' % reason)
        check(proc.returncode not in (0, None), "%s: ended with %d" % (what, proc.returncode))
        check(line in out, "%s: not said on standard error: %r" % (what, out[-2000:]))
        run.console.expect(line)
        check(not any(os.path.exists(os.path.join(run.work, n)) for n in flash),
              "%s: a flash file was left: %s" % (what, os.listdir(run.work)))
        check(not [n for n in os.listdir(run.work) if n.startswith(flash)],
              "%s: a temporary file was left: %s" % (what, os.listdir(run.work)))


def case_keys_and_click(run):
    proc = run.start()
    window = run.ready()
    run.focus(window)
    run.console.seen = b""
    run.tool("xdotool", "type", "--delay", "50", "ab")
    run.console.expect(":0x61 (a)")
    run.console.expect(":0x62 (b)")
    run.tool("xdotool", "key", "Left")
    run.console.expect(":0xe073 (.)")
    run.console.command("PMGR Ton", "touch screen debug output is on")
    run.console.seen = b""
    # Into the display, below the menu bar: the touch is in display pixels,
    # which start at the window's left edge and below the menu.
    run.tool("xdotool", "mousemove", "--window", window, "100", "200", "click", "1")
    seen = run.console.expect(")").decode(errors="replace")
    check("Touch Screen Input to " in seen and "(X=100,Y=" in seen, "touch: %r" % seen)
    y = int(seen.split("(X=100,Y=")[1].split(")")[0])
    check(150 < y < 200, "touch at Y=%d, not below a menu bar" % y)
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def case_console_and_status_region(run):
    proc = run.start()
    window = run.ready()
    run.console.command("PMGR sINDC", "Done.")
    check(b"id: INDC" in run.console.seen, "PMGR sINDC: %r" % run.console.seen)
    # The status region's indicators that start on.
    check(b"Orvalis" in run.console.seen and b"Enter" in run.console.seen,
          "PMGR sINDC shows no indicators: %r" % run.console.seen)
    run.console.command("cfg help", "Displays the value for the specified key.")
    # The window's picture: the display surface reaches it, with the status
    # region as a pane of its own at the bottom, set off by a separator line
    # across the whole width.
    rows = screenshot(run, window)
    dark = [y for y, row in enumerate(rows) if all(sum(px) < 3 * 64 for px in row)]
    height = len(rows)
    check(any(y > height * 3 // 4 for y in dark), "no separator above a status pane: dark rows %s" % dark)
    below = rows[max(dark) + 1:] if dark else []
    check(below and any(sum(px) > 3 * 192 for row in below for px in row),
          "nothing is shown below the separator")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def case_noexit(run):
    # Mode, Exit from the keyboard (the menu's mnemonics): greyed with
    # "-noexit" in any case of letters, so the program stays; without it
    # the program ends.
    for args, ends in ((["-NoExit"], False), ([], True)):
        proc = run.start(*args)
        window = run.ready()
        run.focus(window)
        run.tool("xdotool", "key", "alt+m")
        time.sleep(0.5)
        run.tool("xdotool", "key", "x")
        try:
            out, _ = proc.communicate(timeout=5 if not ends else WAIT)
        except subprocess.TimeoutExpired:
            out = None
        if ends:
            check(out is not None, "Exit did not end the program")
            check(proc.returncode == 0, "Exit ended the program with %d" % proc.returncode)
        else:
            check(out is None, "a greyed Exit ended the program")
            run.tool("xdotool", "key", "Escape")
            code, _ = run.stop(proc)
            check(code == 0, "the program ended with %d" % code)


def case_about_key(run):
    # Alt+F1 opens About once, with the menu and without it ("-nomenu"). The
    # "Alt" light follows the key, also when the box took its release.
    def status_row():
        return " ".join(row_list(run, "INDC"))
    for args in (["-nomenu"], []):
        proc = run.start(*args)
        window = run.ready()
        run.focus(window)
        run.tool("xdotool", "keydown", "alt")
        wait_for("Alt held is not lit", lambda: "Alt" in status_row())
        run.tool("xdotool", "key", "F1")

        def about():
            found = run.tool("xdotool", "search", "--onlyvisible", "--name", "^About$")
            return found.stdout.split() if found.returncode == 0 else None
        boxes = wait_for("Alt+F1 opened no About with %s" % (args or "the menu"), about)
        time.sleep(0.5)  # a second box would be mapped by now
        boxes = about() or boxes
        check(len(boxes) == 1, "Alt+F1 opened %d About boxes" % len(boxes))
        run.tool("xdotool", "keyup", "alt")  # the box takes it
        run.focus(boxes[0])
        run.tool("xdotool", "key", "Return")
        wait_for("About did not close", lambda: not about())
        wait_for("Alt stays lit after About: %s" % status_row(),
                 lambda: "Alt" not in status_row(), timeout=10)
        code, _ = run.stop(proc)
        check(code == 0, "the program ended with %d" % code)


def menu_geometry(run, window):
    """Where the Display Menu's list window is in the window: the x of its
    left border, the y of the middle of its top border and the height of a
    row, from the border line (which runs from the middle of the top
    border's row to the middle of the bottom border's, 13 rows lower)."""
    def measure():
        width, rows = ink(run, window)
        best = (0, 0, 0)  # run length, x, first y
        for x in range(width // 2):
            bit = 1 << (width - 1 - x)
            length = first = 0
            for y, row in enumerate(rows[:len(rows) * 3 // 4]):
                if row & bit:
                    length += 1
                    if length > best[0]:
                        best = (length, x, y - length + 1)
                else:
                    length = 0
        return best if best[0] > 13 * 6 else None
    length, x, y = wait_for("no Display Menu border in the window", measure)
    return x, y, round(length / 13)


def case_menu_taps(run):
    # A tap on the Display Menu shown in view mode selects nothing; the
    # taps after it each select the row they hit.
    proc = run.start()
    window = run.ready()
    run.focus(window)
    x, top, height = menu_geometry(run, window)

    def key(name, code, screen):
        """A key, and the screen of the view shown when it was routed."""
        run.console.seen = b""
        run.tool("xdotool", "key", name)
        seen = run.console.expect(":0x%x " % code).decode(errors="replace")
        found = re.findall(r"KeyBoard Input to (\w{4}):0x%x " % code, seen)
        check(found == [screen], "%s went to %s, not %s" % (name, found, screen))

    def tap(row):
        # The middle of the list's row, some cells in from its border.
        run.tool("xdotool", "mousemove", "--window", window, str(x + 5 * height // 2),
                 str(top + row * height), "click", "1")

    key("a", 0x61, "PMGR")
    key("F9", 0xE009, "PMan")
    key("shift+ctrl+v", 0xE042, "PMan")
    key("ctrl+Return", 0xE041, "PMan")
    tap(1)
    key("F9", 0xE009, "PMGR")  # a view key, after the tap
    check(screen_dump(run, "PMGR")["fields"].get("pending input") == "no",
          "the tap in view mode waits on the Display Menu")
    key("shift+ctrl+v", 0xE042, "PMGR")
    tap(3)  # no view is listed there
    key("F9", 0xE009, "PMGR")
    tap(1)
    key("F9", 0xE009, "PMan")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def case_position_and_size(run):
    # A saved position is where the window comes back; a new size is
    # drawn at once (the status pane moves to the new bottom) and kept.
    folder = os.path.join(run.dir, "config", "Quillmar")
    os.makedirs(folder)
    with open(settings_file(run), "w") as f:
        f.write("[Window Position]\nleft=dword:00000014\ntop=dword:0000001e\n"
                "width=dword:00000280\nheight=dword:0000012c\nmaximized=dword:00000000\n")
    proc = run.start()
    window = run.ready()
    geometry = run.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
    check("WIDTH=640" in geometry and "HEIGHT=300" in geometry and "X=20" in geometry
          and "Y=30" in geometry, "not the saved position: " + geometry)
    run.tool("xdotool", "windowsize", "--sync", window, "500", "420")
    deadline = time.monotonic() + WAIT
    while True:
        rows = screenshot(run, window)
        dark = [y for y, row in enumerate(rows) if all(sum(px) < 3 * 64 for px in row)]
        if len(rows) == 420 and any(y > 300 for y in dark):
            break
        check(time.monotonic() < deadline, "the display did not follow the new size: %s" % dark)
        time.sleep(0.5)
    code, _ = run.stop(proc)
    check(code == 0, "the program ended with %d" % code)
    with open(settings_file(run)) as f:
        text = f.read()
    check("width=dword:000001f4" in text and "height=dword:000001a4" in text,
          "the new size was not kept: " + text)


END = b"\xff\xef"  # the end of a TCP-direct frame


class KovaHost:
    """The tests' own KOVA host on loopback: TCP direct, one frame a message."""

    def __init__(self):
        # The configured host port is at most 9999.
        self.listener = None
        for attempt in range(400):
            port = 5000 + (os.getpid() * 7 + attempt * 13) % 4999
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                sock.bind(("127.0.0.1", port))
                sock.listen(4)
            except OSError:
                sock.close()
                continue
            self.listener, self.port = sock, port
            break
        check(self.listener is not None, "no free host port")
        self.conn = None
        self.seen = b""

    def accept(self):
        """The terminal's next connection, which begins with its 1I."""
        if self.conn:
            self.conn.close()
        ready, _, _ = select.select([self.listener], [], [], WAIT)
        check(ready, "the terminal did not connect")
        self.conn, _ = self.listener.accept()
        self.seen = b""
        check(self.frame() == b"1I" + END, "the terminal did not begin with 1I")

    def send(self, payload):
        self.conn.sendall(payload + END)

    def _read(self, timeout):
        ready, _, _ = select.select([self.conn], [], [], max(0, timeout))
        if not ready:
            return False
        chunk = self.conn.recv(4096)
        if not chunk:
            raise EOFError
        self.seen += chunk
        return True

    def frame(self, timeout=WAIT):
        """The terminal's next frame, its end mark included."""
        deadline = time.monotonic() + timeout
        while END not in self.seen:
            try:
                got = self._read(deadline - time.monotonic())
            except EOFError:
                raise Failure("the link closed; got %r" % self.seen)
            check(got, "no frame from the terminal; got %r" % self.seen)
        at = self.seen.index(END) + len(END)
        out, self.seen = self.seen[:at], self.seen[at:]
        return out

    def quiet(self, seconds):
        """True when the terminal sends nothing for that long."""
        deadline = time.monotonic() + seconds
        while not self.seen and time.monotonic() < deadline:
            try:
                self._read(deadline - time.monotonic())
            except EOFError:
                return False
        return not self.seen

    def closed(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                self._read(deadline - time.monotonic())
            except (EOFError, ConnectionResetError):
                return True
        return False

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


def unescape(text):
    """A dumped row as the screen shows it: escapes decoded, empty cells blank."""
    out = re.sub(r"\\u([0-9A-Fa-f]{4})|\\(.)",
                 lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2), text)
    return out.replace("\0", " ")


def screen_text(run, screen_id):
    """A screen's dump by "PMGR s": its lines, without the console's prompt."""
    seen = run.console.command("PMGR s" + screen_id, "Done.").decode(errors="replace")
    # the console redraws its prompt in front of every line
    return "\n".join(line.split("\x1b[K")[-1] for line in seen.splitlines())


def dump_shows(run, screen_id, text):
    """Waits until a screen's dump holds a line."""
    deadline = time.monotonic() + WAIT
    while text not in [line.strip() for line in screen_text(run, screen_id).splitlines()]:
        check(time.monotonic() < deadline, "PMGR s%s never shows %r" % (screen_id, text))
        time.sleep(0.3)


def screen_rows(run, screen_id):
    """The rows of a screen's visible window as "PMGR s" dumps them."""
    seen = screen_text(run, screen_id)
    rows = {}
    visible = seen.split("Visible window:", 1)
    check(len(visible) == 2, "PMGR s%s shows no window: %r" % (screen_id, seen[-2000:]))
    row = None
    for line in visible[1].splitlines():
        line = line.lstrip()
        if line.startswith("row ") and line.endswith(":"):
            row = int(line[4:-1])
        elif line.startswith("text: ") and row is not None:
            rows[row] = unescape(line[len("text: "):])
            row = None
    return rows


def shows(run, row, column, text):
    """Waits until the KOVA screen shows text at a 1-based row and column."""
    deadline = time.monotonic() + WAIT
    while True:
        line = screen_rows(run, "kova").get(row - 1, "")
        if line[column - 1:column - 1 + len(text)] == text:
            return
        check(time.monotonic() < deadline,
              "row %d does not show %r at column %d: %r" % (row, text, column, line))
        time.sleep(0.3)


def case_kova_application(run):
    # A KOVA application over TCP direct to the tests' host, configured on
    # the console and found by the program at its next start.
    host = KovaHost()
    try:
        proc = run.start()
        run.ready()
        for key, value in (("app.1.type", "2"), ("app.1.pid", "116"), ("app.1.name", "Orders"),
                           ("app.116.host.addr", "127.0.0.1"),
                           ("app.116.host.port", str(host.port)), ("app.116.host.type", "1")):
            run.console.command("cfg put %s %s" % (key, value), "::: Put")
        run.console.command("cfg commitCache", "Cache committed successfully")
        code, _ = run.stop(proc)
        check(code == 0, "the first run ended with %d" % code)

        proc = run.start()
        window = run.ready()
        host.accept()
        shows(run, 4, 3, "Waiting for Host")
        # locked: the status line shows, in the margin row
        dump_shows(run, "kova", "margin: on")
        host.send(b"1Hf0555HELLO")
        check(host.frame() == b"1H" + END, "the message was not acknowledged")
        shows(run, 6, 6, "HELLO")
        run.console.command("kova p 0", 'f0 r5.c5 s01.f00.e80 5"HELLO"')

        host.send(b"1H!")
        check(host.frame() == b"1H" + END, "'!' was not acknowledged")
        status = host.frame()
        check(status == b"1R!6qo_Xl@0" + END, "status packet %r" % status)

        host.send(b"1Hi05:30:o0")
        check(host.frame() == b"1H" + END, "the field was not acknowledged")
        shows(run, 6, 11, "..........")
        dump_shows(run, "kova", "margin: off")
        run.focus(window)
        run.tool("xdotool", "type", "--delay", "50", "AB")
        shows(run, 6, 11, "AB")
        run.tool("xdotool", "key", "Return")
        packet = host.frame()
        check(packet == b"1RF00=02AB" + END, "the Enter packet %r" % packet)

        # Locked now: Ctrl+F10 is function key 30 and still goes; F1 does not.
        run.tool("xdotool", "key", "ctrl+F10")
        packet = host.frame()
        check(packet == b"1RFN/" + END, "Ctrl+F10 sent %r" % packet)
        run.tool("xdotool", "key", "F1")
        check(host.quiet(1.5), "F1 sent %r while locked" % host.seen)

        # A code the interpreter does not know resets the session, which
        # connects again once the operator has seen the message.
        host.send(b"1HH")
        shows(run, 25, 1, "RESET: kova-cmd: H")
        check(host.closed(), "the link stayed open during the reset")
        run.tool("xdotool", "key", "Return")
        host.accept()
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.close()
def case_kova_scan(run):
    # A scanner on COM2 (serial.2.mode 4, a pseudo-terminal as its port) and
    # a KOVA application: the scan goes through the presentation manager
    # into the session's field, and its CR sends it (Enter is function key
    # 0). The session shows its lock on its own status line, not on the
    # status row that every application shares.
    host = KovaHost()
    scanner = Console()
    run.env["ORVALIS_COM2"] = scanner.slave_name
    try:
        configure(run, (("app.1.type", "2"), ("app.1.pid", "116"), ("app.1.name", "Orders"),
                        ("app.116.host.addr", "127.0.0.1"), ("app.116.host.port", str(host.port)),
                        ("app.116.host.type", "1"), ("serial.2.mode", "4")))
        proc = run.start()
        run.ready()
        host.accept()
        shows(run, 4, 3, "Waiting for Host")
        dump_shows(run, "kova", "margin: on")  # locked until the host unlocks
        run.console.command("PMGR sINDC", "Done.")
        check(b"LOCK" not in run.console.seen and b"NEXT" not in run.console.seen,
              "the status row shows the session's lock: %r" % run.console.seen)

        host.send(b"1Hi05:30:o0")
        check(host.frame() == b"1H" + END, "the field was not acknowledged")
        dump_shows(run, "kova", "margin: off")
        os.write(scanner.master, b"12345\r")
        packet = host.frame()
        check(packet == b"1RF00=0512345" + END, "the scan sent %r" % packet)
        shows(run, 6, 11, "12345")
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.close()
        scanner.close()


def case_font_demonstration(run):
    # Every font in turn ('1' is the next one): the sample rows on the
    # window hold, pixel for pixel, the resource file's glyphs of their
    # characters, as the helper draws them from the file.
    helper = os.environ["ORVALIS_FONTDEMO_ROWS"]

    def expected(number):
        made = subprocess.run([helper, QILDATA, str(number)], capture_output=True, text=True,
                              timeout=WAIT)
        check(made.returncode == 0, "fontdemo_rows %d: %s" % (number, made.stderr))
        lines = made.stdout.split("\n")
        _, _, w, h, column, script = lines[0].split(" ", 5)
        rows, at = [], 1
        while at < len(lines) and lines[at].startswith("row "):
            _, row, width, cells = lines[at].split(" ")
            bits = [int(line, 16) >> (-int(width) % 4) for line in lines[at + 1:at + 1 + int(h)]]
            rows.append((int(row), int(width), [int(c, 16) for c in cells.split(",")], bits))
            at += 1 + int(h)
        return int(w), int(h), int(column), script, rows

    def matches(width, shot, h, column, rows):
        # The display starts below the menu bar, at the window's left edge;
        # the view shows whole columns only.
        shown = width // column * column
        for top in range(0, 80):
            if all(shot[top + row * h + y] >> (width - shown) == (
                    bits << (shown - w) if w <= shown else bits >> (w - shown))
                   for row, w, _, lines in rows for y, bits in enumerate(lines)
                   if top + row * h + y < len(shot)):
                return True
        return False

    walk = subprocess.run([helper, QILDATA], capture_output=True, text=True, timeout=WAIT)
    numbers = walk.stdout.split()[1:]
    check(walk.returncode == 0 and len(numbers) > 3, "no fonts: %r" % walk.stdout)
    configure(run, [("app.1.type", 5), ("app.1.name", "Fonts")])
    proc = run.start()
    window = run.ready()
    bring_to_front(run, window, "Fonts")
    seen, previous, scripts = [], "0", set()  # the page starts on reference size 0
    for _ in range(len(numbers) + 1):
        run.tool("xdotool", "key", "1")

        def changed():
            dump = screen_dump(run, "Font")
            return dump if dump["fields"]["font requested"] != previous else None
        dump = wait_for("the font did not change from %s" % previous, changed)
        number = int(dump["fields"]["font requested"])
        if seen and number == seen[0]:
            break
        seen.append(number)
        previous = str(number)
        w, h, column, script, rows = expected(number)
        scripts.add(script)
        page = dump["windows"][0]["rows"]
        check(row_text(page[4]).startswith(
            "[1]  Current Font: %2d pixels wide by %2d pixels high (%s)" % (w, h, script)),
            "font %d: %r" % (number, row_text(page[4])))
        for row, _, cells, _ in rows:
            check(page[row] == cells, "font %d, row %d: %r" % (number, row, row_text(page[row])))
        wait_for("font %d (%d x %d): the window does not show the sample rows" % (number, w, h),
                 lambda: matches(*ink(run, window), h, column, rows), timeout=10)
    check(sorted(seen) == sorted(int(n) for n in numbers), "fonts shown: %s" % seen)
    check(len(scripts) == 6, "the fonts cover only %s" % scripts)
    code, _ = run.stop(proc)
    check(code == 0, "the program ended with %d" % code)


def slides_of(name):
    """The (title, lines) of the complete slides of a sample slide file."""
    slides, current = [], None
    with open(os.path.join(os.path.dirname(KEYMAP), name)) as f:
        for line in f.read().splitlines():
            if line.startswith(";"):
                continue
            if current is None and line.startswith("SCREEN_BEGIN "):
                current = (line[13:], [])
            elif current is not None and line == "SCREEN_END":
                slides.append(current)
                current = None
            elif current is not None:
                current[1].append(line)
    return slides


def case_screen_demonstration(run):
    # The built-in slides cascade at the start; Ctrl-A and Ctrl-B put the
    # sample files' slides in their place, shown by key and by the timer.
    configure(run, [("app.1.type", 6), ("app.1.name", "Slides")])
    proc = run.start()
    window = run.ready()
    bring_to_front(run, window, "Slides")

    def slides():
        return [w for w in screen_dump(run, "Show")["windows"] if w["fields"]["id"] != "0"]

    # Paused, so that the timer moves no more slides. The first ones may
    # have moved already.
    run.tool("xdotool", "key", "p")
    built_in = slides()
    check(len(built_in) == 18 and all(w["visible"] for w in built_in),
          "built-in slides: %s" % [(w["fields"]["title"], w["visible"]) for w in built_in])
    places = {int(w["fields"]["id"]): (int(w["fields"]["screen row of upper left corner"]),
                                       int(w["fields"]["screen column of upper left corner"]))
              for w in built_in}
    check(all(places[i] == (i - 1, i - 1) for i in range(3, 19)),
          "the built-in slides are not cascaded: %s" % places)

    def shows(name, wanted):
        # The file's slides, each with its title and lines, and nothing else.
        def probe():
            now = sorted(slides(), key=lambda w: int(w["fields"]["id"]))
            if [w["fields"]["title"] for w in now] != [title for title, _ in wanted]:
                return None
            for w, (title, lines) in zip(now, wanted):
                text = [row_text(w["rows"].get(r, [])).rstrip() for r in range(len(lines))]
                check(text == lines, "%s, %s: %r" % (name, title, text))
            return now
        return wait_for("%s: the slides did not come: %s" % (
            name, [w["fields"]["title"] for w in slides()]), probe)

    first = slides_of("ShowDemoA.txt")
    run.tool("xdotool", "key", "ctrl+a")
    shows("ShowDemoA.txt", first)
    for key in "123456"[:len(first)]:
        run.tool("xdotool", "key", key)

        def in_front():
            shown = [w for w in slides() if w["visible"]]
            return shown[0] if shown and shown[0]["fields"]["id"] == key else None
        front = wait_for("slide %s did not come to the front" % key, in_front)
        check(front["fields"]["title"] == first[int(key) - 1][0],
              "slide %s: %r" % (key, front["fields"]["title"]))

    # Faster, then the second file: the timer shows its slides one by one.
    run.tool("xdotool", "key", "--delay", "50", *["f"] * 9)
    second = slides_of("ShowDemoB.txt")
    run.tool("xdotool", "key", "ctrl+b")
    shows("ShowDemoB.txt", second)
    wait_for("the timer did not show every slide",
             lambda: all(w["visible"] for w in slides()))
    code, _ = run.stop(proc)
    check(code == 0, "the program ended with %d" % code)


def game_state(run):
    """The game's board (the filled cells as (column, row)) and score, from
    its screen: the board's 12 columns from screen column 8, the score on
    row 10."""
    rows = screen_dump(run, "Lumr")["windows"][0]["rows"]
    cells = {(x, y) for y in range(16) for x in range(12)
             if rows.get(y, [])[7 + x:8 + x] == [0x2588]}
    score = row_text(rows.get(9, [])[:5]).strip()
    return cells, int(score) if score.isdigit() else None


def paused_game(run):
    """The state of a paused game, once two looks agree."""
    last = [None]

    def still():
        before, last[0] = last[0], game_state(run)
        return before == last[0] and last[0]
    return wait_for("the paused piece does not stand still", still)


def case_game(run):
    # Started at the slowest speed, paused, moved and dropped, resumed: the
    # board and the score follow the rules.
    configure(run, [("app.1.type", 3), ("app.1.name", "Blocks")])
    proc = run.start()
    window = run.ready()
    bring_to_front(run, window, "Blocks")
    run.tool("xdotool", "key", "1")
    wait_for("no piece falls after '1'", lambda: len(game_state(run)[0]) == 4)
    run.tool("xdotool", "key", "p")
    piece, score = paused_game(run)
    check(len(piece) == 4 and score is not None and score >= 1, "paused: %s %s" % (piece, score))
    # In move mode a move sideways costs nothing, a drop 2 points a row.
    run.tool("xdotool", "key", "Left")
    left = {(x - 1, y) for x, y in piece}
    wait_for("the piece did not move left", lambda: game_state(run) == (left, score))
    run.tool("xdotool", "key", "Down")
    fallen = 15 - max(y for _, y in left)
    landed = {(x, y + fallen) for x, y in left}
    wait_for("the piece did not drop %d rows for %d points" % (fallen, 2 * fallen),
             lambda: game_state(run) == (landed, score + 2 * fallen))
    # Resumed: the dropped piece has landed and the next ones fall on it.
    run.tool("xdotool", "key", "9")
    def went_on():
        cells, points = game_state(run)
        return landed < cells and points > score + 2 * fallen
    wait_for("no new piece after the landing", went_on)
    code, _ = run.stop(proc)
    check(code == 0, "the program ended with %d" % code)


def case_tools(run):
    # The calculator's result and the picker's character are typed into the
    # application in front: the game, which takes digits as speeds.
    configure(run, [("app.1.type", 3), ("app.1.name", "Blocks"),
                    ("viewmgr.customchar.1", ord("7"))])
    proc = run.start()
    window = run.ready()
    bring_to_front(run, window, "Blocks")
    run.console.seen = b""
    run.tool("xdotool", "key", "shift+ctrl+c")
    run.console.expect("KeyBoard Input to Lumr:0xe07d")
    run.tool("xdotool", "type", "--delay", "50", "1/4=a")
    seen = run.console.expect("KeyBoard Input to Lumr:0x35 (5)").decode(errors="replace")
    typed = re.findall(r"KeyBoard Input to (\w+):0x([0-9a-f]+)", seen)
    check(typed[-4:] == [("Lumr", "%x" % ord(c)) for c in "0.25"], "typed: %s" % typed)
    wait_for("the game did not start", lambda: len(game_state(run)[0]) == 4)
    run.tool("xdotool", "key", "p")
    paused = paused_game(run)
    run.console.seen = b""
    run.tool("xdotool", "key", "shift+ctrl+a")
    run.tool("xdotool", "key", "Return")
    run.console.expect("KeyBoard Input to Lumr:0x37 (7)")
    wait_for("the game did not go on", lambda: game_state(run) != paused)
    code, _ = run.stop(proc)
    check(code == 0, "the program ended with %d" % code)
TELNETD = "/usr/sbin/telnetd"
VTTEST = "/usr/bin/vttest"


class TelnetHost:
    """A real telnet server on loopback: every connection gets a server of its
    own whose login program is the one given (telnetd as inetd starts it)."""

    def __init__(self, program):
        self.program = program
        self.sock, self.port = listen_on_a_free_port(4, "the telnet server")
        self.servers = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            with conn:
                self.servers.append(subprocess.Popen(
                    [TELNETD, "-E", self.program], stdin=conn, stdout=conn, stderr=conn))

    def stop(self):
        self.stopping = True
        self.thread.join(WAIT)
        self.sock.close()
        for server in self.servers:
            if server.poll() is None:
                server.terminate()
            try:
                server.wait(WAIT)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


def row_list(run, screen_id):
    """The text of each row of a screen, from the console's "PMGR s<id>"."""
    seen = run.console.command("PMGR s" + screen_id, "Done.").decode(errors="replace")
    rows = []
    for line in seen.splitlines():
        at = line.find(" text: ")  # after the console's prompt and line erase
        if at >= 0:
            text = line[at + len(" text: "):].rstrip("\r")
            rows.append("" if text == "(empty)" else text.replace("\\u0000", " "))
    return rows


def wait_screen(run, screen_id, text, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        rows = row_list(run, screen_id)
        if any(text in row for row in rows):
            return rows
        check(time.monotonic() < deadline, "%r is not on screen %s: %s" % (text, screen_id, rows))
        time.sleep(0.3)


def configure_ansi_app(run, name, port):
    """A first run that makes application 'a' an ANSI terminal on the telnet
    host at port and commits it to the flash files; the next run starts it."""
    proc = run.start()
    run.ready()
    for key, value in (("app.1.type", "1"), ("app.1.name", name), ("app.1.pid", "97"),
                       ("app.97.ansi.termno", "1"), ("app.97.host.type", "0"),
                       ("app.97.host.addr", "127.0.0.1"), ("app.97.host.port", str(port))):
        run.console.command("cfg put %s %s" % (key, value), "Put \"%s\"" % key)
    run.console.command("cfg commitCache", "Cache committed successfully.")
    code, out = run.stop(proc)
    check(code == 0, "the first run ended with %d: %s" % (code, out[-2000:]))


def case_ansi_against_a_telnet_host(run):
    for program in (TELNETD, VTTEST):
        check(os.access(program, os.X_OK), program + " is not installed")
    host = TelnetHost(VTTEST)
    try:
        configure_ansi_app(run, "VT", host.port)
        proc = run.start()
        window = run.ready()
        # vttest asks for the device attributes first and shows its menu
        # once the terminal has answered.
        wait_screen(run, "ansi", "VT100 test program")
        wait_screen(run, "ansi", "Enter choice number (0 - 12):")
        run.focus(window)
        run.tool("xdotool", "type", "--delay", "50", "6")
        run.tool("xdotool", "key", "Return")
        wait_screen(run, "ansi", "Menu 6: Terminal Reports/Responses")
        run.tool("xdotool", "type", "--delay", "50", "3")
        run.tool("xdotool", "key", "Return")
        # The terminal's status and cursor reports, as vttest read them.
        wait_screen(run, "ansi", "<27> [ 0 n")
        rows = wait_screen(run, "ansi", "<27> [ 5 ; 1 R")
        check(any('"TERMINAL OK"' in row for row in rows), "no status report: %s" % rows)
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.stop()


FORM_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "form_host.py")


def case_ansi_form_from_the_host(run):
    check(os.access(TELNETD, os.X_OK), TELNETD + " is not installed")
    host = TelnetHost(FORM_HOST)
    try:
        configure_ansi_app(run, "Forms", host.port)
        proc = run.start()
        window = run.ready()
        # The form's one input field: row 3, from column 6, eight dots.
        rows = wait_screen(run, "ansi", "........")
        check(rows[2] == "     ........", "the field is not where the form puts it: %s" % rows)
        run.focus(window)
        run.tool("xdotool", "type", "--delay", "50", "ab")
        run.tool("xdotool", "key", "Return")
        rows = wait_screen(run, "ansi", "reply: ")
        check(any("reply: <CSI>>22fLOGIN:2:7::{USER:ab:2}" in row for row in rows),
              "the host got another reply: %s" % rows)
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.stop()


class SilentHost:
    """Takes every connection on loopback and never answers."""

    def __init__(self):
        self.sock, self.port = listen_on_a_free_port(32, "the host")
        self.connections = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
                self.connections.append(conn)
            except (socket.timeout, OSError):
                continue

    def stop(self):
        self.stopping = True
        self.thread.join()
        for conn in self.connections:
            conn.close()
        self.sock.close()


SHUTDOWN_BOUND = 8  # seconds: a program that hangs on its sessions takes far longer


def ends_on_close_request(proc):
    """Sends the close request (SIGTERM) and waits SHUTDOWN_BOUND for the
    program to end; False, with the program killed, when it did not."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=SHUTDOWN_BOUND)
        return True
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return False


def case_shutdown_with_ansi_sessions(run):
    # Eleven ANSI sessions on a host that never answers end within the
    # bound (twenty-sessions ends twenty, on a host that does).
    sessions = 11
    host = SilentHost()
    try:
        settings = [("app.maxnumapps", sessions)]
        for i in range(1, sessions + 1):
            pid = ord("a") + i - 1
            settings += [("app.%d.type" % i, 1), ("app.%d.name" % i, "Idle%d" % i),
                         ("app.%d.pid" % i, pid), ("app.%d.ansi.termno" % pid, i),
                         ("app.%d.host.type" % pid, 1), ("app.%d.host.addr" % pid, "127.0.0.1"),
                         ("app.%d.host.port" % pid, host.port)]
        configure(run, settings)
        proc = run.start()
        # Eleven sessions say more than a pipe holds: read it all along, or
        # the program blocks on its own output.
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(
            lambda: proc.stdout.read1(65536), b"")), daemon=True)
        reader.start()
        run.ready()
        wait_for("not every session connected (%d)" % len(host.connections),
                 lambda: len(host.connections) >= sessions)
        ended = ends_on_close_request(proc)
        reader.join(WAIT)
        if not ended:
            raise Failure("the program with %d sessions did not end within %d s of the close "
                          "request: %s" % (sessions, SHUTDOWN_BOUND,
                                           b"".join(chunks).decode(errors="replace")[-2000:]))
        check(proc.returncode == 0, "the program ended with %d" % proc.returncode)
        text = b"".join(chunks).decode(errors="replace")
        check("was not released in time" not in text, "a view was not given back: " +
              text[-2000:])
    finally:
        host.stop()


def case_shutdown_over_the_port_error_popup(run):
    # COM2 a serial device held by another process (this one): each
    # serial-port test on it shows the serial task's error pop-up for ten
    # seconds. With two tests queued, a close request ends the program
    # within the bound only when it ends the pop-ups rather than waiting.
    master, slave = pty.openpty()
    try:
        fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run.env["ORVALIS_COM2"] = os.ttyname(slave)
        configure(run, [("serial.2.mode", 1)])
        proc = run.start()
        run.ready()

        def popup_shown():
            run.console.command("PMGR sMPop", "Done.")
            return b"Error opening serial port" in run.console.seen
        run.console.command("cfg put serial.2.test 1", 'Put "serial.2.test"')
        wait_for("the port's error pop-up did not show", popup_shown)
        # The test switched the key off again; the second test waits behind
        # the first pop-up.
        run.console.command("cfg put serial.2.test 1", 'Put "serial.2.test"')
        if not ends_on_close_request(proc):
            raise Failure("the program did not end within %d s of the close request over the "
                          "port's error pop-up" % SHUTDOWN_BOUND)
        check(proc.returncode == 0, "the program ended with %d" % proc.returncode)
    finally:
        os.close(master)
        os.close(slave)


def close_request(run, window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    import ctypes
    import ctypes.util
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    display = x.XOpenDisplay(run.env["DISPLAY"].encode())
    check(display, "cannot open the display %s" % run.env["DISPLAY"])
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def case_shutdown_over_console_backlog(run):
    # Display dumps of a megabyte each on a console that nobody reads, its
    # port waiting the longest output time-out (10 s) for room: the close
    # request and SIGTERM still end the program within the bound.
    configure(run, [("serial.1.outputtmo", 100)])
    for how in ("the close request", "SIGTERM"):
        proc = run.start()
        window = run.ready()
        for _ in range(3):
            run.console.send("PMGR d\r")
        # the console is not read from here on; its first write waits
        time.sleep(1)
        if how == "SIGTERM":
            proc.send_signal(signal.SIGTERM)
        else:
            close_request(run, window)
        try:
            proc.wait(timeout=SHUTDOWN_BOUND)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Failure("the program did not end within %d s of %s over the console's "
                          "backlog" % (SHUTDOWN_BOUND, how))
        check(proc.returncode == 0, "%s: the program ended with %d" % (how, proc.returncode))
        # what the port still holds, so that the next run's console starts clean
        while select.select([run.console.master], [], [], 0.2)[0]:
            os.read(run.console.master, 1 << 16)


class TerminalsHost:
    """One TCP-direct host on loopback for several terminals: each
    connection begins with its terminal number and "I"."""

    def __init__(self):
        self.kova = KovaHost()  # for its listener
        self.port = self.kova.port
        self.links = {}

    def accept(self, count):
        while len(self.links) < count:
            ready, _, _ = select.select([self.kova.listener], [], [], WAIT)
            check(ready, "%d of %d terminals connected: %s" % (len(self.links), count, sorted(self.links)))
            conn, _ = self.kova.listener.accept()
            link = KovaHost.__new__(KovaHost)
            link.conn, link.seen, link.listener = conn, b"", None
            first = link.frame()
            found = re.fullmatch(rb"(\d+)I" + re.escape(END), first)
            check(found, "a terminal began with %r" % first)
            self.links[int(found.group(1))] = link

    def close(self):
        for link in self.links.values():
            link.conn.close()
        self.kova.close()


def menu_letters(run):
    """The Display Menu's lines: title -> (letter, screen id)."""
    listed = {}
    for w in screen_dump(run, "PMGR")["windows"]:
        for cells in w["rows"].values():
            found = re.fullmatch(r"(\S)  (.{16}) <(.{4})", row_text(cells).strip())
            if found:
                listed[found.group(2).strip()] = (found.group(1), found.group(3))
    return listed


def case_same_screen_id(run):
    # Two ANSI applications (letters 'a' and 'i') both make the screen
    # "ansi": each has a line of the Display Menu beside the two KOVA
    # applications, and the one picked there gets the keys. All four are
    # terminals of one TCP-direct host. (Two KOVA sessions cannot share a
    # screen id: of the letters the radio manager serves, only 't' gives
    # "kova".)
    apps = [("Alpha", 1, 97), ("Beta", 1, 105), ("Gamma", 2, 116), ("Delta", 2, 117)]
    host = TerminalsHost()
    try:
        settings = []
        for n, (name, kind, pid) in enumerate(apps, 1):
            settings += [("app.%d.type" % n, kind), ("app.%d.name" % n, name),
                         ("app.%d.pid" % n, pid),
                         ("app.%d.%s.termno" % (pid, "ansi" if kind == 1 else "kova"), n),
                         ("app.%d.host.type" % pid, 1), ("app.%d.host.addr" % pid, "127.0.0.1"),
                         ("app.%d.host.port" % pid, host.port)]
        configure(run, settings)
        proc = run.start()
        window = run.ready()
        host.accept(len(apps))

        def four():
            listed = menu_letters(run)
            return listed if all(name in listed for name, _, _ in apps) else None
        listed = wait_for("the Display Menu does not list the four applications: %s" % (
            menu_letters(run),), four)
        ids = {name: listed[name][1] for name, _, _ in apps}
        check(ids == {"Alpha": "ansi", "Beta": "ansi", "Gamma": "kova", "Delta": "kovu"},
              "listed: %s" % listed)
        run.focus(window)
        for name in ("Alpha", "Gamma", "Beta", "Delta", "Alpha", "Gamma"):
            n = [a[0] for a in apps].index(name) + 1
            letter = listed[name][0].lower()
            run.console.seen = b""
            run.tool("xdotool", "key", "ctrl+Return")
            run.console.expect("KeyBoard Input to ")
            run.tool("xdotool", "key", letter)
            run.console.expect("KeyBoard Input to PMGR:0x%x" % ord(letter))
            if apps[n - 1][1] == 1:
                run.tool("xdotool", "key", "x")
                packet = host.links[n].frame()
                check(packet.startswith(b"%d" % n) and b"x" in packet,
                      "%s: x sent %r" % (name, packet))
            else:
                run.tool("xdotool", "key", "ctrl+F10")
                packet = host.links[n].frame()
                check(packet == b"%dRFN/" % n + END, "%s: Ctrl+F10 sent %r" % (name, packet))
        # A key that went astray would have been the next frame of another.
        for n, link in host.links.items():
            check(link.quiet(0.5), "terminal %d got %r" % (n, link.seen))
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.close()


# Twenty applications, the most the settings allow: letters a to u without
# 'i', whose screen would be "ansi" like a's and so not told apart in a dump.
SESSION_LETTERS = "abcdefghjklmnopqrstu"
SESSION_STARTS = 3


def session_screen(letter):
    return "ansi" if letter == "a" else "ans" + letter


def session_settings(port):
    """The settings of the twenty sessions: session n is titled "Host n"
    and is terminal n of the TCP-direct host at port."""
    settings = [("app.maxnumapps", len(SESSION_LETTERS))]
    for n, letter in enumerate(SESSION_LETTERS, 1):
        pid = ord(letter)
        settings += [("app.%d.type" % n, 1), ("app.%d.name" % n, "Host %d" % n),
                     ("app.%d.pid" % n, pid), ("app.%d.ansi.termno" % pid, n),
                     ("app.%d.host.type" % pid, 1), ("app.%d.host.addr" % pid, "127.0.0.1"),
                     ("app.%d.host.port" % pid, port)]
    return settings


def status_region_cell(run, window, text):
    """The window pixel in the middle of a text on the status region. Its
    row and its place among the row's words come from the region's dump;
    the pixels from the window: the status pane lies below the separator
    line, its rows of equal height, and the words are the runs of ink on
    the row set apart by a blank cell at least."""
    dump = screen_dump(run, "INDC")
    rows = int(dump["fields"]["rows"])
    found = None
    for w in dump["windows"]:
        for row, cells in w["rows"].items():
            line = "".join(chr(c) if c > 32 else " " for c in cells)
            at = line.find(text)
            if w["visible"] and at >= 0 and found is None:
                words = [m.start() for m in re.finditer(r"\S+", line)]
                found = (row, words.index(at))
    check(found, "%r is not on the status region: %s" % (text, dump))
    width, height, data = grab(run, window)
    dark = [y for y in range(height) if all(data[(y * width + x) * 3 + 1] < 64
                                            for x in range(0, width, 8))]
    check(dark, "no separator above the status pane")
    top = max(dark) + 1
    cell_h = (height - top) // rows
    band = range(top + found[0] * cell_h, top + (found[0] + 1) * cell_h)
    ink = [x for x in range(width) if any(data[(y * width + x) * 3 + 1] < 128 for y in band)]
    words = []
    for x in ink:
        if words and x - words[-1][1] <= 4:
            words[-1][1] = x
        else:
            words.append([x, x])
    check(found[1] < len(words), "the status pane's row shows %d words: %s" % (len(words), words))
    first, last = words[found[1]]
    return (first + last) // 2, band.start + cell_h // 2


def case_twenty_sessions(run):
    # Every session gets a screen and draws its host's text, and the
    # toolbar, whose screen the start-up makes after them, opens: in every
    # start, whichever session's thread makes its screen last.
    host = TerminalsHost()
    try:
        configure(run, session_settings(host.port))
        for start in range(1, SESSION_STARTS + 1):
            proc = run.start()
            # Twenty sessions say more than a pipe holds: read it all along,
            # or the program blocks on its own output.
            chunks = []
            reader = threading.Thread(target=lambda: chunks.extend(iter(
                lambda: proc.stdout.read1(65536), b"")), daemon=True)
            reader.start()
            window = run.ready()
            host.links = {}
            host.accept(len(SESSION_LETTERS))
            # The pound sign is 0xA3 of the default set's right half: only a
            # mixed set draws it.
            for n, link in host.links.items():
                link.conn.sendall(b"H\x1b[2;3HHost %d draws here \xa3" % n + END)
            for n, letter in enumerate(SESSION_LETTERS, 1):
                rows = wait_screen(run, session_screen(letter), "Host %d draws here" % n)
                check(rows[1] == "  Host %d draws here \\u00a3" % n,
                      "start %d: session %s drew %s" % (start, letter, rows[:3]))
            out = b"".join(chunks).decode(errors="replace")
            for complaint in ("makescreen:", "no mixed set"):
                check(complaint not in out, "start %d: %s" % (start, out[-2000:]))

            # The toolbar: a tap on the product name opens it, and keys then
            # reach it; Escape closes it.
            x, y = status_region_cell(run, window, "Orvalis")
            run.console.seen = b""
            run.tool("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
            run.console.expect(":0xe07f")
            run.focus(window)

            def toolbar_up():
                # A key the toolbar has no use for, and the host ignores.
                run.console.seen = b""
                run.tool("xdotool", "key", "z")
                seen = run.console.expect(":0x7a (z)").decode(errors="replace")
                return "KeyBoard Input to Tbar:0x7a" in seen
            wait_for("start %d: the toolbar did not open" % start, toolbar_up)
            run.tool("xdotool", "key", "f")
            run.console.expect("KeyBoard Input to Tbar:0x66 (f)")
            run.tool("xdotool", "key", "Escape")
            run.console.expect("KeyBoard Input to Tbar:0x1b")

            try:
                if not ends_on_close_request(proc):
                    raise Failure("start %d: the program did not end within %d s" % (
                        start, SHUTDOWN_BOUND))
            finally:
                reader.join(WAIT)
                for link in host.links.values():
                    link.conn.close()
            check(proc.returncode == 0, "start %d: the program ended with %d" % (
                start, proc.returncode))
            run.procs.remove(proc)
        print("%d starts, %d sessions each" % (SESSION_STARTS, len(SESSION_LETTERS)))
    finally:
        host.close()


def case_launches(run):
    # Start, wait for the window, end, again: every launch shows the window
    # and ends with 0, each one after the previous has ended.
    count = int(os.environ.get("ORVALIS_LAUNCHES", "10"))
    failures = []
    for n in range(1, count + 1):
        proc = run.start()
        try:
            run.window()
            code, out = run.stop(proc)
            check(code == 0, "ended with %d: %s" % (code, out[-500:]))
        except Failure as failure:
            failures.append("launch %d: %s" % (n, failure))
            if proc.poll() is None:
                run.stop(proc)
        run.procs.remove(proc)
    print("%d launches, %d failed" % (count, len(failures)))
    check(not failures, "; ".join(failures[:5]))


def case_clean_exit(run):
    # Started and closed: exit 0, and (in a sanitizer build) no report of
    # a leak or a fault on the way out.
    proc = run.start()
    run.ready()
    code, out = run.stop(proc)
    for report in ("LeakSanitizer", "AddressSanitizer", "runtime error"):
        check(report not in out, "a sanitizer report at the exit: %s" % out[-3000:])
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


CASES = {
    "twenty-sessions": (case_twenty_sessions, True),
    "shutdown": (case_shutdown_with_ansi_sessions, True),
    "port-popup": (case_shutdown_over_the_port_error_popup, True),
    "console-backlog": (case_shutdown_over_console_backlog, True),
    "launches": (case_launches, True),
    "same-id": (case_same_screen_id, True),
    "ansi-telnet": (case_ansi_against_a_telnet_host, True),
    "ansi-form": (case_ansi_form_from_the_host, True),
    "position": (case_position_and_size, True),
    "start": (case_start_and_second_instance, True),
    "missing-data": (case_missing_data_file, False),
    "no-flash-files": (case_no_flash_files, True),
    "keys": (case_keys_and_click, True),
    "console": (case_console_and_status_region, True),
    "noexit": (case_noexit, True),
    "about-key": (case_about_key, True),
    "menu-taps": (case_menu_taps, True),
    "kova": (case_kova_application, True),
    "kova-scan": (case_kova_scan, True),
    "fontdemo": (case_font_demonstration, True),
    "showdemo": (case_screen_demonstration, True),
    "game": (case_game, True),
    "tools": (case_tools, True),
    "clean-exit": (case_clean_exit, True),
}


def main():
    test, qildata = CASES[CASE]
    run = Run(qildata=qildata)
    try:
        test(run)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        run.cleanup()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
