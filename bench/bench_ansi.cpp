// The program's own path for host bytes, side by side with two other
// terminal libraries taking the same bytes. The peers serve only as
// yardsticks here.
//
// A real session (its receiver, its host thread, the interpreter and the
// window library) connected to a silent loopback TCP-direct host: each
// stream is handed to the session's receiver in the radio manager's blocks
// of 512 bytes, as the radio manager would, while the receiver can take
// more; the time runs until the session's answer to a cursor report at the
// stream's end reaches the host, so every byte before it has been
// interpreted and drawn. The screen the stream leaves is then compared with
// libvterm's and libtsm's, so that the figure cannot come from a path that
// draws less.
//
// The streams, with only what all three handle alike:
//   (a) plain text: lines of 79 printable characters with CR LF;
//   (b) escape-heavy text: renditions, cursor addressing, erasing in line
//       and page, scroll regions with line feeds at their bottom;
//   (c) dense short lines: 1 to 6 characters with CR LF, scrolling all the
//       time;
//   (d) top refreshing its screen, and (e) an editing session in vim with
//       256 xterm colours, both recorded from the real programs on an 80x24
//       pseudo-terminal with TERM=vt220 (streams/record.py);
//   (f) a VT220 mix: designations (most of them of the set already there,
//       as after every rendition), DECSC/DECRC, IL/DL/ICH/DCH/ECH, RI/IND,
//       G1 through SO/SI, insert mode and other mode changes;
//   (g) boxes drawn as menu and dialog programs draw them: G0 switched to
//       line drawing and back around each piece;
//   (h) characters inserted and deleted at column 1;
//   (i) 8-bit C1 controls (CSI, IND, NEL, RI) with media copies of the
//       page, which has qualified areas. libtsm reads only UTF-8, so it
//       takes these controls as their UTF-8 encodings;
//   (j) with the UTF-8 host set ("Unicode UTF-8"): the text of (a) and (b)
//       in turn, its characters UTF-8: ASCII, accented Latin letters, box
//       drawing, CJK (two columns each), and pieces of boxes drawn with the
//       special graphics in G0 as menu programs draw them;
//   (k) dialog's progress gauge and (l) a small curses program changing a
//       few cells of a table at a time, both with TERM=vt220, and (m) htop
//       with TERM=xterm, recorded as (d) and (e) are;
//   (n) one character per cursor position, (o) one character per
//       rendition, (p) sequences that draw nothing;
//   (q) selected areas: SSA, text, ESA at cells anywhere, 8-bit controls
//       with the ISO 8859-1 host set, and (r) Greek text in UTF-8 reaching
//       that session, whose second bytes hold SSA/ESA, SPA/EPA and other
//       C1 controls.
// The recorded streams, and the generated ones, are repeated to about 4 MiB.
// Every rate is of wall time (the session's work is on its own threads),
// each the median of interleaved repetitions; the ratios at the end
// compare the session with the faster peer on each stream. Everything runs
// on the one processor the benchmark starts on, the session's threads (the
// feeder's too) as well as the peers: on a virtual machine processors can
// differ in speed by half from one to the next, and a session's threads,
// new for each repetition, would otherwise land on whichever the system
// picks while the peers stay on the main thread's.
#include "ansi_harness.h"

#include "rman/RmanTask.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "bench_peers.h"
#include "bench_session.h"
#include "osl/oslLog.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4u << 20;
constexpr size_t kBlock = 4096;      // the peers' blocks
constexpr size_t kRadioBlock = 512;  // the radio manager's blocks
constexpr double kGoal = 1.5;        // the session against the faster peer
// Ahead of every stream: a reset, and autowrap on for all three.
const char kPrelude[] = "\x1b" "c\x1b[?7h";

// The same streams on every run.
using Lcg = bench::Lcg;
char Printable(Lcg& r) {
    return char(0x20 + r.Below(0x7F - 0x20));
}

std::string Plain() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        for (int i = 0; i < 79; ++i)
            s += Printable(r);
        s += "\r\n";
    }
    return s;
}

