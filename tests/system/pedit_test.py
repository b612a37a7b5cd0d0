#!/usr/bin/env python3
"""The parameter editor driven through the real program: keys from the X
server's synthetic keyboard, the editor's screen read with "PMGR sPMan",
values with "cfg get", the flash block with "cfgf i" and the error sound
with the audio trace (ORVALIS_AUDIO_TRACE in the program's environment).

Usage: pedit_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
("menus", "save-typed", or "first-use" and "first-use-keys": the README's
walk-through)
"""
import os
import re
import select
import sys
import time

import system_test as st
from system_test import check

SUPERVISOR, QUILLMAR = "480713", "562804"  # the factory passwords
ERROR_SOUND = "oslAudioTask: Play sound 1"


class Editor:
    """Keys go through the XTest extension to the focused window, like a
    real keyboard's."""

    def __init__(self, run):
        self.run = run

    def keys(self, *names):
        self.run.tool("xdotool", "key", "--delay", "40", *names)

    def type(self, text):
        self.run.tool("xdotool", "type", "--delay", "40", text)

    def screen(self):
        """The editor's screen dump: its window titles and row texts."""
        dump = self.run.console.command("PMGR sPMan", "Done.").decode(errors="replace")
        lines = [line.split("text: ", 1)[-1].replace("\\u0000", " ").strip()
                 for line in dump.splitlines()
                 if ("title: " in line or "text: " in line) and "(empty)" not in line]
        return "\n".join(lines)

    def wait_screen(self, *texts, absent=()):
        deadline = time.monotonic() + st.WAIT
        while True:
            shown = self.screen()
            if all(t in shown for t in texts) and not any(t in shown for t in absent):
                return shown
            check(time.monotonic() < deadline,
                  "the editor does not show %r without %r: %s" % (texts, absent, shown))
            time.sleep(0.2)

    def get(self, key):
        seen = self.run.console.command("cfg get " + key, "\n >").decode(errors="replace")
        found = re.search(r'>>> %s = "([^"]*)"' % re.escape(key), seen)
        return found.group(1) if found else None

    def wait_value(self, key, value):
        deadline = time.monotonic() + st.WAIT
        while self.get(key) != value:
            check(time.monotonic() < deadline,
                  "%s is %r, not %r" % (key, self.get(key), value))
            time.sleep(0.2)

    def wait_count(self, piece, n):
        console = self.run.console
        deadline = time.monotonic() + st.WAIT
        while console.seen.count(piece) < n:
            left = deadline - time.monotonic()
            check(left > 0, "%r not seen %d times: %r" % (piece, n, console.seen[-2000:]))
            ready, _, _ = select.select([console.master], [], [], left)
            if ready:
                console.seen += os.read(console.master, 4096)

    def type_secret(self, text):
        """Types a password; the keyboard trace shows only stars."""
        self.run.console.seen = b""
        self.type(text)
        self.wait_count(b"KeyBoard Input to PMan:* (*)", len(text))
        check(b"KeyBoard Input to PMan:0x" not in self.run.console.seen,
              "a password key was traced: %r" % self.run.console.seen)

    def expect_error_sound(self, *names):
        self.run.console.seen = b""
        self.keys(*names)
        self.run.console.expect(ERROR_SOUND)

    def raise_level(self, rights, password, level):
        """From the root's "More Parameters" row: the level row set
        `rights` steps up and confirmed with the password."""
        self.keys("Down", *["Right"] * rights, "Return")
        self.wait_screen("title: Password")
        self.type_secret(password)
        self.keys("Return")
        self.wait_value("system.security.current", level)
        self.keys("Up")

    def flash_entries(self):
        """The data entries of the active flash block; the debug level's
        answer marks the end of the listing."""
        self.run.console.seen = b""
        self.run.console.send("cfgf i\r")
        self.run.console.send("cfgf d\r")
        seen = self.run.console.expect("Current debug level").decode(errors="replace")
        return seen.count("bytes of data")


