#!/usr/bin/env python3
"""The README's serial devices, console, applications beyond eight and split
panes, followed on the real program: the console through socat as the
README starts it, a scanner, a printer and a display accessory on
pseudo-terminals mapped by ORVALIS_COMn and by the settings file, their
modes set with the editor's keys, hosts on a real telnet server.

Usage: devices_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
("console-socat", "scanner", "printer" or "panes")
"""
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import subprocess
import sys
import time

import system_test as st
from system_test import check
import pedit_test as pt

# The README's lines, word for word; the link goes into the test's folder.
SOCAT = "socat -,raw,echo=0,escape=0x1d pty,raw,echo=0,link=/tmp/orvalis-com1"
NINTH = """cfg put app.9.type 1
cfg put app.9.name Ninth
cfg put app.9.pid 106
cfg put app.106.ansi.termno 9
cfg put app.106.host.type 0
cfg put app.106.host.addr 192.0.2.10
cfg put app.106.host.port 23
cfg commitCache"""
CAT = "/bin/cat"  # the telnet host's program: the host's terminal echoes, cat repeats
NORMAL_SOUND = "oslAudioTask: Play sound 0"


class SocatConsole(st.Console):
    """The console as the README reaches it: socat between a terminal of its
    own (this pseudo-terminal, where a user's terminal window would be)
    and the pseudo-terminal at `link` that COM1 is mapped to."""

    def __init__(self, link):
        self.master, slave = pty.openpty()
        argv = [word.replace("/tmp/orvalis-com1", link) for word in shlex.split(SOCAT)]
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        os.close(slave)
        self.seen = b""
        st.wait_for("socat made no %s" % link, lambda: os.path.exists(link))

    def end(self):
        """Ctrl+], as the README says."""
        self.send("\x1d")
        try:
            return self.proc.wait(st.WAIT)
        except subprocess.TimeoutExpired:
            raise st.Failure("Ctrl+] did not end socat")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def take_console(run):
    """COM1 on socat's pseudo-terminal in place of the harness's own."""
    run.console.close()
    link = os.path.join(run.dir, "orvalis-com1")
    run.console = SocatConsole(link)
    run.env["ORVALIS_COM1"] = link


def stopped(run, proc):
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    run.procs.remove(proc)


def ports_menu(ed, shown):
    """From the Display Menu: the editor as Supervisor, More Parameters ->
    Ports, F1; the Ports menu showing `shown`."""
    ed.keys("a")
    ed.wait_screen("title: Parameters", "More Parameters")
    ed.raise_level(1, pt.SUPERVISOR, "35")
    ed.keys("F1")
    ed.wait_screen("System", "Ports")
    ed.keys(*["Down"] * 4, "F1")
    return ed.wait_screen("title: Ports", *shown)


def set_mode(ed, port, rights, label):
    """From "Mode 1": Down to "Mode <port>", Right `rights` times, back up."""
    steps = 2 * (port - 1)
    ed.keys(*["Down"] * steps, *["Right"] * rights)
    ed.wait_screen("Mode %d     %s" % (port, label))
    ed.keys(*["Up"] * steps)


def quiet(console, seconds):
    """What arrives on a pseudo-terminal's far end for that long."""
    got, deadline = b"", time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([console.master], [], [], max(0, deadline - time.monotonic()))
        if ready:
            got += os.read(console.master, 4096)
    return got


def expect_bytes(console, piece):
    """Waits for `piece` on a pseudo-terminal's far end; all that came."""
    got, deadline = b"", time.monotonic() + st.WAIT
    while piece not in got:
        left = deadline - time.monotonic()
        check(left > 0, "%r did not arrive; got %r" % (piece, got[-500:]))
        ready, _, _ = select.select([console.master], [], [], left)
        if ready:
            got += os.read(console.master, 4096)
    return got


def scan_reaches_host(run, scanner, code):
    """A scan that ends in CR: the session sends it, the host's terminal
    echoes it and cat repeats it, one line below."""
    os.write(scanner.master, code.encode() + b"\r")

    def twice():
        rows = [row.strip() for row in st.row_list(run, "ansi")]
        return any(a == b == code for a, b in zip(rows, rows[1:]))
    st.wait_for("the host did not echo and repeat the scan %s: %s" % (
        code, st.row_list(run, "ansi")), twice)