std::string EscapeHeavy() {
    static const char* const kRenditions[] = {"\x1b[0m",   "\x1b[1m",   "\x1b[4m", "\x1b[7m",
                                              "\x1b[1;7m", "\x1b[4;7m", "\x1b[m"};
    Lcg r(4711);
    std::string s;
    char text[40];
    while (s.size() < kStreamBytes) {
        switch (r.Below(6)) {
        case 0: // a scroll region and a few line feeds at its bottom
            std::snprintf(text, sizeof text, "\x1b[%u;%ur\x1b[%u;1H\n\n\n", 2 + r.Below(5),
                          12 + r.Below(12), 12 + r.Below(12));
            s += text;
            s += "\x1b[r";
            break;
        case 1:
            s += r.Below(2) ? "\x1b[K" : "\x1b[1K";
            break;
        case 2:
            if (r.Below(50) == 0) s += "\x1b[J";
            break;
        default:
            break;
        }
        std::snprintf(text, sizeof text, "\x1b[%u;%uH", 1 + r.Below(kRows), 1 + r.Below(60));
        s += text;
        s += kRenditions[r.Below(7)];
        const uint32_t n = 4 + r.Below(16);
        for (uint32_t i = 0; i < n; ++i)
            s += Printable(r);
    }
    return s;
}

std::string ShortLines() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        const uint32_t n = 1 + r.Below(6);
        for (uint32_t i = 0; i < n; ++i)
            s += Printable(r);
        s += "\r\n";
    }
    return s;
}

// The bytes a program sent, as recorded in streams/, repeated.
std::string Recorded(const char* name) {
    const std::string path = std::string(ORVALIS_BENCH_STREAMS) + "/" + name;
    std::string once;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            once.append(buffer, n);
        std::fclose(f);
    }
    if (once.empty()) {
        std::fprintf(stderr, "bench_ansi: %s could not be read\n", path.c_str());
        std::exit(1);
    }
    std::string s;
    while (s.size() < kStreamBytes)
        s += once;
    return s;
}

std::string Top() {
    return Recorded("top_vt220.bin");
}

std::string Vim() {
    return Recorded("vim_vt220.bin");
}

std::string Text(Lcg& r, uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; ++i)
        s += Printable(r);
    return s;
}

std::string At(uint32_t row, uint32_t column, const char* csi = "\x1b[") {
    char text[24];
    std::snprintf(text, sizeof text, "%s%u;%uH", csi, row, column);
    return text;
}

std::string Csi(uint32_t n, char final, const char* csi = "\x1b[") {
    char text[24];
    std::snprintf(text, sizeof text, "%s%u%c", csi, n, final);
    return text;
}

std::string Vt220Mix() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        const uint32_t row = 1 + r.Below(kRows);
        const uint32_t column = 1 + r.Below(70);
        switch (r.Below(12)) {
        case 0:
            s += At(row, column) + Text(r, 4 + r.Below(12));
            break;
        case 1: // a status line written without losing the place
            s += "\x1b"
                 "7" +
                 At(kRows, 1) + "\x1b[7m" + Text(r, 10 + r.Below(20)) +
                 "\x1b[m\x1b(B\x1b"
                 "8";
            break;
        case 2:
            s += At(row, 1) + Csi(1 + r.Below(3), 'L');
            break;
        case 3:
            s += At(row, 1) + Csi(1 + r.Below(3), 'M');
            break;
        case 4:
            s += At(row, column) + Csi(1 + r.Below(8), '@') + Text(r, 1 + r.Below(8));
            break;
        case 5:
            s += At(row, column) + Csi(1 + r.Below(8), 'P');
            break;
        case 6:
            s += At(row, column) + Csi(1 + r.Below(10), 'X');
            break;
        case 7: // reverse index at the top scrolls down
            s += At(1, column) + "\x1bM" + Text(r, 3 + r.Below(10));
            break;
        case 8: // index at the bottom scrolls up
            s += At(kRows, column) +
                 "\x1b"
                 "D" +
                 Text(r, 3 + r.Below(10));
            break;
        case 9: // each rendition ends as a VT220's sgr0 does
            s += At(row, column) + "\x1b[1m" + Text(r, 2 + r.Below(8)) + "\x1b[m\x1b(B" +
                 Text(r, 2 + r.Below(8));
            break;
        case 10: // line drawing in G1, shifted in and out
            s += At(row, column) + "\x1b)0\x0elqqk\x0f" + Text(r, 2 + r.Below(6)) + "\x0ex\x0f";
            break;
        default: // insert mode and modes that change nothing drawn
            s += At(row, column) + "\x1b[4h" + Text(r, 1 + r.Below(6)) + "\x1b[4l" +
                 (r.Below(2) ? "\x1b[?25l" : "\x1b[?25h") + (r.Below(2) ? "\x1b[?1h" : "\x1b[?1l");
            break;
        }
    }
    return s;
}