def case_menus(run):
    run.env["ORVALIS_AUDIO_TRACE"] = "1"
    proc = run.start()
    window = run.ready()
    run.focus(window)
    ed = Editor(run)

    # At start-up: the root at level 0.
    shown = ed.wait_screen("title: Parameters", "More Parameters", "Security", "User")
    # The editor is the view after the first one.
    run.console.seen = b""
    ed.keys("shift+ctrl+Right")
    run.console.expect("KeyBoard Input to PMGR:0xe045")
    ed.expect_error_sound("F1")
    check(b"KeyBoard Input to PMan:0xe001" in run.console.seen, "F1 did not reach the editor")

    # Supervisor: the applications, with the short type list.
    ed.raise_level(1, SUPERVISOR, "35")
    ed.keys("F1")
    ed.wait_screen("System", "Barcode Usage", "View Manager", "Applications", "Ports")
    ed.keys("Down", "Down", "Down", "F1")
    ed.wait_screen("Type 1", "Settings 8")
    ed.keys("Left")  # back round the list: KOVA is the last of three
    ed.wait_value("app.1.type", "2")
    ed.keys("Right", "Right", "F4")  # None, ANSI; saved
    ed.wait_value("app.1.type", "1")
    ed.wait_value("app.1.pid", "97")
    ed.keys("Down", "Down", "Down", "Right")
    ed.wait_value("app.2.pid", "98")
    ed.keys("Down", "Down", "Down", "Right", "Right")
    ed.wait_value("app.3.type", "2")
    ed.wait_value("app.3.pid", "116")

    # Settings 1: refused without a title, the ANSI tree with one.
    ed.expect_error_sound("Up", "Up", "Up", "Up", "F1")
    ed.keys("Up")
    ed.type("Host")
    ed.keys("Return")
    ed.wait_value("app.1.name", "Host")
    ed.keys("Down", "F1")
    ed.wait_screen("title: ANSI", "Terminal #", "Host Conn", "Screen", "Xmit Modes", "Kbd Modes",
                   "Edit Modes", "Serial", "Host Char Set", "Anchor View")
    ed.keys("F2", "F2", "F2")
    ed.wait_screen("More Parameters", absent=("Barcode Usage",))

    # Quillmar: all eight types.
    ed.raise_level(1, QUILLMAR, "70")
    ed.keys("F1", "Down", "Down", "Down", "F1")
    ed.wait_screen("Type 1")
    ed.keys(*["Down"] * 9, "Left")
    ed.wait_value("app.4.type", "3")
    ed.wait_screen("LumaRet")

    # Nine applications are more rows than a level holds.
    ed.keys("F2")
    ed.wait_screen("Barcode Usage", absent=("Type 1",))
    run.console.command("cfg put app.maxNumApps 9", "::: Put")
    run.console.seen = b""
    ed.keys("F1")
    run.console.expect("Reached Limit")
    ed.wait_screen("Barcode Usage", absent=("Type 1",))

    # A new supervisor password, saved; then the factory defaults.
    ed.keys("Up", "Up", "Up", "F1", "Down", "Down", "F1", "Down", "Down")
    ed.wait_screen("Sup. password", "******")
    ed.type_secret("abc123")
    ed.keys("Return", "F4")
    deadline = time.monotonic() + st.WAIT
    while ed.flash_entries() == 0:
        check(time.monotonic() < deadline, "nothing was saved")
        time.sleep(0.2)
    check("abc123" not in ed.screen(), "the password is shown")
    ed.keys("F3")
    ed.wait_screen("Default?")
    ed.keys("y")
    ed.wait_value("system.security.current", "0")
    ed.wait_value("app.1.pid", "0")
    check(ed.flash_entries() == 0, "data entries are left in the flash block")
    # Back at the root, where the factory password raises the level again.
    ed.wait_screen("More Parameters", absent=("Sup. password",))
    ed.raise_level(1, SUPERVISOR, "35")

    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def telnet_host(ed, port):
    """On "Conn Type" of a Host Conn menu: Telnet to port on loopback."""
    ed.keys("Right")
    ed.wait_screen("Conn Type Telnet")
    ed.keys("Down")
    ed.type("127.0.0.1")
    ed.keys("Return")
    ed.wait_screen("Host      127.0.0.1")
    ed.keys("Down")
    ed.type(str(port))
    ed.keys("Return")
    ed.wait_screen("Port      %d" % port)


