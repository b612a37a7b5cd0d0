#!/usr/bin/env python3
"""A host program for the system test, run by telnetd on the terminal's
connection: it downloads a form, waits for the form's reply and shows what
it received on the terminal's screen (CSI written as <CSI>)."""
import os
import select
import sys
import time
import tty

FORM = b"LOGIN::{USER:2:5:8:E}"
END = b"}"


def main():
    tty.setraw(0)
    os.write(1, b"\x1b[2J\x1b[>%df" % len(FORM) + FORM)
    reply = b""
    deadline = time.monotonic() + 60
    while not reply.endswith(END) and time.monotonic() < deadline:
        ready, _, _ = select.select([0], [], [], 0.5)
        if ready:
            data = os.read(0, 256)
            if not data:
                return 1
            reply += data
    os.write(1, b"\x1b[10;1Hreply: " + reply.replace(b"\x9b", b"<CSI>"))
    # The connection stays until the test ends it.
    time.sleep(60)
    return 0


if __name__ == "__main__":
    sys.exit(main())
