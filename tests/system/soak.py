#!/usr/bin/env python3
"""A hostile-host soak of the whole program.

The real program under an X server of its own runs one application whose
host, on 127.0.0.1, sends random and malformed traffic. Every few seconds
the traffic pauses and the soak checks that the session still lives: the
host's text reaches the screen (the program's own screen dump) and a key
typed on the window reaches the host. The resident memory is read at the
start and at the end.

    soak.py <program> <QilData.bin> <OpenOVMap.txt> <case> <seconds> [exclude]

Cases: ansi-telnet (an ANSI application on a real telnet server), ansi-direct
(an ANSI application over TCP direct), kova-direct (a KOVA application over
TCP direct). exclude: comma-separated traffic classes left out, so that a
known fault does not hide the rest: deccolm (column switches followed by
resets), ctrlstr (unterminated control strings), recursion (KOVA local
procedures that call themselves).

It prints one line for the case: minutes run, bytes sent, resets, crashes,
stalls, and the resident memory at the start and at the end; it fails on a
crash and on a stall. Every wait and loop is bounded, and it ends what it
started.

Also the host of the telnet case, as telnetd runs it:
    soak.py --telnet-host <control port> <seed> [exclude]
"""
import os
import random
import re
import select
import socket
import sys
import threading
import time

PROBE_WAIT = 20  # seconds a check may take before it counts as a stall
TRAFFIC_SECONDS = 3  # of random traffic between two checks
CHUNKS_PER_SECOND = 40  # the most chunks the host sends a second

# --- The traffic -------------------------------------------------------------

ESC, CSI = b"\x1b", b"\x1b["
# Ends whatever the traffic left open: a form's definition still owed is
# paid by the caller; then a cancel, a string terminator, the printer
# controller off, a full reset, and the keyboard unlocked (a lock the host
# set outlives the reset, as it should).
SETTLE = b"\x18\x1b\\\x1b[4i\x1bc\x1bb\x1b[2l"
# The most characters a form definition announces beyond what it holds.
FORM_EXTRA = 200
# What pays a definition still owed. The terminal counts a definition in
# the characters its input gives (after UTF-8 decoding, without the
# sequences it acts on before interpreting), not in the bytes counted here,
# so it may want more than these bytes paid; a shortfall would take the
# settle's unlock as the definition's last characters, and the keys of the
# check would meet a keyboard the traffic locked. Letters beyond what the
# definition takes are only text, which the reset clears (an incomplete
# UTF-8 sequence may eat one).
SETTLE_PAD = FORM_EXTRA + 56


def no_display_controls(data):
    """The display-controls mode (CSI 3 h) shows every control from then on
    and performs none, a reset among them, as it should: the host cannot
    leave it, so the traffic never sets it (4, insert mode, instead)."""
    def mend(m):
        values = [b"4" if v.lstrip(b"0") == b"3" else v for v in m.group(2).split(b";")]
        return m.group(1) + b";".join(values) + b"h"
    return re.sub(rb"(\x1b\[|\x9b)([0-9;]*)h", mend, data)