std::string LineDrawing() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        const uint32_t height = 3 + r.Below(8);
        const uint32_t width = 10 + r.Below(30);
        const uint32_t top = 1 + r.Below(kRows - height + 1);
        const uint32_t left = 1 + r.Below(kColumns - width + 1);
        const std::string line(width - 2, 'q');
        s += r.Below(2) ? "\x1b[0;1m" : "\x1b[m\x1b(B";
        s += At(top, left) + "\x1b(0l" + line + "k\x1b(B";
        for (uint32_t k = 1; k + 1 < height; ++k) {
            s += At(top + k, left);
            if (k == 2 && height > 5) {
                s += "\x1b(0t" + line + "u\x1b(B";
                continue;
            }
            s += "\x1b(0x\x1b(B" + Text(r, width - 2) + "\x1b(0x\x1b(B";
        }
        s += At(top + height - 1, left) + "\x1b(0m" + line + "j\x1b(B";
    }
    return s;
}

std::string ColumnOne() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        const uint32_t n = 1 + r.Below(8);
        s += At(1 + r.Below(kRows), 1);
        if (r.Below(2))
            s += Csi(n, '@') + Text(r, n);
        else
            s += Csi(n, 'P');
    }
    return s;
}

std::string C1MediaCopy() {
    Lcg r(4711);
    // Every cell from the page's start to the cursor is sent, and the
    // page has areas. (The 7-bit CSI first ends the DEC private sequence
    // of the prelude for libvterm, which otherwise reads no 8-bit CSI.)
    std::string s = "\x1b[H\x9b"
                    "17h";
    for (uint32_t row = 2; row <= kRows; row += 3)
        s += At(row, 1 + r.Below(40), "\x9b") + "\x9bo";
    while (s.size() < kStreamBytes) {
        s += At(1 + r.Below(kRows), 1 + r.Below(60), "\x9b") + Csi(r.Below(8), 'm', "\x9b") +
             Text(r, 4 + r.Below(16));
        switch (r.Below(8)) {
        case 0:
            s += "\x84"; // IND
            break;
        case 1:
            s += "\x85"; // NEL
            break;
        case 2:
            s += "\x8d"; // RI
            break;
        case 3:
            s += "\x9bK";
            break;
        case 4:
            s += Csi(1 + r.Below(4), '@', "\x9b") + Csi(1 + r.Below(4), 'P', "\x9b");
            break;
        case 5:
            s += "\x9b"
                 "0i";
            break;
        case 6:
            s += "\x9bi";
            break;
        default:
            break;
        }
    }
    return s;
}

// UTF-8 text of exactly `columns` (even) columns from an odd column, in
// words of one kind each, as text in these scripts comes: ASCII, Latin
// words with accents, CJK words (two columns a character), runs of box
// drawing. A CJK word begins at an odd column, so that later text and
// erasing, which also begin at odd columns, never meet half of a wide
// character (where the three terminals differ, by design).
void Utf8Text(Lcg& r, int columns, std::string* s) {
    static const char* const kLatin[] = {"café",  "naïve", "Größe", "über",  "façade", "señor",
                                         "déjà",  "crème", "Ærø",   "Köln",  "mañana", "Zürich"};
    static const int kLatinColumns[] = {4, 5, 5, 4, 6, 5, 4, 5, 3, 4, 6, 6};
    static const char* const kCjk[] = {"東", "京", "日", "本", "語", "中",
                                       "文", "字", "한", "국", "어", "の"};
    int used = 0;
    auto put = [&](const std::string& word, int width) {
        *s += word;
        used += width;
    };
    while (used < columns) {
        const int room = columns - used;
        const uint32_t kind = r.Below(20);
        if (kind < 4 && room >= 8) {
            // CJK from an odd column: 2 to 4 characters.
            if (used % 2 != 0) put(" ", 1);
            const int n = std::min(2 + int(r.Below(3)), (columns - used) / 2);
            for (int i = 0; i < n; ++i)
                put(kCjk[r.Below(12)], 2);
        } else if (kind < 8 && room >= 7) {
            const uint32_t k = r.Below(12);
            put(kLatin[k], kLatinColumns[k]);
        } else if (kind < 10 && room >= 4) {
            // Box drawing: a corner, a run of lines, a corner.
            const int n = 1 + int(r.Below(uint32_t(std::min(room - 2, 12))));
            put(r.Below(2) ? "┌" : "└", 1);
            for (int i = 0; i < n; ++i)
                put("─", 1);
            put(r.Below(2) ? "┐" : "┘", 1);
        } else {
            const int n = std::min(2 + int(r.Below(7)), room);
            std::string word;
            for (int i = 0; i < n; ++i)
                word += char('a' + r.Below(26));
            put(word, n);
        }
        if (used < columns) put(" ", 1);
    }
}

