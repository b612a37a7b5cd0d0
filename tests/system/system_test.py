#!/usr/bin/env python3
"""Whole-program tests: the real program under an X server of its own.

Each case runs in a fresh temporary working folder (QilData.bin, the key
map, the flash files), with its own settings and lock folders, an Xvfb
started for it, and the console on a pseudo-terminal mapped as COM1
(serial.1 is the console by default). Every wait is bounded; the program
and the server are ended whatever happens.

Usage: system_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
"""
import os
import pty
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


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Xserver:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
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

    def start(self, *args):
        proc = subprocess.Popen([PROGRAM, *args], cwd=self.work, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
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
        raise Failure("the window did not appear")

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


def screenshot(run, window):
    """The window's pixels as rows of (r, g, b), every eighth column."""
    geometry = run.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    width, height = int(size["WIDTH"]), int(size["HEIGHT"])
    made = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=run.env,
                          capture_output=True, timeout=WAIT)
    check(made.returncode == 0 and len(made.stdout) == width * height * 3,
          "no screenshot: %s" % made.stderr[-500:])
    data = made.stdout
    rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(0, width, 8)]
            for y in range(height)]
    return rows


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


TELNETD = "/usr/sbin/telnetd"
VTTEST = "/usr/bin/vttest"


class TelnetHost:
    """A real telnet server on loopback: every connection gets a server of its
    own whose login program is the one given (telnetd as inetd starts it)."""

    def __init__(self, program):
        self.program = program
        self.sock = None
        for port in range(2000 + os.getpid() % 7000, 10000):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                s.bind(("127.0.0.1", port))  # the host-port setting ends at 9999
                s.listen(4)
                self.sock, self.port = s, port
                break
            except OSError:
                s.close()
        check(self.sock is not None, "no free port for the telnet server")
        self.sock.settimeout(0.2)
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


def screen_rows(run, screen_id):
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
        rows = screen_rows(run, screen_id)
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


CASES = {
    "ansi-telnet": (case_ansi_against_a_telnet_host, True),
    "ansi-form": (case_ansi_form_from_the_host, True),
    "position": (case_position_and_size, True),
    "start": (case_start_and_second_instance, True),
    "missing-data": (case_missing_data_file, False),
    "keys": (case_keys_and_click, True),
    "console": (case_console_and_status_region, True),
    "noexit": (case_noexit, True),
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