class AnsiTraffic:
    """Random and malformed ANSI host traffic, chunk by chunk."""

    def __init__(self, seed, exclude):
        self.rng = random.Random(seed)
        self.exclude = exclude
        self.owed = 0  # definition bytes a form header announced but not sent
        self.resets = 0
        self.settled = False
        kinds = [self.text, self.huge_parameters, self.many_parameters, self.bad_utf8,
                 self.pages, self.form, self.random_bytes, self.modes]
        if "ctrlstr" not in exclude:
            kinds.append(self.control_string)
        if "deccolm" not in exclude:
            kinds.append(self.columns_and_reset)
        self.kinds = kinds

    def chunk(self):
        owed = self.owed
        out = no_display_controls(self.rng.choice(self.kinds)())
        if owed:
            # what an earlier form's definition eats of this chunk
            self.owed = max(0, owed - len(out))
        return out

    def settle(self):
        # The first pause comes right after what the random traffic leaves
        # now and then, so that every soak meets it.
        lead = b"" if self.settled else self.underpaid_form()
        self.settled = True
        self.owed = 0
        self.resets += 1
        return lead + b"x" * SETTLE_PAD + SETTLE

    def underpaid_form(self):
        """The keyboard locked, UTF-8 on, and a form definition whose
        announced bytes are paid in two-byte characters: the terminal still
        waits for characters of it."""
        definition, paid = b"F::", b"\xc3\xa9" * 8 + b"x"
        return (CSI + b"2h" + ESC + b"%G" + CSI + b">%df" % (len(definition) + len(paid)) +
                definition + paid)

    def number(self):
        r = self.rng.random()
        if r < 0.6:
            return b"%d" % self.rng.randrange(100)
        if r < 0.9:
            return b"%d" % self.rng.randrange(1 << 32)
        return b"9" * self.rng.randrange(10, 400)

    def final(self):
        return bytes([self.rng.choice(b"@ABCDEFGHIJKLMPSTXZ`abcdefghlmnpqrsuxz")])

    def text(self):
        rng = self.rng
        line = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(1, 120)))
        moves = CSI + b"%d;%dH" % (rng.randrange(0, 30), rng.randrange(0, 140))
        return moves + line + rng.choice([b"\r\n", b"\n", b"", b"\x08\t"])

    def huge_parameters(self):
        rng = self.rng
        head = rng.choice([b"", b"?", b">", b"!", b"="])
        return CSI + head + b";".join(self.number() for _ in range(rng.randrange(1, 4))) + \
            rng.choice([b"", b" ", b"\"", b"$"]) + self.final()

    def many_parameters(self):
        rng = self.rng
        count = rng.randrange(16, 3000)
        return CSI + rng.choice([b"", b"?"]) + b";".join(
            b"%d" % rng.randrange(60) for _ in range(count)) + self.final()

    def control_string(self):
        rng = self.rng
        opener = rng.choice([ESC + b"P", ESC + b"]", ESC + b"_", ESC + b"^", b"\x90", b"\x9d"])
        body = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(0, 3000)))
        return opener + body  # never terminated

    def bad_utf8(self):
        rng = self.rng
        body = bytes(rng.randrange(0x80, 0x100) for _ in range(rng.randrange(1, 200)))
        return ESC + b"%G" + body + rng.choice([b"\xc3", b"\xe2\x82", b"\xf4\x90\x80\x80"]) + \
            rng.choice([b"", ESC + b"%@"])

    def columns_and_reset(self):
        rng = self.rng
        switch = CSI + b"?3" + rng.choice([b"h", b"l"])
        filler = CSI + b"%d;%dH" % (rng.randrange(1, 30), rng.randrange(1, 140)) + b"W" * 60
        self.resets += 1
        return switch + filler + rng.choice([ESC + b"c", CSI + b"!p"])

    def pages(self):
        rng = self.rng
        return b"".join(rng.choice([CSI + b"%dU" % rng.randrange(4), CSI + b"%dV" % rng.randrange(4),
                                    CSI + b"%d P" % rng.randrange(10),
                                    CSI + b"%d Q" % rng.randrange(10)])
                        for _ in range(rng.randrange(1, 8))) + self.text()

    def modes(self):
        rng = self.rng
        mode = rng.choice([b"2", b"4", b"12", b"20", b"?1", b"?5", b"?6", b"?7", b"?25", b"?42"])
        return CSI + mode + rng.choice([b"h", b"l"]) + self.text()

    def random_bytes(self):
        return bytes(self.rng.randrange(256) for _ in range(self.rng.randrange(1, 400)))

    def field(self):
        rng = self.rng
        name = rng.choice([b"A", b"B", b"USER", b"PIN", b"F%d" % rng.randrange(100), b""])
        parts = [name, b"%d" % rng.randrange(-2, 40), b"%d" % rng.randrange(-2, 160),
                 b"%d" % rng.randrange(0, 300),
                 bytes(rng.choice(b"EJZMNVXACTDOIBRU") for _ in range(rng.randrange(0, 5)))]
        if rng.random() < 0.5:
            parts.append(bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(0, 40)))
                         .replace(b"}", b"").replace(b"{", b""))
        return b"{" + b":".join(parts) + b"}"

    def form(self):
        rng = self.rng
        flags = rng.choice([b"", b"V", b"E", b"L", b"R", b"U", b"D", b"M", b"LV", b"UV"])
        name = rng.choice([b"LOGIN", b"F", b"VIEW", b"W"])
        definition = name + b":" + flags + b":" + b":".join(
            self.field() for _ in range(rng.randrange(0, 8)))
        r = rng.random()
        if r < 0.6:
            length = len(definition)
        elif r < 0.8:
            length = rng.randrange(0, len(definition) + 1)  # short: the rest is text
        else:
            length = len(definition) + rng.randrange(1, FORM_EXTRA)  # long: owed
        self.owed = max(0, length - len(definition))
        return CSI + b">%df" % length + definition