std::string Utf8() {
    Lcg r(4711);
    std::string s;
    char text[40];
    while (s.size() < kStreamBytes) {
        if (r.Below(2) == 0) {
            // A line of (a).
            Utf8Text(r, 78, &s);
            s += "\r\n";
            continue;
        }
        // A piece of (b), or a piece of a box in line drawing.
        std::snprintf(text, sizeof text, "\x1b[%u;%uH", 1 + r.Below(kRows), 1 + 2 * r.Below(30));
        s += text;
        switch (r.Below(8)) {
        case 0:
            s += "\x1b(0lqqqqqqqqk\x1b(B";
            break;
        case 1:
            s += "\x1b(0mqqqqqqqqj\x1b(B";
            break;
        case 2:
            s += "\x1b(0x\x1b(B ";
            Utf8Text(r, 6, &s);
            s += " \x1b(0x\x1b(B";
            break;
        default:
            s += r.Below(2) ? "\x1b[1m" : "\x1b[m";
            Utf8Text(r, 4 + 2 * int(r.Below(10)), &s);
            break;
        }
        if (r.Below(8) == 0) s += "\x1b[K";
    }
    return s;
}

std::string Gauge() {
    return Recorded("gauge_vt220.bin");
}

std::string Cells() {
    return Recorded("cells_vt220.bin");
}

std::string Htop() {
    return Recorded("htop_xterm.bin");
}

std::string OnePerCup() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes)
        s += At(1 + r.Below(kRows), 1 + r.Below(kColumns)) + Printable(r);
    return s;
}

std::string OnePerSgr() {
    static const char* const kRenditions[] = {"\x1b[m",  "\x1b[0m",   "\x1b[1m",    "\x1b[4m",
                                              "\x1b[7m", "\x1b[0;1m", "\x1b[0;7m",  "\x1b[1;4m",
                                              "\x1b[5m", "\x1b[31m",  "\x1b[0;32m", "\x1b[44m"};
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        for (int i = 0; i < 79; ++i)
            s += std::string(kRenditions[r.Below(std::size(kRenditions))]) + Printable(r);
        s += "\r\n";
    }
    return s;
}

// Sequences that draw nothing: cursor movements, renditions, modes,
// keypad modes, saved cursors, designations of the set already there;
// now and then a character shows where the cursor went. (A cursor
// position follows it: libtsm keeps the pending wrap of a character drawn
// in the last column over movements that find the cursor where it is.)
std::string NonDrawing() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        switch (r.Below(12)) {
        case 0:
            s += At(1 + r.Below(kRows), 1 + r.Below(kColumns));
            break;
        case 1:
            s += Csi(1 + r.Below(5), "ABCD"[r.Below(4)]);
            break;
        case 2:
            s += Csi(1 + r.Below(kColumns), 'G');
            break;
        case 3:
            s += Csi(1 + r.Below(kRows), 'd');
            break;
        case 4:
            s += Csi(r.Below(8), 'm');
            break;
        case 5:
            s += r.Below(2) ? "\x1b[?25l" : "\x1b[?25h";
            break;
        case 6:
            s += r.Below(2) ? "\x1b[?1h\x1b=" : "\x1b[?1l\x1b>";
            break;
        case 7:
            // DECSC, a position, DECRC (ESC 7, ESC 8)
            s += "\0337" + At(1 + r.Below(kRows), 1 + r.Below(kColumns)) + "\0338";
            break;
        case 8:
            s += "\x1b(B";
            break;
        case 9:
            s += "\x1b[4h\x1b[4l";
            break;
        case 10:
            s += "\x1b[0;1m\x1b[m";
            break;
        default:
            if (r.Below(3) == 0) s += Printable(r) + At(1 + r.Below(kRows), 1 + r.Below(kColumns));
            break;
        }
    }
    return s;
}

