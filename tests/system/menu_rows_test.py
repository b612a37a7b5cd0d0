#!/usr/bin/env python3
"""The Display Menu with twenty sessions, more views than its list has rows:
each row drawn, when tapped, shows the view drawn on it, and the next key
goes to that view's host; the views not drawn are reached by their letters.

Usage: menu_rows_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
("menu-rows")
"""
import re
import sys
import threading

import system_test as st
from system_test import check

LIST_ROWS = 12  # inside the list window's border


def drawn_rows(run):
    """The list window's rows as the menu draws them: (letter, title,
    screen id) for each row that holds a view, by row from 1."""
    lists = [w for w in st.screen_dump(run, "PMGR")["windows"]
             if w["visible"] and w["fields"].get("title") == "Display Menu"]
    check(len(lists) == 1, "the Display Menu's list window is not shown once")
    rows = {}
    for index, cells in lists[0]["rows"].items():
        found = re.fullmatch(r"(\S)  (.{16}) <(.{4})", st.row_text(cells).strip())
        if found:
            rows[index + 1] = (found.group(1), found.group(2).strip(), found.group(3))
    return rows


def case_menu_rows(run):
    host = st.TerminalsHost()
    try:
        st.configure(run, st.session_settings(host.port))
        proc = run.start()
        # Twenty sessions say more than a pipe holds: read it all along.
        reader = threading.Thread(target=lambda: proc.stdout.read(), daemon=True)
        reader.start()
        window = run.ready()
        host.accept(len(st.SESSION_LETTERS))
        screens = {st.session_screen(letter): n for n, letter in enumerate(st.SESSION_LETTERS, 1)}

        # A session draws on its screen after asking for its view, and the
        # console's dump comes after the request: once every session has
        # drawn, the menu lists all twenty.
        for n, link in host.links.items():
            link.conn.sendall(b"H\x1b[2;3HHost %d draws here" % n + st.END)
            check(link.frame() == b"%dH" % n + st.END, "host %d: no acknowledgement" % n)
        for n, letter in enumerate(st.SESSION_LETTERS, 1):
            st.wait_screen(run, st.session_screen(letter), "Host %d draws here" % n)
        rows = drawn_rows(run)
        run.focus(window)

        def key(name, code):
            """Types a key; the console's trace of its routing."""
            run.console.seen = b""
            run.tool("xdotool", "key", name)
            return run.console.expect(":0x%x " % code).decode(errors="replace")

        key("ctrl+Return", 0xE041)  # the first session is shown at the start
        x, top, height = st.menu_geometry(run, window)

        def next_key(what):
            """Types x: the screen of the view it went to, and the session
            whose host alone got it (None for another view)."""
            found = re.findall(r"KeyBoard Input to (\w{4}):0x78 ", key("x", 0x78))
            check(len(found) == 1, "%s: x went to %s" % (what, found))
            n = screens.get(found[0])
            if n is not None:
                packet = host.links[n].frame()
                check(packet.startswith(b"%d" % n) and b"x" in packet,
                      "%s: host %d got %r" % (what, n, packet))
            return found[0], n

        # Keys and taps are routed in order: what follows the Display Menu
        # key goes to the menu.
        reached = []
        for row, (letter, title, screen) in sorted(rows.items()):
            key("ctrl+Return", 0xE041)
            # The middle of the row, some cells in from the list's border.
            run.tool("xdotool", "mousemove", "--window", window, str(x + 5 * height // 2),
                     str(top + row * height), "click", "1")
            what = "row %d (%s  %s)" % (row, letter, title)
            got, n = next_key(what)
            check(got == screen, "%s: x went to %s, not %s" % (what, got, screen))
            reached.append(n)
        # The parameter editor and twenty sessions: the list is full.
        check(sorted(rows) == list(range(1, LIST_ROWS + 1)), "rows drawn: %s" % rows)
        check(rows[1] == ("A", "Parameters", "PMan"), "the first row: %s" % (rows[1],))
        # The views past the last row (of the editor and the sessions): their
        # letters follow its letter.
        last, left_out = ord(rows[LIST_ROWS][0]), 1 + len(screens) - LIST_ROWS
        for letter in map(chr, range(last + 1, last + 1 + left_out)):
            key("ctrl+Return", 0xE041)
            key(letter.lower(), ord(letter.lower()))
            got, n = next_key("letter " + letter)
            check(n is not None, "letter %s: x went to %s, not a session" % (letter, got))
            reached.append(n)
        check(sorted(n for n in reached if n) == list(range(1, len(screens) + 1)),
              "the sessions reached: %s" % reached)
        # A key that went astray would have been a frame of another host.
        for n, link in host.links.items():
            check(link.quiet(0.5), "host %d got %r" % (n, link.seen))

        try:
            check(st.ends_on_close_request(proc),
                  "the program did not end within %d s" % st.SHUTDOWN_BOUND)
        finally:
            reader.join(st.WAIT)
        check(proc.returncode == 0, "the program ended with %d" % proc.returncode)
        run.procs.remove(proc)
    finally:
        host.close()


if __name__ == "__main__":
    st.CASES["menu-rows"] = (case_menu_rows, True)
    sys.exit(st.main())