KOVA_END = b"\xff\xef"


class KovaTraffic:
    """Random and malformed KOVA host messages."""

    def __init__(self, seed, exclude):
        self.rng = random.Random(seed)
        self.exclude = exclude

    def digits(self, n):
        return bytes(self.rng.choice(b"0123456789") for _ in range(n))

    def command(self):
        rng = self.rng
        r = rng.randrange(14)
        if r == 0:  # field text, right and wrong lengths
            text = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(0, 30)))
            length = rng.choice([len(text), rng.randrange(100), 999])
            return b"f%d%s%02d%s" % (rng.randrange(10), self.digits(2), min(length, 99), text)
        if r == 1:  # input fields
            return b"i%s%s%s" % (self.digits(2), bytes([rng.choice(b"0123:;")]), self.digits(3))
        if r == 2:
            return b"o%d" % rng.randrange(10)
        if r == 3:  # procedures
            body = b"".join(self.simple() for _ in range(rng.randrange(0, 4)))
            if "recursion" not in self.exclude and rng.random() < 0.2:
                return b"P1X1BX1"
            return b"P%d%sP/" % (rng.randrange(4), body) + rng.choice([b"", b"X%d" % rng.randrange(4)])
        if r == 4:
            return b"!"
        if r == 5:  # a length that runs past the message
            return bytes([rng.choice(b"AfiDjsp")]) + self.digits(rng.randrange(0, 6))
        if r == 6:
            return b"I" + bytes([0x30 + rng.randrange(120)]) + b"K" * rng.randrange(0, 130)
        if r == 7:
            return b"l" + self.simple()
        return self.simple()

    def simple(self):
        rng = self.rng
        return rng.choice([b"K1", b"K2", b"B", b"Q", b"1N1E", b"$3", b"L1", b"F", b"%3", b"l2",
                           b"a04Hi!", b"E", b"y1D2##", b"w02##", b"u02AB", b"G21", b"m",
                           b"S15", b"d0", b"s1", b"r0", b"R", b"M2", b"W0", b"#o",
                           bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(1, 6)))])

    def message(self):
        rng = self.rng
        if rng.random() < 0.05:
            return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 60)))
        return b"".join(self.command() for _ in range(rng.randrange(1, 6)))


# --- The host of the telnet case (run by telnetd) ----------------------------