// Selected areas as a host marks fields with 8-bit controls: SSA, a few
// characters, ESA, at cells anywhere on the page. The areas change nothing
// drawn: libvterm and libtsm skip SSA and ESA.
std::string C1Selected() {
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes)
        s += At(1 + r.Below(kRows), 1 + r.Below(kColumns - 10)) + "\x86" +
             Text(r, 1 + r.Below(10)) + "\x87";
    return s;
}

// Greek text in UTF-8 sent to a session whose host set is ISO 8859-1:
// each letter is a lead byte (Î, Ï) and a second byte that is a character
// of the upper half or a C1 control: SSA and ESA (φ, χ), SPA and EPA (Ζ,
// Η), IND and NEL (τ, υ), RI (ύ), HTS (ψ), VTS (ϊ), PLD and PLU (ϋ, ό), ST
// (Μ) and others that all three skip. The words leave out the letters
// whose second byte the three terminals take differently: π, ρ, ς, σ, Ι,
// Κ (bytes the session draws as text and the peers skip), ω (HTJ, which
// only the session acts on), ώ (SS2), Θ (SOS), Λ (CSI), Ν, Ξ, Ο (strings
// up to ST), ΐ (DCS).
std::string Greek8Bit() {
    static const char* const kWords[] = {
        "και",     "το",     "τα",     "να",     "με",      "θα",        "δεν",      "ένα",
        "την",     "του",    "μια",    "για",    "είναι",   "αυτό",      "μετά",     "όλα",
        "τότε",    "κάτι",   "λίγο",   "φίλε",   "χαλί",    "ψυχή",      "φύλλο",    "ήδη",
        "έχει",    "θέμα",   "κοντά",  "κεφάλι", "γάλα",    "φυτά",      "τυχαία",   "ευχή",
        "ψηλά",    "ζεύγη",  "ζήτημα", "βήμα",   "μαζί",    "δίχτυ",     "ταχύτητα", "υλικό",
        "φαγητό",  "χαμηλά", "δύναμη", "φυλή",   "ευτυχία", "ταυτότητα", "ΖΗΤΗΜΑ",   "ΕΥΧΗ",
        "ΒΗΜΑ",    "ΔΕΜΑ",   "ΦΥΤΑ",   "ΠΑΥΣΗ",  "ΖΕΥΓΗ",   "ΗΜΕΡΑ",     "ΧΑΡΤΗΣ",   "Ηλεία",
        "Χαλκίδα", "Βέλγιο", "Δελφοί", "Μεγάλη", "Τήνο",    "ΩΡΑ",       "ϊ",        "ϋ"};
    // The cells a word takes: its ASCII bytes and the upper half of its
    // UTF-8 bytes (a C1 control draws nothing).
    auto cells = [](const char* word) {
        int n = 0;
        for (const char* p = word; *p != 0; ++p)
            n += uint8_t(*p) < 0x80 || uint8_t(*p) >= 0xA0;
        return n;
    };
    Lcg r(4711);
    std::string s;
    while (s.size() < kStreamBytes) {
        // NEL (υ) takes the cursor back to column 1; the lines stay short
        // of the last column all the same, where the peers keep a pending
        // wrap over RI and IND and the session does not.
        int column = 1;
        if (r.Below(4) == 0) {
            column = 1 + int(r.Below(40));
            s += At(1 + r.Below(kRows), uint32_t(column));
        }
        const uint32_t n = 3 + r.Below(8);
        for (uint32_t i = 0; i < n; ++i) {
            const char* word = kWords[r.Below(std::size(kWords))];
            if (column + cells(word) + 1 >= kColumns) break;
            s += word;
            s += ' ';
            column += cells(word) + 1;
        }
        s += "\r\n";
    }
    return s;
}