def case_first_use(run):
    # The README's "Using it", key by key: an ANSI session on a telnet host
    # added in the parameter editor, there after the next start.
    for program in (st.TELNETD, st.VTTEST):
        check(os.access(program, os.X_OK), program + " is not installed")
    host = st.TelnetHost(st.VTTEST)
    try:
        proc = run.start()
        window = run.ready()
        run.focus(window)
        ed = Editor(run)
        listed = st.menu_letters(run)
        check(listed.get("Parameters") == ("A", "PMan"), "the Display Menu shows %s" % listed)
        ed.keys("a")
        ed.wait_screen("title: Parameters", "More Parameters", "Security        User")
        # Security: Right for Supervisor, Return, its password, Return.
        ed.keys("Down", "Right", "Return")
        ed.wait_screen("title: Password")
        ed.type_secret(SUPERVISOR)
        ed.keys("Return")
        ed.wait_value("system.security.current", "35")
        # More Parameters, Applications.
        ed.keys("Up", "F1")
        ed.wait_screen("Applications")
        ed.keys("Down", "Down", "Down", "F1")
        ed.wait_screen("title: Applications", "Type 1     None")
        # Type 1: ANSI; Title 1: a name; Settings 1, Host Conn.
        ed.keys("Right")
        ed.wait_screen("Type 1     ANSI")
        ed.keys("Down")
        ed.type("Host")
        ed.keys("Return")
        ed.wait_screen("Title 1    Host")
        ed.keys("Down", "F1")
        ed.wait_screen("title: ANSI", "Host Conn")
        ed.keys("Down", "F1")
        ed.wait_screen("title: Host Conn", "Conn Type")
        # Conn Type: Telnet; Host and Port; F4 saves.
        telnet_host(ed, host.port)
        ed.keys("F4")
        ed.wait_value("app.97.host.port", str(host.port))
        # A second session: back to the Applications, Type 2, its own
        # terminal number (the first keeps 1), the same host.
        ed.keys("F2", "F2")
        ed.wait_screen("title: Applications", "Settings 1")
        ed.keys("Down", "Right")
        ed.wait_screen("Type 2     ANSI")
        ed.keys("Down")
        ed.type("Second")
        ed.keys("Return")
        ed.wait_screen("Title 2    Second")
        ed.keys("Down", "F1")
        ed.wait_screen("title: ANSI", "Terminal #")
        ed.type("2")
        ed.keys("Return")
        ed.wait_value("app.98.ansi.termno", "2")
        ed.keys("Down", "F1")
        ed.wait_screen("title: Host Conn", "Conn Type")
        telnet_host(ed, host.port)
        ed.keys("F4")
        ed.wait_value("app.98.host.port", str(host.port))
        # Mode, Exit; then the program again.
        ed.keys("alt+m")
        time.sleep(0.5)
        ed.keys("x")
        try:
            code = proc.wait(st.WAIT)
        except st.subprocess.TimeoutExpired:
            raise st.Failure("Mode, Exit did not end the program")
        check(code == 0, "the program ended with %d" % code)
        run.procs.remove(proc)

        proc = run.start()
        run.ready()
        st.wait_screen(run, "ansi", "VT100 test program")
        st.wait_screen(run, "ansb", "VT100 test program")
        listed = st.menu_letters(run)
        check(listed.get("Host") == ("B", "ansi") and listed.get("Second") == ("C", "ansb"),
              "the Display Menu shows %s" % listed)
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    finally:
        host.stop()