def telnet_host(control_port, seed, exclude):
    """Sends the traffic on stdout (the connection), reads the terminal's
    bytes from stdin, and takes its orders on the control connection:
    "pause" (settle, then answer "paused"), "send <hex>", "resume", "stop";
    it reports "in <hex>" for what the terminal sent and "sent <n> <resets>"."""
    import tty
    tty.setraw(0)
    control = socket.create_connection(("127.0.0.1", control_port), timeout=30)
    control.settimeout(None)
    traffic = AnsiTraffic(seed, exclude)
    lock = threading.Lock()
    state = {"pause": False, "stop": False, "sent": 0}
    wake = threading.Event()

    def report(line):
        with lock:
            control.sendall(line.encode() + b"\n")

    def write(data):
        os.write(1, data)
        state["sent"] += len(data)

    def orders():
        pending = b""
        while not state["stop"]:
            data = control.recv(4096)
            if not data:
                state["stop"] = True
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                word, _, arg = line.decode().partition(" ")
                if word == "pause":
                    state["pause"] = True
                elif word == "resume":
                    state["pause"] = False
                elif word == "send":
                    state.setdefault("queue", []).append(bytes.fromhex(arg))
                elif word == "stop":
                    state["stop"] = True
                wake.set()
        wake.set()

    def keys():
        while not state["stop"]:
            ready, _, _ = select.select([0], [], [], 0.5)
            if ready:
                data = os.read(0, 4096)
                if not data:
                    state["stop"] = True
                    break
                report("in " + data.hex())
        wake.set()

    threading.Thread(target=orders, daemon=True).start()
    threading.Thread(target=keys, daemon=True).start()
    settled = False
    while not state["stop"]:
        for data in state.pop("queue", []):
            write(data)
        if state["pause"]:
            if not settled:
                write(traffic.settle())
                settled = True
                report("paused %d %d" % (state["sent"], traffic.resets))
            wake.wait(0.5)
            wake.clear()
            continue
        settled = False
        write(traffic.chunk())
        time.sleep(1 / CHUNKS_PER_SECOND)
    return 0


# --- The soak ----------------------------------------------------------------

class Stall(Exception):
    pass


def bounded(what, probe, seconds=PROBE_WAIT, every=0.3, between=None):
    deadline = time.monotonic() + seconds
    while True:
        if probe():
            return
        if time.monotonic() >= deadline:
            raise Stall(what)
        if between:
            between()
        time.sleep(every)


def rss_kb(proc):
    try:
        with open("/proc/%d/status" % proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Figures:
    def __init__(self, case):
        self.case = case
        self.started = time.monotonic()
        self.sent = 0
        self.resets = 0
        self.crashes = 0
        self.stalls = 0
        self.checks = 0
        self.rss_start = self.rss_end = 0
        self.notes = []

    def line(self):
        return ("soak %s: %.1f minutes, %d bytes sent, %d resets, %d crashes, %d stalls, "
                "%d checks, RSS %d kB at start, %d kB at end" % (
                    self.case, (time.monotonic() - self.started) / 60, self.sent, self.resets,
                    self.crashes, self.stalls, self.checks, self.rss_start, self.rss_end))


class AnsiLink:
    """What the soak asks of an ANSI host: pause (and settle), send, resume,
    the bytes the terminal sent, the figures."""

    def keys_seen(self):
        with self.lock:
            return bytes(self.received)

    def forget_keys(self):
        with self.lock:
            self.received.clear()


class TelnetLink(AnsiLink):
    def __init__(self, st, seed, exclude, folder):
        self.lock = threading.Lock()
        self.received = bytearray()
        self.sent = self.resets = 0
        self.paused = threading.Event()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.5)
        wrapper = os.path.join(folder, "soak-host")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s -B %s --telnet-host %d %d %s\n" % (
                sys.executable, os.path.abspath(__file__), self.listener.getsockname()[1], seed,
                ",".join(exclude) or "-"))
        os.chmod(wrapper, 0o755)
        self.server = st.TelnetHost(wrapper)
        self.port = self.server.port
        self.control = None
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        # One host connection after another (each session start makes one).
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            conn.settimeout(0.5)
            self.control = conn
            pending = b""
            while not self.stopping:
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    word, _, arg = line.decode().partition(" ")
                    if word == "in":
                        with self.lock:
                            self.received += bytes.fromhex(arg)
                            del self.received[:-8192]
                    elif word == "paused":
                        sent, resets = arg.split()
                        self.sent, self.resets = int(sent), int(resets)
                        self.paused.set()
            conn.close()

    def order(self, line):
        if self.control is not None:
            try:
                self.control.sendall(line.encode() + b"\n")
            except OSError:
                pass

    def connected(self):
        return self.control is not None

    def pause(self):
        self.paused.clear()
        self.order("pause")

    def is_paused(self):
        return self.paused.is_set()

    def send(self, data):
        self.order("send " + data.hex())

    def resume(self):
        self.order("resume")

    def stop(self):
        self.order("stop")
        self.stopping = True
        self.thread.join(30)
        self.listener.close()
        self.server.stop()