struct StreamKind {
    const char* name;
    std::string (*make)();
    // libvterm reads bytes 0x80-0x9F as C1 controls only with UTF-8 off;
    // libtsm reads only UTF-8 and gets C1 controls as their encodings.
    bool c1 = false;
    // libtsm keeps the cursor inside the scroll region, so its screen
    // differs where a line feed comes below it.
    bool libtsmAlike = true;
    // The session's host set: 97 ASCII, 99 UTF-8, 8 ISO 8859-1.
    uint16_t hostSet = 97;
};

const StreamKind kStreams[] = {
    {"a_plain", Plain},
    {"b_escape_heavy", EscapeHeavy, false, false},
    {"c_short_lines", ShortLines},
    {"d_top", Top},
    {"e_vim", Vim},
    {"f_vt220_mix", Vt220Mix},
    {"g_line_drawing", LineDrawing},
    {"h_column_one", ColumnOne},
    {"i_c1_media_copy", C1MediaCopy, true},
    {"j_utf8", Utf8, false, true, 99},
    {"k_gauge", Gauge},
    {"l_cells", Cells},
    {"m_htop_xterm", Htop, false, false}, // libtsm repeats no character (REP)
    {"n_one_per_cup", OnePerCup},
    {"o_one_per_sgr", OnePerSgr},
    {"p_non_drawing", NonDrawing},
    {"q_c1_selected", C1Selected, true, true, 8},
    {"r_greek_8bit", Greek8Bit, true, true, 8},
};
constexpr int kStreamCount = int(std::size(kStreams));

const std::string& Stream(int which) {
    static std::vector<std::string> streams = [] {
        std::vector<std::string> all;
        for (const StreamKind& k : kStreams)
            all.push_back(k.make());
        return all;
    }();
    return streams[size_t(which)];
}

const char* StreamName(int which) {
    return kStreams[which].name;
}

// What the peers take (the report is the session's end marker only; it
// changes no screen).
std::string Prepared(int which) {
    return std::string(kPrelude) + Stream(which);
}

// The bytes as libtsm takes them.
std::string ForLibtsm(int which) {
    std::string s = Prepared(which);
    if (!kStreams[which].c1) return s;
    std::string utf8;
    for (const char c : s) {
        const uint8_t b = uint8_t(c);
        if (b >= 0x80) utf8 += char(0xC0 | (b >> 6));
        utf8 += char(b >= 0x80 ? 0x80 | (b & 0x3F) : b);
    }
    return utf8;
}

// What the session takes: the same, in whole input batches, with the
// cursor report that marks its end.
std::string Framed(int which) {
    return bench::PaddedWithReport(Prepared(which), ANSITerm::BATCH_SIZE);
}

// The cursor reports the session sends for the bytes: the one at their end,
// and any the program that sent them asked for on its own.
size_t ReportsAsked(const std::string& bytes) {
    size_t n = 0;
    for (const char* report : {"\x1b[6n", "\x9b"
                                          "6n"})
        for (size_t at = bytes.find(report); at != std::string::npos;
             at = bytes.find(report, at + 1))
            ++n;
    return n;
}

// The screen text libtsm has after the bytes, as VtermScreen gives it.
std::vector<std::u16string> TsmScreen(const std::string& bytes) {
    std::vector<std::u16string> text(kRows, std::u16string(kColumns, u' '));
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) == 0 &&
        tsm_screen_resize(screen, kColumns, kRows) == 0 &&
        tsm_vte_new(
            &vte, screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr) ==
            0) {
        for (size_t at = 0; at < bytes.size(); at += kBlock)
            tsm_vte_input(vte, bytes.data() + at, std::min(kBlock, bytes.size() - at));
        tsm_screen_draw(
            screen,
            [](tsm_screen*, uint64_t, const uint32_t* ch, size_t len, unsigned int width,
               unsigned int x, unsigned int y, const tsm_screen_attr*, tsm_age_t, void* data) {
                auto* rows = static_cast<std::vector<std::u16string>*>(data);
                if (y >= rows->size() || x >= (*rows)[y].size()) return 0;
                std::u16string& row = (*rows)[y];
                // The cell after a wide character stays its second cell,
                // whatever libtsm left in it.
                if (x > 0 && row[x] == bench::kWideFiller) return 0;
                if (len > 0 && ch[0] != 0) row[x] = char16_t(ch[0]);
                if (width == 2 && x + 1 < row.size()) row[x + 1] = bench::kWideFiller;
                return 0;
            },
            &text);
    }
    if (vte != nullptr) tsm_vte_unref(vte);
    if (screen != nullptr) tsm_screen_unref(screen);
    for (std::u16string& row : text)
        while (!row.empty() && row.back() == u' ')
            row.pop_back();
    return text;
}