def case_console(run):
    # The console through socat, its first commands, and a ninth to twelfth
    # application, which need app.maxnumapps raised to appear.
    check(shutil.which("socat"), "socat is not installed")
    host = st.TelnetHost(CAT)
    take_console(run)
    try:
        proc = run.start()
        run.ready()
        seen = run.console.command("", "rman").decode(errors="replace")
        check("Application Names" in seen and "cfg" in seen and "PMGR" in seen,
              "an empty line: %r" % seen)
        run.console.command("cfg get app.maxnumapps", '>>> app.maxnumapps = "8"')
        # Applications 1 to 8 as the editor makes them (ANSI, letters a to
        # h), then the README's ninth, and the tenth to twelfth alike.
        settings = []
        for n in range(1, 9):
            pid = 96 + n
            settings += [("app.%d.type" % n, 1), ("app.%d.name" % n, "S%02d" % n),
                         ("app.%d.pid" % n, pid), ("app.%d.ansi.termno" % pid, n),
                         ("app.%d.host.type" % pid, 0)]
        for key, value in settings:
            run.console.command("cfg put %s %s" % (key, value), 'Put "%s"' % key)
        for n in range(9, 13):
            lines = (NINTH.replace("app.9.", "app.%d." % n).replace("106", str(97 + n))
                     .replace("Ninth", "S%02d" % n).replace("termno 9", "termno %d" % n)
                     .replace("192.0.2.10", "127.0.0.1").replace("port 23", "port %d" % host.port))
            for line in lines.splitlines()[:-1]:  # committed below
                run.console.command(line, "::: Put")
        for pid in range(97, 105):
            for key, value in (("addr", "127.0.0.1"), ("port", host.port)):
                run.console.command("cfg put app.%d.host.%s %s" % (pid, key, value), "::: Put")
        run.console.command("cfg commitCache", "=== Cache committed successfully.")
        run.console.command("cfg put app.1.name Lost", "::: Put")  # not committed
        seen = run.console.command("PMGR s", "Done.").decode(errors="replace")
        check("PMGR" in seen and "PMan" in seen, "PMGR s: %r" % seen)
        stopped(run, proc)

        # With app.maxnumapps at 8, the sessions lettered beyond i have no
        # host: the first eight come, the four others do not.
        run.console.seen = b""
        proc = run.start()
        run.console.expect("rinit: Failed to connect to Rman terminal 9")
        run.ready()
        for letter in "ibcdefgh":
            st.wait_screen(run, "ans" + letter, "Linux")
        run.console.command("cfg get app.1.name", '>>> app.1.name = "S01"')
        check("ansj" not in run.console.command("PMGR s", "Done.").decode(errors="replace"),
              "a ninth session appeared with app.maxnumapps at 8")
        run.console.command("cfg put app.maxnumapps 12", '::: Put "app.maxnumapps" as "12".')
        run.console.command("cfg commitCache", "=== Cache committed successfully.")
        stopped(run, proc)

        # From the next start twelve sessions, each on its host.
        run.env["ORVALIS_AUDIO_TRACE"] = "1"  # to hear that F1 below plays nothing
        proc = run.start()
        window = run.ready()
        run.console.command("cfg get app.maxnumapps", '>>> app.maxnumapps = "12"')
        for letter in "ibcdefghjklm":
            st.wait_screen(run, "ans" + letter, "Linux")
        listed = run.console.command("", "ansm").decode(errors="replace")
        check(all("\n >\r\x1b[Kans%s\r" % letter in listed for letter in "ibcdefghjklm"),
              "the console names are not one per session: %r" % listed)
        # Thirteen views: the Display Menu lists twelve, the last is picked
        # by its letter.
        run.focus(window)
        run.tool("xdotool", "key", "ctrl+Return")
        listed = st.menu_letters(run)
        check(sorted(listed) == ["Parameters"] + ["S%02d" % n for n in range(1, 12)],
              "the Display Menu lists %s" % listed)
        run.console.seen = b""
        run.tool("xdotool", "key", "m", "x")
        run.console.expect("KeyBoard Input to ansm:0x78")
        # The Applications menu no longer opens: F1 on it does nothing but
        # tell the console.
        run.focus(window)
        ed = pt.Editor(run)
        run.tool("xdotool", "key", "ctrl+Return")
        ed.keys("a")
        ed.wait_screen("title: Parameters", "More Parameters")
        ed.raise_level(1, pt.SUPERVISOR, "35")
        ed.keys("F1")
        ed.wait_screen("Applications")
        ed.keys("Down", "Down", "Down")
        run.console.seen = b""
        ed.keys("F1")
        run.console.expect("P> BuildMenu: Error Reached Limit adding item to Menu")
        ed.wait_screen("Barcode Usage", absent=("Type 1",))
        check(pt.ERROR_SOUND.encode() not in run.console.seen, "F1 played the Error sound")
        stopped(run, proc)
        check(run.console.end() == 0, "socat did not end with 0")
    finally:
        host.stop()