def direct_frame(kind, data, term=b""):
    return term + kind + data.replace(b"\xff", b"\xff\xff") + KOVA_END


class DirectReader:
    """Frames from the terminal on a TCP-direct connection."""

    def __init__(self, conn):
        self.conn = conn
        self.pending = b""

    def frames(self, timeout):
        """The frames that arrive within timeout (at least one wait)."""
        out = []
        ready, _, _ = select.select([self.conn], [], [], timeout)
        if ready:
            data = self.conn.recv(65536)
            if not data:
                raise EOFError
            self.pending += data
        while True:
            at = 0
            while True:
                at = self.pending.find(b"\xff", at)
                if at < 0 or at + 1 >= len(self.pending):
                    return out
                if self.pending[at + 1] == 0xFF:
                    at += 2
                    continue
                if self.pending[at + 1] == 0xEF:
                    break
                at += 1
            raw, self.pending = self.pending[:at], self.pending[at + 2:]
            out.append(raw.replace(b"\xff\xff", b"\xff"))


def listen_low_port():
    # The configured host port is at most 9999.
    for attempt in range(400):
        port = 2000 + (os.getpid() * 11 + attempt * 17) % 7999
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.bind(("127.0.0.1", port))
            sock.listen(4)
            return sock, port
        except OSError:
            sock.close()
    raise RuntimeError("no free host port")


class DirectAnsiLink(AnsiLink):
    """An ANSI host over TCP direct, in this process."""

    def __init__(self, seed, exclude):
        self.lock = threading.Lock()
        self.received = bytearray()
        self.traffic = AnsiTraffic(seed, exclude)
        self.listener, self.port = listen_low_port()
        self.listener.settimeout(0.5)
        self.sent = 0
        self.conn = None
        self.want_pause = False
        self.paused = threading.Event()
        self.queue = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @property
    def resets(self):
        return self.traffic.resets

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            conn.settimeout(10)
            self.conn = conn
            reader = DirectReader(conn)
            settled = False
            try:
                while not self.stopping:
                    for raw in reader.frames(1 / CHUNKS_PER_SECOND):
                        kind = raw.lstrip(b"0123456789")[:1]
                        if kind == b"R":
                            with self.lock:
                                self.received += raw.lstrip(b"0123456789")[1:]
                                del self.received[:-8192]
                    queued, self.queue = self.queue, []
                    for data in queued:
                        self.write(data)
                    if self.want_pause:
                        if not settled:
                            self.write(self.traffic.settle())
                            settled = True
                            self.paused.set()
                        continue
                    settled = False
                    self.write(self.traffic.chunk())
            except (EOFError, OSError):
                pass
            conn.close()
            self.conn = None

    def write(self, data):
        self.conn.sendall(direct_frame(b"H", data))
        self.sent += len(data)

    def connected(self):
        return self.conn is not None

    def pause(self):
        self.paused.clear()
        self.want_pause = True

    def is_paused(self):
        return self.paused.is_set()

    def send(self, data):
        self.queue.append(data)

    def resume(self):
        self.want_pause = False

    def stop(self):
        self.stopping = True
        self.thread.join(30)
        self.listener.close()


def configure(st, run, settings):
    proc = run.start()
    run.ready()
    for key, value in settings:
        run.console.command("cfg put %s %s" % (key, value), 'Put "%s"' % key)
    run.console.command("cfg commitCache", "Cache committed successfully.")
    code, out = run.stop(proc)
    st.check(code == 0, "the first run ended with %d: %s" % (code, out[-2000:]))