// A row of the session's screen as libvterm would draw it: libvterm in
// 8-bit mode takes the upper half of a set through its ASCII set (the
// byte's low seven bits), so with an 8-bit host set the cells of the upper
// half are compared by their low seven bits.
std::u16string AsLibvtermDraws(int which, std::u16string row) {
    if (kStreams[which].hostSet != 8) return row;
    for (char16_t& c : row)
        if (c >= 0xA0 && c <= 0xFF) c &= 0x7F;
    while (!row.empty() && row.back() == u' ')
        row.pop_back();
    return row;
}

template <typename Feed> void Run(benchmark::State& state, const std::string& s, Feed feed) {
    for (auto _ : state) {
        for (size_t at = 0; at < s.size(); at += kBlock) {
            const size_t n = s.size() - at < kBlock ? s.size() - at : kBlock;
            feed(s.data() + at, n);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(Stream(int(state.range(0))).size()));
    state.SetLabel(StreamName(int(state.range(0))));
}

// Hands bytes to the session's receiver as the radio manager does: blocks
// of 512 bytes while it can take more.
void Deliver(ANSITerm::ANSIRmanReceiver* receiver, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kRadioBlock) {
        const size_t n = bytes.size() - at < kRadioBlock ? bytes.size() - at : kRadioBlock;
        while (!receiver->CanTakeMore())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint8_t* buffer = receiver->ToSession(RMAN_TYPE_HOST, nullptr, uint32_t(n));
        if (buffer == nullptr) return;
        std::memcpy(buffer, bytes.data() + at, n);
        receiver->ToSession(RMAN_TYPE_HOST, buffer, uint32_t(n));
    }
}

bool screensDiffer = false;

void Session(benchmark::State& state) {
    const int which = int(state.range(0));
    // A TCP-direct host that sends nothing: the stream goes straight into
    // the receiver, and the host only counts the session's reports.
    bench::LoopbackHost host(false, uint16_t(2000 + getpid() % 7000));
    using bench::PutSetting;
    if (host.port == 0 || !PutSetting("app.97.ansi.termno", 5) ||
        !PutSetting("app.97.host.type", 1) || !PutSetting("app.97.host.addr", "127.0.0.1") ||
        !PutSetting("app.97.host.port", host.port) ||
        !PutSetting("app.97.ansi.host.charset", kStreams[which].hostSet) ||
        !PutSetting("app.97.ansi.screen.rownum", kRows) ||
        !PutSetting("app.97.ansi.screen.colnum", kColumns)) {
        state.SkipWithError("the session could not be configured");
        return;
    }
    oslStatus st = OSL_OK;
    auto term = std::make_unique<ANSITerm>(&st, "aBench");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (st != OSL_OK || term->Start() != OSL_OK) {
        state.SkipWithError("the session did not start");
        return;
    }
    while (std::chrono::steady_clock::now() < until &&
           !(host.Connected() && term->State() == ANSI_STATE_RUNNING && term->HostThreadRunning() &&
             term->Screen() != nullptr))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!host.Connected() || term->State() != ANSI_STATE_RUNNING) {
        state.SkipWithError("the session did not connect");
        return;
    }
    const std::string bytes = Framed(which);
    const size_t asked = ReportsAsked(bytes);
    for (auto _ : state) {
        const size_t reports = host.Reports();
        const auto start = std::chrono::steady_clock::now();
        Deliver(term->Receiver(), bytes);
        if (!host.WaitReports(reports + asked, start + std::chrono::seconds(120))) {
            state.SkipWithError("the session did not answer");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The screen the stream left, against both peers'.
    const std::vector<std::u16string> vterm =
        bench::VtermScreen(Prepared(which), kRows, kColumns, !kStreams[which].c1);
    const std::vector<std::u16string> tsm = TsmScreen(ForLibtsm(which));
    for (int r = 1; r <= kRows; ++r) {
        const std::u16string ours = ansi_RowText(term->Screen(), r);
        const char* peer = AsLibvtermDraws(which, ours) != vterm[size_t(r - 1)] ? "libvterm's"
                           : kStreams[which].libtsmAlike && ours != tsm[size_t(r - 1)] ? "libtsm's"
                                                                                       : nullptr;
        if (peer == nullptr) continue;
        screensDiffer = true;
        std::printf("%s: row %d differs from %s\n", StreamName(which), r, peer);
        for (const std::u16string* row : {&ours, &vterm[size_t(r - 1)], &tsm[size_t(r - 1)]}) {
            std::string shown;
            for (const char16_t c : *row)
                shown += c >= 0x20 && c < 0x7F ? char(c) : '#';
            std::printf("  |%s|\n", shown.c_str());
        }
        state.SkipWithError("the screen differs from a peer's");
        break;
    }
    term->End();
    term.reset();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Stream(which).size()));
    state.SetLabel(StreamName(which));
}