def case_scanner(run):
    # A scanner on COM2, mapped by ORVALIS_COM2 and then by the settings
    # file, its mode set with the editor's keys; its scans reach an ANSI
    # session's telnet host. A device held by another program takes nothing.
    host = st.TelnetHost(CAT)
    scanner = st.Console()
    try:
        run.env["ORVALIS_COM2"] = scanner.slave_name
        st.configure_ansi_app(run, "Shop", host.port)
        proc = run.start()
        window = run.ready()
        run.focus(window)
        ed = pt.Editor(run)
        run.tool("xdotool", "key", "ctrl+Return")
        shown = ports_menu(ed, ("Mode 1     Console", "Mode 2     Disabled"))
        check("Mode 3" not in shown, "a third port without a device: %s" % shown)
        set_mode(ed, 2, 4, "Scanner")
        # Its line settings below "Settings 2".
        ed.keys("Down", "Down", "Down", "F1")
        ed.wait_screen("Baud", "19.2 k", "Data Bits", "Parity")
        ed.keys("F2", "F4")
        ed.wait_value("serial.2.mode", "4")
        stopped(run, proc)

        proc = run.start()
        run.ready()
        st.wait_screen(run, "ansi", "Linux")
        scan_reaches_host(run, scanner, "12345")
        stopped(run, proc)

        # The same port through the settings file, which the program keeps
        # its window position in.
        del run.env["ORVALIS_COM2"]
        path = st.settings_file(run)
        with open(path) as f:
            kept = f.read()
        check("[Window Position]" in kept, "the settings file holds %r" % kept)
        with open(path, "a") as f:
            f.write("\n[Serial Ports]\nCOM2=%s\n" % scanner.slave_name)
        proc = run.start()
        run.ready()
        st.wait_screen(run, "ansi", "Linux")
        scan_reaches_host(run, scanner, "67890")
        stopped(run, proc)
        with open(path) as f:
            check("COM2=%s" % scanner.slave_name in f.read(), "the program dropped the mapping")

        # Held by another program: the scan goes nowhere, nothing is shown.
        fcntl.flock(scanner.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        proc = run.start()
        window = run.ready()
        st.wait_screen(run, "ansi", "Linux")
        os.write(scanner.master, b"555\r")
        time.sleep(1)
        run.focus(window)
        run.tool("xdotool", "type", "--delay", "50", "ok")
        rows = st.wait_screen(run, "ansi", "ok")
        check(not any("555" in row for row in rows), "a held scanner was read: %s" % rows)
        run.console.command("PMGR s", "Done.")
        check(b"MPop" not in run.console.seen, "a pop-up showed")
        stopped(run, proc)
    finally:
        host.stop()
        scanner.close()


def case_printer(run):
    # A printer on COM3 and a display accessory on COM4 (COM2 a device
    # with nothing to do), their modes set with the editor's keys. Ctrl+P
    # prints the session's screen; a printer held by another program gives
    # the pop-up; with COM2 missing the ports after it move up.
    host = st.TelnetHost(CAT)
    spare, printer, pad = st.Console(), st.Console(), st.Console()
    try:
        run.env.update({"ORVALIS_COM2": spare.slave_name, "ORVALIS_COM3": printer.slave_name,
                        "ORVALIS_COM4": pad.slave_name})
        st.configure_ansi_app(run, "Shop", host.port)
        proc = run.start()
        window = run.ready()
        run.focus(window)
        ed = pt.Editor(run)
        run.tool("xdotool", "key", "ctrl+Return")
        ports_menu(ed, ("Mode 2     Disabled", "Mode 3     Disabled", "Mode 4     Disabled"))
        set_mode(ed, 3, 3, "Printer")
        set_mode(ed, 4, 5, "Peek-Pad")
        ed.keys("F4")
        ed.wait_value("serial.3.mode", "3")
        ed.wait_value("serial.4.mode", "5")
        stopped(run, proc)

        proc = run.start()
        window = run.ready()
        # The accessory: the banner, then the lines around the cursor.
        expect_bytes(pad, b"\x1bS@Orvalis\x7f")
        st.wait_screen(run, "ansi", "Linux")
        run.focus(window)
        run.tool("xdotool", "type", "--delay", "50", "hello")
        expect_bytes(pad, b"hello \x7f")
        # What it scans: a data message, acknowledged.
        os.write(pad.master, b"\x0242\x17")
        expect_bytes(pad, b"\x1bG\x7f")
        st.wait_screen(run, "ansi", "hello42")
        run.tool("xdotool", "key", "ctrl+p")
        printed = expect_bytes(printer, b"hello")
        check(b"Linux" in printed, "the printer got %r" % printed[:300])
        # Held by another program: the pop-up, each time.
        fcntl.flock(printer.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run.tool("xdotool", "key", "ctrl+p")

        def popup():
            run.console.command("PMGR sMPop", "Done.")
            seen = run.console.seen
            return (b"** Error opening serial port **" in seen and
                    b"Perhaps the port is already open in" in seen and
                    b"another application?" in seen)
        st.wait_for("the held printer gave no pop-up", popup)
        fcntl.flock(printer.slave, fcntl.LOCK_UN)
        stopped(run, proc)

        # COM2 missing: Mode 2 is now COM3 and Mode 3 (the printer's) COM4,
        # where the accessory is.
        run.env["ORVALIS_COM2"] = os.path.join(run.dir, "ttyUSB0")
        proc = run.start()
        window = run.ready()
        run.focus(window)
        run.tool("xdotool", "key", "ctrl+Return")
        shown = ports_menu(ed, ("Mode 2     Disabled", "Mode 3     Printer"))
        check("Mode 4" not in shown, "four ports without COM2: %s" % shown)
        run.tool("xdotool", "key", "ctrl+Return")
        run.tool("xdotool", "key", "b")
        st.wait_screen(run, "ansi", "Linux")
        run.tool("xdotool", "key", "ctrl+p")
        expect_bytes(pad, b"Linux")
        check(quiet(printer, 1) == b"", "COM3 printed")
        stopped(run, proc)
    finally:
        host.stop()
        for device in (spare, printer, pad):
            device.close()


def case_panes(run):
    # Two sessions in a split display: a tap focuses the other pane,
    # Shift+Ctrl+Left and Right change the view in the pane that has the
    # focus. Then the Display Menu's keys and the Normal sound.
    host = st.TerminalsHost()
    try:
        settings = [("viewmgr.splitscreen.type", 0)]
        for n in (1, 2):
            pid = 96 + n
            settings += [("app.%d.type" % n, 1), ("app.%d.name" % n, "Host %d" % n),
                         ("app.%d.pid" % n, pid), ("app.%d.ansi.termno" % pid, n),
                         ("app.%d.host.type" % pid, 1), ("app.%d.host.addr" % pid, "127.0.0.1"),
                         ("app.%d.host.port" % pid, host.port)]
        st.configure(run, settings)
        run.env["ORVALIS_AUDIO_TRACE"] = "1"
        proc = run.start()
        window = run.ready()
        host.accept(2)
        run.focus(window)
        geometry = run.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
        height = int(re.search(r"HEIGHT=(\d+)", geometry).group(1))
        top, bottom = height // 4, height * 5 // 8  # in the two halves, above the status pane

        def key(name, screen):
            run.console.seen = b""
            run.tool("xdotool", "key", name)
            run.console.expect("KeyBoard Input to %s:" % screen)

        def tap(y):
            run.tool("xdotool", "mousemove", "--window", window, "500", str(y), "click", "1")

        key("x", "ansi")
        key("shift+ctrl+Down", "ansi")  # the top pane keeps the session
        st.wait_for("the display did not split", lambda: pt.split_rows(run, window))
        tap(bottom)
        key("x", "PMGR")  # the bottom pane shows the Display Menu
        key("shift+ctrl+Right", "PMGR")
        key("x", "PMan")
        key("shift+ctrl+Left", "PMan")
        key("x", "PMGR")
        tap(top)
        key("x", "ansi")
        key("shift+ctrl+Right", "ansi")
        key("x", "ansb")
        tap(bottom)
        key("x", "PMGR")  # the other pane kept its view
        tap(top)
        key("x", "ansb")
        # Single again: the view of the pane that had the focus.
        key("shift+ctrl+Down", "ansb")
        st.wait_for("the split did not end", lambda: not pt.split_rows(run, window))
        key("x", "ansb")

        # On the Display Menu every key that selects no view plays the
        # Normal sound; Ctrl+Enter and Shift+Enter bring the menu and then
        # type a line feed or Return into it.
        for name, follows in (("ctrl+Return", "0xa"), ("shift+Return", "0xd"),
                              ("ctrl+Return", "0xa"), ("Return", "0xd")):
            run.console.seen = b""
            run.tool("xdotool", "key", name)
            run.console.expect("KeyBoard Input to PMGR:%s " % follows)
            run.console.expect(NORMAL_SOUND)
        # A missing wave file is named in the trace.
        check(b"Play sound 0: Not Found" in run.console.seen, "trace: %r" % run.console.seen)
        run.console.seen = b""
        run.tool("xdotool", "key", "c", "x")
        run.console.expect("KeyBoard Input to ansb:0x78")
        check(NORMAL_SOUND.encode() not in run.console.seen, "a view's letter played a sound")
        stopped(run, proc)
    finally:
        host.close()


if __name__ == "__main__":
    st.CASES.update({
        "console-socat": (case_console, True),
        "scanner": (case_scanner, True),
        "printer": (case_printer, True),
        "panes": (case_panes, True),
    })
    sys.exit(st.main())