def ansi_settings(port, host_type):
    return (("app.1.type", "1"), ("app.1.name", "Soak"), ("app.1.pid", "97"),
            ("app.97.ansi.termno", "1"), ("app.97.host.type", host_type),
            ("app.97.host.addr", "127.0.0.1"), ("app.97.host.port", str(port)))


def soak_ansi(st, run, figures, seconds, link):
    proc = run.start()
    window = run.ready()
    figures.rss_start = rss_kb(proc)
    bounded("the session did not connect to the host", link.connected, 30)
    end = time.monotonic() + seconds
    number = 0
    failed_in_a_row = 0
    while time.monotonic() < end and failed_in_a_row < 3:
        time.sleep(min(TRAFFIC_SECONDS, max(0, end - time.monotonic())))
        if proc.poll() is not None:
            break
        number += 1
        try:
            check_ansi(st, run, window, link, number)
            failed_in_a_row = 0
        except (Stall, st.Failure) as stall:
            figures.stalls += 1
            failed_in_a_row += 1
            figures.notes.append("check %d: %s" % (number, stall))
        figures.checks += 1
        link.resume()
    return proc


def check_ansi(st, run, window, link, number):
    # F30 ends a form the traffic left up (its host data waits behind it).
    def f30():
        run.focus(window)
        run.tool("xdotool", "key", "ctrl+F10")
    link.pause()
    bounded("the host could not settle the session", link.is_paused, between=f30, every=1)
    mark = "soak check %d" % number
    link.send(b"\x1b[2J\x1b[1;1H" + mark.encode())
    try:
        bounded("%r never reached the screen" % mark,
                lambda: any(mark in row for row in st.row_list(run, "ansi")), between=f30,
                every=1)
    except Stall as stall:
        rows = [row for row in st.row_list(run, "ansi") if row.strip()]
        raise Stall("%s; the screen shows %r" % (stall, rows[:6]))
    link.forget_keys()
    typed = "k%dq" % number
    run.console.seen = b""
    run.focus(window)
    run.tool("xdotool", "type", "--delay", "30", typed)
    # (a telnet link in line mode sends the line at Return)
    run.tool("xdotool", "key", "Return")
    try:
        bounded("the key %r never reached the host" % typed,
                lambda: typed.encode() in link.keys_seen())
    except Stall as stall:
        rows = [row for row in st.row_list(run, "ansi") if row.strip()]
        routed = [line for line in run.console.seen.decode(errors="replace").splitlines()
                  if "KeyBoard Input" in line]
        raise Stall("%s; the host got %r; the screen shows %r; the keyboard routed %r" % (
            stall, link.keys_seen()[-200:], rows[:4], routed[-6:]))