void Libvterm(benchmark::State& state) {
    VTerm* vt = vterm_new(kRows, kColumns);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const int which = int(state.range(0));
    vterm_set_utf8(vt, kStreams[which].c1 ? 0 : 1);
    Run(state, Prepared(which), [vt](const char* p, size_t n) { vterm_input_write(vt, p, n); });
    vterm_free(vt);
}

void Libtsm(benchmark::State& state) {
    tsm_screen* screen = nullptr;
    tsm_vte* vte = nullptr;
    if (tsm_screen_new(&screen, nullptr, nullptr) != 0 ||
        tsm_screen_resize(screen, kColumns, kRows) != 0 ||
        tsm_vte_new(
            &vte, screen, [](tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr) !=
            0) {
        state.SkipWithError("libtsm could not be set up");
        if (screen) tsm_screen_unref(screen);
        return;
    }
    Run(state, ForLibtsm(int(state.range(0))),
        [vte](const char* p, size_t n) { tsm_vte_input(vte, p, n); });
    tsm_vte_unref(vte);
    tsm_screen_unref(screen);
}

BENCHMARK(Session)->DenseRange(0, kStreamCount - 1)->Iterations(10)->UseManualTime();
// The peers' rates of wall time too: on a virtual machine the time its
// processor is taken away counts in the session's wall time and not in a
// thread's CPU time, so both sides are measured by the same clock.
BENCHMARK(Libvterm)->DenseRange(0, kStreamCount - 1)->UseRealTime();
BENCHMARK(Libtsm)->DenseRange(0, kStreamCount - 1)->UseRealTime();

std::vector<const char*> Names() {
    std::vector<const char*> names;
    for (const StreamKind& k : kStreams)
        names.push_back(k.name);
    return names;
}

} // namespace

int main(int argc, char** argv) {
    // Threads made from here on keep the same processor.
    const int cpu = sched_getcpu();
    bool pinned = false;
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    std::vector<char*> args = bench::WithRepetitions(argc, argv, "7");
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // The sessions' console lines are not part of the figures.
    osl_SetLogSink([](const char*, va_list) {});
    bench::Configuration configuration;
    bench::CharacterSets sets(ORVALIS_QILDATA);
    const std::string title =
        std::string("Host bytes through a session's receiver, host thread and interpreter to its "
                    "screen") +
        (pinned ? ", all on processor " + std::to_string(cpu) : ", on any processor");
    bench::RatioReporter reporter(title.c_str(), "Session", "session", Names(), kGoal, "wall time",
                                  "wall time");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::printf("final screens %s libvterm's and libtsm's\n",
                screensDiffer ? "DIFFER from" : "equal");
    oslStatus st;
    delete RmanTask::Instance(&st);
    benchmark::Shutdown();
    return 0;
}
