#!/usr/bin/env python3
"""The window's start-up through the real program: a saved maximised
window under "-nomove" with a window manager (openbox) running on the X
server, and a settings file that is not a plain file.

Usage: window_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
("nomove-maximized" or "settings-fifo")
"""
import os
import re
import subprocess
import sys

import system_test as st
from system_test import check

SAVED = ("[Window Position]\nleft=dword:00000014\ntop=dword:0000001e\n"
         "width=dword:00000280\nheight=dword:0000012c\nmaximized=dword:%08x\n")


def save_position(run, maximized):
    os.makedirs(os.path.dirname(st.settings_file(run)), exist_ok=True)
    with open(st.settings_file(run), "w") as f:
        f.write(SAVED % maximized)


def window_manager(run):
    """Openbox on the run's X server, once it manages windows."""
    wm = subprocess.Popen(["openbox"], env=run.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    run.procs.append(wm)
    st.wait_for("the window manager did not start",
                lambda: "window id" in run.tool("xprop", "-root",
                                                "_NET_SUPPORTING_WM_CHECK").stdout)
    return wm


def size(run, window):
    geometry = run.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in geometry.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def fixed_size(run, window):
    """The size the window's hints fix it at, or None while it may be resized."""
    hints = run.tool("xprop", "-id", window, "WM_NORMAL_HINTS").stdout
    low = re.search(r"minimum size: (\d+) by (\d+)", hints)
    high = re.search(r"maximum size: (\d+) by (\d+)", hints)
    return low.groups() if low and high and low.groups() == high.groups() else None


def case_nomove_maximized(run):
    # A window saved as maximised is maximised once at start even under
    # "-nomove", and fixed in size once it leaves that state; a window
    # saved as restored is fixed in size from the start.
    window_manager(run)
    workarea = [int(v) for v in re.findall(r"\d+", run.tool(
        "xprop", "-root", "_NET_WORKAREA").stdout.split("=", 1)[-1])][:4]
    check(len(workarea) == 4, "no work area")
    for maximized in (1, 0):
        save_position(run, maximized)
        proc = run.start("-nomove")
        window = run.ready()
        if maximized:
            # The window manager's frame takes a little of the work area.
            st.wait_for("not maximised: %s within the work area %s" % (size(run, window), workarea),
                        lambda: size(run, window)[0] >= workarea[2] - 16
                        and size(run, window)[1] >= workarea[3] - 64)
            check(fixed_size(run, window) is None, "maximised but fixed in size")
            run.tool("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
        st.wait_for("the window is not fixed in size (maximised %d)" % maximized,
                    lambda: fixed_size(run, window))
        code, out = run.stop(proc)
        check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))


def case_settings_fifo(run):
    # A FIFO where the settings file belongs does not hold up the start:
    # the window comes up with the default position, and the FIFO stays.
    os.makedirs(os.path.dirname(st.settings_file(run)))
    os.mkfifo(st.settings_file(run), 0o600)
    proc = run.start()
    run.ready()
    code, out = run.stop(proc)
    check(code == 0, "the program ended with %d: %s" % (code, out[-2000:]))
    check(os.path.exists(st.settings_file(run)) and not os.path.isfile(st.settings_file(run)),
          "the FIFO was replaced")


if __name__ == "__main__":
    st.CASES["nomove-maximized"] = (case_nomove_maximized, True)
    st.CASES["settings-fifo"] = (case_settings_fifo, True)
    sys.exit(st.main())