class KovaLink:
    """The KOVA host, in this process: random messages one at a time, each
    waiting for its acknowledgement; a session reset closes the link."""

    def __init__(self, seed, exclude):
        self.traffic = KovaTraffic(seed, exclude)
        self.listener, self.port = listen_low_port()
        self.conn = self.reader = None
        self.sent = 0
        self.resets = 0

    def accept(self, timeout):
        if self.conn:
            self.conn.close()
            self.conn = None
        ready, _, _ = select.select([self.listener], [], [], timeout)
        if not ready:
            raise Stall("the terminal did not connect")
        self.conn, _ = self.listener.accept()
        self.reader = DirectReader(self.conn)
        self.expect(lambda f: f == b"1I", "the terminal did not begin with 1I")

    def send(self, payload):
        self.conn.sendall(direct_frame(b"1H", payload))
        self.sent += len(payload)

    def expect(self, wanted, what, timeout=PROBE_WAIT):
        """Waits for a frame that wanted accepts; EOFError when the link closes."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for frame in self.reader.frames(max(0.01, deadline - time.monotonic())):
                if wanted(frame):
                    return frame
        raise Stall(what)

    def exchange(self, payload, timeout=5):
        """A random message: True when acknowledged, False when the link
        closed (a reset)."""
        try:
            self.send(payload)
            self.expect(lambda f: f == b"1H", "no acknowledgement", timeout)
            return True
        except (EOFError, OSError):
            return False
        except Stall:
            return True  # waiting for a key, say: the next check sorts it out

    def stop(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


def soak_kova(st, run, figures, seconds, link):
    proc = run.start()
    window = run.ready()
    figures.rss_start = rss_kb(proc)
    link.accept(30)
    end = time.monotonic() + seconds
    number = 0
    failed_in_a_row = 0
    while time.monotonic() < end and failed_in_a_row < 3:
        until = min(end, time.monotonic() + TRAFFIC_SECONDS)
        while time.monotonic() < until:
            if link.conn is None:
                # a reset: the operator's Return lets the session connect again
                run.focus(window)
                run.tool("xdotool", "key", "Return")
                try:
                    link.accept(2)
                except Stall:
                    continue
            if not link.exchange(link.traffic.message()):
                link.resets += 1
                link.conn.close()
                link.conn = None
            time.sleep(1 / CHUNKS_PER_SECOND)
        if proc.poll() is not None:
            break
        number += 1
        try:
            check_kova(st, run, window, link, number)
            failed_in_a_row = 0
        except (Stall, st.Failure, EOFError, OSError) as stall:
            figures.stalls += 1
            failed_in_a_row += 1
            figures.notes.append("check %d: %s" % (number, stall))
            if link.conn is None:
                try:
                    link.accept(5)
                except Stall:
                    pass
        figures.checks += 1
    return proc


# Completes whatever command the traffic left incomplete (the longest is a
# 12-byte fixed part or a 207-byte tail; '0' ends a counted tail at once),
# then a code the interpreter does not know: a reset, wherever the session's
# segmenter stood. A single unknown code is not enough: a command cut off at
# the end of a message eats the next message's bytes, across a new
# connection too (a link loss is no reset), and the probe after it with it.
FORCE_RESET = b"0" * 230 + b"H"


def check_kova(st, run, window, link, number):
    # A reset brings the session to a known state; the operator's Return
    # lets it connect again.
    if link.conn is not None:
        try:
            link.send(FORCE_RESET)
            link.expect(lambda f: False, "", PROBE_WAIT)
        except (EOFError, OSError):
            pass  # the reset closed the link
        except Stall:
            raise Stall("the session did not reset on an unknown code")
        finally:
            if link.conn is not None:
                link.conn.close()
            link.conn = None
    link.resets += 1
    deadline = time.monotonic() + PROBE_WAIT
    while link.conn is None:
        run.focus(window)
        run.tool("xdotool", "key", "Return")
        try:
            link.accept(2)
        except Stall:
            if time.monotonic() > deadline:
                raise Stall("the terminal did not connect again after its reset")
    # The host's auto-reply setting (a test facility: '$' 'a' function key,
    # seconds) is a parameter, which a reset keeps: the traffic may have
    # switched it on, and it would fill and send the check's field itself.
    link.send(b"$3a00")
    link.expect(lambda f: f == b"1H", "the auto-reply setting was not acknowledged")
    text = b"S%04d" % (number % 10000)
    link.send(b"f0555" + text)
    link.expect(lambda f: f == b"1H", "the text was not acknowledged")
    try:
        bounded("%r never reached the screen" % text,
                lambda: st.screen_rows(run, "kova").get(5, "")[5:10] == text.decode())
    except Stall as stall:
        rows = {r: t for r, t in st.screen_rows(run, "kova").items() if t.strip()}
        raise Stall("%s; the screen shows %r" % (stall, rows))
    link.send(b"i05:30:o0")
    link.expect(lambda f: f == b"1H", "the field was not acknowledged")

    # The acknowledgement comes at receipt, the unlock when the commands
    # run: keys typed before it are refused, as they should be. (A Return
    # that the reconnection above pressed once too often may also have sent
    # a packet, which locks until the host answers; the 'o' unlocks again.)
    def status():
        rows = st.screen_rows(run, "kova")
        return rows.get(max(rows), "") if rows else ""
    try:
        bounded("the keyboard stayed locked", lambda: "LOCK-" not in status() and
                "NEXT-" not in status())
    except Stall as stall:
        raise Stall("%s; the status line shows %r" % (stall, status()))
    run.focus(window)
    run.tool("xdotool", "type", "--delay", "30", "AB")
    run.tool("xdotool", "key", "Return")
    try:
        link.expect(lambda f: f == b"1RF00=02AB", "the typed field never reached the host")
    except Stall as stall:
        rows = {r: t for r, t in st.screen_rows(run, "kova").items() if t.strip()}
        raise Stall("%s; the screen shows %r" % (stall, rows))


def main():
    if sys.argv[1] == "--telnet-host":
        exclude = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else set()
        return telnet_host(int(sys.argv[2]), int(sys.argv[3]), exclude)
    # system_test reads its paths and the case from the same arguments
    import system_test as st
    case, seconds = sys.argv[4], float(sys.argv[5])
    exclude = set(a for a in (sys.argv[6] if len(sys.argv) > 6 else "").split(",") if a)
    unknown = exclude - {"deccolm", "ctrlstr", "recursion"}
    if unknown:
        print("FAILED: unknown traffic classes %s" % ",".join(sorted(unknown)))
        return 2
    seed = int(os.environ.get("SOAK_SEED", "0")) or int(time.time() * 1000) % 1000000
    print("soak %s: seed %d, %g seconds%s" % (
        case, seed, seconds, ", without " + ",".join(sorted(exclude)) if exclude else ""),
        flush=True)
    figures = Figures(case)
    run = st.Run()
    link = proc = None
    try:
        if case == "ansi-telnet":
            link = TelnetLink(st, seed, exclude, run.dir)
            configure(st, run, ansi_settings(link.port, "0"))
            figures.started = time.monotonic()
            proc = soak_ansi(st, run, figures, seconds, link)
        elif case == "ansi-direct":
            link = DirectAnsiLink(seed, exclude)
            configure(st, run, ansi_settings(link.port, "1"))
            figures.started = time.monotonic()
            proc = soak_ansi(st, run, figures, seconds, link)
        elif case == "kova-direct":
            link = KovaLink(seed, exclude)
            configure(st, run, (("app.1.type", "2"), ("app.1.pid", "116"),
                                ("app.1.name", "Orders"), ("app.116.host.addr", "127.0.0.1"),
                                ("app.116.host.port", str(link.port)),
                                ("app.116.host.type", "1")))
            figures.started = time.monotonic()
            proc = soak_kova(st, run, figures, seconds, link)
        else:
            print("FAILED: no case %r" % case)
            return 2
        figures.rss_end = rss_kb(proc)
        if proc.poll() is not None:
            figures.crashes += 1
            out = proc.stdout.read().decode(errors="replace")
            figures.notes.append("the program ended with %d: %s" % (proc.returncode, out[-6000:]))
        else:
            code, out = run.stop(proc)
            if code != 0:
                figures.crashes += 1
                figures.notes.append("the program ended with %d at the end: %s" % (
                    code, out[-6000:]))
    except (st.Failure, Stall, OSError, RuntimeError) as failure:
        figures.notes.append("the soak could not go on: %s" % failure)
        figures.stalls += 1
    finally:
        figures.sent = link.sent if link else 0
        figures.resets = link.resets if link else 0
        if link:
            link.stop()
        run.cleanup()
    print(figures.line())
    for note in figures.notes:
        print("  " + note)
    # A stall is a session that lost its keys or its host: as much a fault
    # as a crash, in the short run of the tests too.
    if figures.crashes or figures.stalls:
        print("FAILED: %d crashes, %d stalls" % (figures.crashes, figures.stalls))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