def split_rows(run, window):
    """The dark rows across the whole width in the middle of the display,
    where a split draws its line between two panes."""
    rows = st.screenshot(run, window)
    height = len(rows)
    return [y for y, row in enumerate(rows)
            if height // 4 < y < height * 3 // 4 and all(sum(px) < 3 * 64 for px in row)]


def case_first_use_keys(run):
    # The README's keys that do nothing by default, and the settings that
    # make them work, set with the editor's keys as the README says.
    proc = run.start()
    window = run.ready()
    run.focus(window)
    ed = Editor(run)
    indicators = lambda: st.row_list(run, "INDC")
    ed.keys("a")
    ed.wait_screen("title: Parameters", "More Parameters")

    # Shift+Ctrl+M at the User level: mapping stays as it is.
    shown = indicators()
    ed.keys("shift+ctrl+m", "shift+ctrl+Down")
    run.console.expect("KeyBoard Input to PMan:0xe047")
    check(indicators() == shown, "Shift+Ctrl+M changed the mapping at the User level")
    # Shift+Ctrl+Down with the default split type: no split.
    check(not split_rows(run, window), "the display is split by default")

    # From Supervisor up Shift+Ctrl+M switches mapping off and on again.
    ed.raise_level(1, SUPERVISOR, "35")
    shown = indicators()  # now with the level's own label
    ed.keys("shift+ctrl+m")
    deadline = time.monotonic() + st.WAIT
    while indicators() == shown:
        check(time.monotonic() < deadline, "Shift+Ctrl+M did not switch mapping off")
        time.sleep(0.2)
    ed.keys("shift+ctrl+m")
    while indicators() != shown:
        check(time.monotonic() < deadline, "Shift+Ctrl+M did not switch mapping on again")
        time.sleep(0.2)

    # View Manager: Split Screen -> Type "2 Way"; Custom Chars, one code.
    ed.keys("F1")
    ed.wait_screen("View Manager")
    ed.keys("Down", "Down", "F1")
    ed.wait_screen("title: View Manager", "Split Screen", "Custom Chars")
    ed.keys(*["Down"] * 5, "F1")
    ed.wait_screen("title: Split Screen", "Type     1 Way")
    ed.keys("Right")
    ed.wait_value("viewmgr.splitscreen.type", "0")
    ed.keys("F2", "Down", "F1")
    shown = ed.wait_screen("title: Custom Chars", "U+   0000")
    check(shown.split("title: Custom Chars\n", 1)[1].startswith("Font"),
          "the first row is not Font: %s" % shown)
    ed.keys("Down")
    ed.type("00A9")
    ed.keys("Return", "F4")
    ed.wait_value("viewmgr.customchar.0", "169")
    ed.keys("shift+ctrl+Down")
    deadline = time.monotonic() + st.WAIT
    while not split_rows(run, window):
        check(time.monotonic() < deadline, "Shift+Ctrl+Down did not split the display")
        time.sleep(0.3)

    # The picker has its character from the next start: Escape then goes
    # to its screen, "Char".
    run.console.seen = b""
    ed.keys("shift+ctrl+a", "Escape")
    run.console.expect(":0x1b")
    check(b"KeyBoard Input to Char:" not in run.console.seen, "the picker opened before a new start")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    proc = run.start()
    window = run.ready()
    run.focus(window)
    ed.keys("shift+ctrl+a", "Escape")
    run.console.expect("KeyBoard Input to Char:0x1b")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def case_save_typed(run):
    # F4 saves a row still being typed: Supervisor; More Parameters, Barcode
    # Usage, Translate, "In #1"; x42 with no Return; F4. The value is saved
    # without the error sound and is there at the next start.
    run.env["ORVALIS_AUDIO_TRACE"] = "1"
    proc = run.start()
    window = run.ready()
    run.focus(window)
    ed = Editor(run)
    ed.keys("a")
    ed.wait_screen("title: Parameters", "More Parameters")
    ed.raise_level(1, SUPERVISOR, "35")
    ed.keys("F1")
    ed.wait_screen("Barcode Usage")
    ed.keys("Down", "F1")
    ed.wait_screen("Translate", "Beam Lockout")
    ed.keys("F1")
    ed.wait_screen("In #1", "Out #8")
    ed.type("x42")
    ed.wait_screen("In #1  x42")
    run.console.seen = b""
    ed.keys("F4")
    ed.wait_value("scanner.options.in.1", "x42")
    check(ERROR_SOUND.encode() not in run.console.seen, "F4 gave the error sound")
    check(ed.flash_entries() > 0, "nothing was written to the flash block")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    run.procs.remove(proc)

    proc = run.start()
    run.ready()
    ed.wait_value("scanner.options.in.1", "x42")
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


if __name__ == "__main__":
    st.CASES["menus"] = (case_menus, True)
    st.CASES["first-use"] = (case_first_use, True)
    st.CASES["save-typed"] = (case_save_typed, True)
    st.CASES["first-use-keys"] = (case_first_use_keys, True)
    sys.exit(st.main())
