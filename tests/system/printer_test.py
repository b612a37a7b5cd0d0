#!/usr/bin/env python3
"""Printers and serial ports of the real program on pseudo-terminals, its
ANSI session on a TCP-direct host on loopback (the tests' own).

Usage: printer_test.py <program> <QilData.bin> <OpenOVMap.txt> <case>
("printer-stall")
"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import threading
import time
import tty

import system_test as st
from system_test import Failure, check

ESC = b"\x1b"
PRINTED = b"".join(b"%07d" % i + b"-" * 91 + b"\r\n" for i in range(2000))  # 200,000 bytes
FRAME = 1000  # host bytes per TCP-direct frame, within the terminal's record


class Line:
    """A pseudo-terminal that the program opens as a COM port; the test is
    the device at its other end."""

    def __init__(self, run, com):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        run.env["ORVALIS_COM%d" % com] = os.ttyname(self.slave)

    def read_all(self):
        got = b""
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        return got

    def expect(self, text, timeout):
        got = b""
        deadline = time.monotonic() + timeout
        while text not in got and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.2)[0]:
                got += os.read(self.master, 4096)
        return got

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def case_printer_stall(run):
    # COM2 a printer that never reads, COM3 a serial port. The host prints
    # 200,000 bytes to the printer, then "abc" to COM3: those arrive while
    # the printer still holds the rest, and SIGTERM ends the program within
    # the bound, saying how much the printer never took.
    printer, serial = Line(run, 2), Line(run, 3)
    host = st.KovaHost()
    try:
        st.configure(run, [("serial.2.mode", 3), ("serial.3.mode", 1), ("app.1.type", 1),
                           ("app.1.name", "Print"), ("app.1.pid", 97),
                           ("app.97.ansi.termno", 1), ("app.97.host.type", 1),
                           ("app.97.host.addr", "127.0.0.1"), ("app.97.host.port", host.port)])
        proc = run.start()
        output = []
        reader = threading.Thread(target=lambda: output.extend(iter(
            lambda: proc.stdout.read1(65536), b"")), daemon=True)
        reader.start()
        run.ready()
        host.accept()
        stream = ESC + b"[5i" + PRINTED + ESC + b"[4i" + ESC + b"[7iabc" + ESC + b"[6i"
        for at in range(0, len(stream), FRAME):
            host.send(b"1H" + stream[at:at + FRAME])
        got = serial.expect(b"abc", st.WAIT)
        check(got == b"abc", "COM3 got %r while the printer held its bytes" % got[-200:])

        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=st.SHUTDOWN_BOUND)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Failure("the program did not end within %d s of SIGTERM over a printer that "
                          "takes nothing" % st.SHUTDOWN_BOUND)
        reader.join(st.WAIT)
        check(proc.returncode == 0, "the program ended with %d" % proc.returncode)
        seen = run.console.expect("bytes the port did not take were dropped")
        found = re.search(rb"s>COM2: (\d+) bytes the port did not take were dropped", seen)
        check(found, "no count of the dropped bytes: %r" % seen[-2000:])
        taken = printer.read_all()
        dropped = int(found.group(1))
        # What the printer took is the start of the print, the rest is counted.
        check(0 < dropped and PRINTED.startswith(taken) and len(taken) + dropped == len(PRINTED),
              "the printer took %d bytes and %d were dropped, of %d" % (
                  len(taken), dropped, len(PRINTED)))
    finally:
        host.close()
        printer.close()
        serial.close()


if __name__ == "__main__":
    st.CASES["printer-stall"] = (case_printer_stall, True)
    sys.exit(st.main())
