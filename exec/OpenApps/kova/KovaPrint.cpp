/*
 * Carries a session's output to its printer and serial port, and brings serial input into the
 * terminal. Pages are rendered to text, encoded in the port's character set, cut into segments and
 * written out; display fields marked for the serial port go the same way as frames with optional
 * CRC. KovaPorts must be opened before use, because Open picks the ports and records the character
 * sets that encoding and decoding rely on. When serial input is enabled, the port stays open on
 * one handle that output shares; other writes open and close the port each time. Incoming frames
 * go either to the host or into an entry field of the shown page, possibly followed by a key
 * press.
 */
#include "OpenApps/kova/KovaPrint.h"

#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "OpenApps/kova/KovaTerminalShared.h"
#include "text/mapping.h"
#include "text/uniTable.h"
#include "win/input.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// Precomputes the CRC-16 step for each byte value, low bit first, with the reflected polynomial
// 0xA001. Entry 1, for example, becomes 0xA001 after the first shift and 0xC0C1 after the eighth.
std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        table[i] = crc;
    }
    return table;
}

const std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// Text in a port's character set; a character the set cannot carry is
// left out rather than losing the rest.
std::string Encode(uint16_t set, const std::u16string& text) {
    std::string out;
    // A working copy, since the converter's buffer takes a pointer to bytes that are not const.
    std::u16string rest = text;
    CsBuffer source{CS_ID_UCS2, uint16_t(rest.size() * 2), uint16_t(rest.size() * 2),
                    reinterpret_cast<uint8_t*>(rest.data())};
    while (source.length > 0) {
        uint8_t chunk[32];
        CsBuffer dest{set, sizeof chunk, 0, chunk};
        uint16_t before = source.length;
        // Each round relies on the converter moving source past what it took, so text of more than
        // 32 output bytes is gathered piece by piece.
        cs_convert(&source, &dest, CS_MODE_CONSUME);
        out.append(reinterpret_cast<char*>(chunk), dest.length);
        // Nothing was taken, so the character at the front has no counterpart in the set. Stepping
        // over its two bytes drops it and keeps the loop from running forever.
        if (source.length == before) {
            source.data += 2;
            source.length = uint16_t(source.length - 2);
        }
    }
    return out;
}

// Bytes of a port's character set as text; what does not convert is
// U+FFFD.
std::u16string Decode(uint16_t set, const std::string& bytes) {
    std::u16string out;
    std::string src = bytes;
    CsBuffer source{set, uint16_t(src.size()), uint16_t(src.size()),
                    reinterpret_cast<uint8_t*>(src.data())};
    while (source.length > 0) {
        char16_t cells[64];
        CsBuffer dest{CS_ID_UCS2, sizeof cells, 0, reinterpret_cast<uint8_t*>(cells)};
        uint16_t before = source.length;
        cs_convert(&source, &dest, CS_MODE_CONSUME);
        // The destination length counts bytes, two for each cell.
        out.append(cells, dest.length / 2);
        if (source.length == before) {
            out += u'\xFFFD';
            // A double-byte set gives up both bytes of the character, so that decoding resumes on
            // a character boundary. A lone last byte is skipped by itself, or the length would
            // wrap below zero.
            int skip = cs_isdoublebyte(set) && source.length > 1 ? 2 : 1;
            source.data += skip;
            source.length = uint16_t(source.length - skip);
        }
    }
    return out;
}

bool IsDefinedField(const KovaField& f) {
    return (f.eAttr & KOVA_E_DEFINED) != 0;
}
int Kind(const KovaField& f) {
    return f.sAttr & KOVA_S_KIND;
}

// Keys of "serial.si.fkey" 128-137.
constexpr uint16_t kAfterInputKeys[] = {0x7F,   0xE07B, 0xE073, 0xE077, 0xE074,
                                        0xE078, 0xE075, 0xE079, 0xE076, 0xE07A};

} // namespace

// --- CRC-16 --------------------------------------------------------------------

uint16_t crc16_Update(uint8_t* cell, const uint8_t* bytes, size_t count) {
    // The cell keeps the running CRC between calls, low byte first, so data may be fed in pieces.
    // Without a cell the calculation starts at 0 and the result is only returned.
    uint16_t crc = cell ? uint16_t(cell[0] | cell[1] << 8) : 0;
    for (size_t i = 0; i < count; ++i)
        crc = uint16_t(kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    if (cell) {
        cell[0] = uint8_t(crc);
        cell[1] = uint8_t(crc >> 8);
    }
    return crc;
}

uint16_t crc16_Compute(uint8_t* cell, const uint8_t* bytes, size_t count) {
    // crc16_Update continues from whatever the cell holds, so a fresh calculation has to clear it
    // first.
    if (cell) cell[0] = cell[1] = 0;
    return crc16_Update(cell, bytes, count);
}

// Builds prefix, data, CRC and suffix in that order; a prefix or suffix of 0 means there is none.
// The prefix and suffix themselves go out unescaped, so the receiver can tell them from data.
std::string kova_FrameOut(const std::string& data, uint8_t prefix, uint8_t suffix, bool crc) {
    std::string out;
    if (prefix) out += char(prefix);
    auto put = [&](uint8_t b) {
        // Escaping belongs to the CRC mode; without it data bytes go out as they are, even if one
        // equals the suffix. With a suffix of 13, a data byte 0x0D is sent as DLE and 0xF2. The
        // tests for a nonzero prefix and suffix keep a plain 0 byte from being escaped when none
        // is configured.
        if (crc && (b == KOVA_DLE || (prefix && b == prefix) || (suffix && b == suffix))) {
            out += char(KOVA_DLE);
            b = uint8_t(~b);
        }
        out += char(b);
    };
    for (char c : data)
        put(uint8_t(c));
    if (crc) {
        // Calculated over the data before escaping, as the receiver checks it after unescaping.
        // The low byte goes first, which makes the CRC over data and CRC together come out as 0.
        // Both bytes pass through put because either may equal a framing byte.
        uint16_t value =
            crc16_Compute(nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        put(uint8_t(value));
        put(uint8_t(value >> 8));
    }
    if (suffix) out += char(suffix);
    return out;
}

// Reverses the escaping and CRC of kova_FrameOut. It strips no prefix or suffix, so the caller
// passes the bytes between them. The result is written only on success, and data stays untouched
// when the frame is refused.
bool kova_FrameIn(const uint8_t* bytes, size_t count, std::string* data) {
    std::string plain;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != KOVA_DLE) {
            plain += char(bytes[i]);
            continue;
        }
        if (++i == count) return false; // a DLE with nothing to escape
        plain += char(uint8_t(~bytes[i]));
    }
    // At least the two CRC bytes must be there; the resize below would otherwise go below zero.
    if (plain.size() < 2) return false;
    if (crc16_Compute(nullptr, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()) != 0)
        return false;
    plain.resize(plain.size() - 2);
    *data = plain;
    return true;
}

// --- Page rendering -----------------------------------------------------------

std::u16string kova_RenderPage(const KovaSession& s, const KovaPage& page, int rows, int feeds,
                               bool binary) {
    // Fields are printed by position, not in the order the page stores them. Rows count from 0, so
    // a limit of 24 takes rows 0 to 23.
    std::vector<const KovaField*> fields;
    for (const KovaField& f : page.fields)
        if (IsDefinedField(f) && f.row < rows) fields.push_back(&f);
    // The stable sort keeps fields at the same position in the page's own order.
    std::stable_sort(fields.begin(), fields.end(), [](const KovaField* a, const KovaField* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    const char16_t fillChar = char16_t(s.params.fillChar ? s.params.fillChar : '.');
    std::u16string out;
    // Binary output leaves out this line feed and the carriage returns, but the line feeds that
    // move from row to row are still written.
    if (!binary) out += u'\n';
    int line = 0, column = 0;
    for (const KovaField* f : fields) {
        // Going from row 2 to row 5 takes one carriage return and three line feeds, and the column
        // count starts again at the left edge.
        if (f->row > line) {
            column = 0;
            if (!binary) out += u'\r';
            for (; line < f->row; ++line)
                out += u'\n';
        }
        // Blanks bridge the gap to the field. A field that begins left of the current column gets
        // none and simply follows the previous text.
        for (; column < f->column; ++column)
            out += u' ';
        std::u16string text = f->text ? *f->text : std::u16string();
        // n counts characters and w the columns they take. A wide character that does not fit
        // whole ends the text: in a field of length 5, two wide characters fit, giving n = 2, w =
        // 4 and one free column.
        int n = 0, w = 0;
        for (char16_t c : text) {
            int cw = uni_CharWidth(c);
            if (w + cw > f->length) break;
            w += cw;
            ++n;
        }
        bool fill = (f->fAttr & KOVA_F_FILL) || Kind(*f) == KOVA_ENTRY;
        bool right = (f->sAttr & KOVA_S_RIGHT) != 0;
        int free = f->length - w;
        // Right-aligned text has its free columns written ahead of it, as fill characters or
        // blanks.
        if (right) out.append(size_t(free), fill ? fillChar : u' ');
        bool password = (f->sAttr & KOVA_S_PASSWORD) && Kind(*f) != KOVA_CLOCK;
        bool control = ((f->fAttr & KOVA_F_VIDEO) >> 4) == 1;
        if (password) {
            // One star for each column rather than each character, so that wide characters do not
            // shift what follows.
            out.append(size_t(w), u'*');
        } else {
            // In a field with video index 1, '[' (0x5B) becomes 0x1B, so a page can carry printer
            // escape sequences. In other fields a wide character is printed as two '#', which
            // keeps the columns aligned.
            for (int i = 0; i < n; ++i) {
                char16_t c = text[size_t(i)];
                if (control)
                    // Letters become control codes; what lies below them stays.
                    out += c >= 0x40 ? char16_t(c - 0x40) : c;
                else if (uni_CharWidth(c) == 2)
                    out += u"##";
                else
                    out += c;
            }
        }
        // Unfilled space after left-aligned text is neither written nor counted; the next field on
        // the row makes up for it with its leading blanks.
        column += w;
        if (right) {
            column += free;
        } else if (fill) {
            out.append(size_t(free), fillChar);
            column += free;
        }
    }
    if (!binary) out += u'\r';
    // Moves the paper on to the end of the page: with 24 rows, 2 feeds and the last field on row
    // 20, six line feeds follow. A negative count leaves it on the last printed line.
    if (feeds >= 0)
        for (; line < rows + feeds; ++line)
            out += u'\n';
    return out;
}

// --- Ports ----------------------------------------------------------------------

void KovaPorts::SetTask(oslSerialTask* t, SerialInputMsg::Receiver* r) {
    task = t;
    receiver = r;
}

uint32_t KovaPorts::Select(KovaSession& s, int portClass, int32_t value, bool read,
                           const char* tag) {
    // The configured value is 0 for none, 1 for the first usable port, or the port number plus
    // one, so 3 means port 2. The result is the port's index counted from 1, or 0 after a failure.
    const bool toPrinter = portClass == oslSerialTask::PRINTER;
    if (value == 0) return 0; // none configured
    if (task == nullptr) {
        kova_log(s.letter, tag, "%s", "failed! serial task pointer not set");
        return 0;
    }
    uint32_t count = 0;
    if (task->PortCount(portClass, &count) != OSL_OK) {
        kova_log(s.letter, tag, "%s", "failed! couldn't get port count");
        return 0;
    }
    if (value < 1 || (value == 1 && count == 0) || (value > 1 && uint32_t(value - 1) > count)) {
        kova_log(s.letter, tag, "%s", toPrinter ? "failed! no printer port" : "failed! no serial port");
        return 0;
    }
    uint32_t first = value == 1 ? 1 : uint32_t(value - 1);
    uint32_t last = value == 1 ? count : first;
    // Gives 1 for reading only, or 3 when serial output is enabled too, because WriteSerial sends
    // through this same handle while the port is being read.
    const uint32_t mode = uint32_t((s.params.runFlags & KOVA_RUN_SERIAL_OUT) ? 2 : 0) | 1;
    // A port that fails is skipped, which lets a value of 1 move on to the next one. A port chosen
    // by number has a range of one, so its failure ends the search.
    for (uint32_t index = first; index <= last; ++index) {
        uint16_t id = KOVA_NO_CHARSET;
        if (task->PortId(portClass, index, &id) != OSL_OK) {
            kova_log(s.letter, tag,
                     toPrinter ? "couldn't get character set for printer port %d"
                               : "couldn't get character set for serial port %d",
                     int(index));
            continue;
        }
        if (read) {
            uint32_t handle = 0;
            if (task->Open(portClass, index, mode, &handle, receiver) != OSL_OK) {
                kova_log(s.letter, tag, "%s", "couldn't open port for read");
                continue;
            }
            // This handle stays open until Close; a port selected without reading keeps only its
            // index and character set.
            readHandle = handle;
            reading = true;
        }
        (toPrinter ? printerSet : serialSet) = id;
        return index;
    }
    kova_log(s.letter, tag, "%s",
             toPrinter ? "failed! couldn't get character set" : "failed! couldn't initialize port");
    return 0;
}

void KovaPorts::Open(KovaSession& s) {
    // Closing first lets the ports be opened again without leaking the read handle or queued
    // segments. The lines after it also forget the earlier port choice and all defined print jobs.
    Close(s);
    printer = serial = 0;
    printerSet = serialSet = KOVA_NO_CHARSET;
    for (KovaJob& j : jobs)
        j = KovaJob{};
    if (s.params.printer != 0)
        printer = Select(s, oslSerialTask::PRINTER, s.params.printer, false, "PrintInit");
    bool in = (s.params.runFlags & KOVA_RUN_SERIAL_IN) != 0;
    bool out = (s.params.runFlags & KOVA_RUN_SERIAL_OUT) != 0;
    // Output alone needs a selected port but no lasting handle; the port is held open only when
    // input is enabled.
    if (in || out)
        serial = Select(s, oslSerialTask::SERIAL_DEVICE, s.params.serialPort, in, "SerialInit");
}

void KovaPorts::Close(KovaSession& s) {
    // The handle has to be closed before the two fields that describe it are reset. Segments still
    // queued are then freed without being sent.
    if (reading && task && task->Close(readHandle) != OSL_OK)
        kova_log(s.letter, "SerialInit", "%s", "couldn't close port");
    reading = false;
    readHandle = 0;
    seg_FreeChain(s, printList);
    seg_FreeChain(s, serialList);
    printList = serialList = nullptr;
}

// Returns whether the bytes were written, and logs the reason when they were not.
bool KovaPorts::WriteSerial(KovaSession& s, const uint8_t* bytes, size_t count, bool toPrinter) {
    const char* tag = "WriteSerial";
    if (count == 0) {
        kova_log(s.letter, tag, "%s", "failed! nothing to write");
        return false;
    }
    auto failedWrite = [&] {
        kova_log(s.letter, tag, "failed! couldn't write %s", kova_Escape(bytes, count).c_str());
    };
    // While the serial port is held open for reading, output reuses its handle instead of opening
    // the port a second time.
    if (!toPrinter && reading) {
        if (task->Write(readHandle, bytes, uint32_t(count)) == OSL_OK) return true;
        failedWrite();
        return false;
    }
    uint32_t index = toPrinter ? printer : serial;
    if (index == 0 || task == nullptr) {
        kova_log(s.letter, tag, "%s", "failed! no port");
        return false;
    }
    uint32_t handle = 0;
    int portClass = toPrinter ? oslSerialTask::PRINTER : oslSerialTask::SERIAL_DEVICE;
    if (task->Open(portClass, index, 2, &handle, nullptr) != OSL_OK) {
        kova_log(s.letter, tag, "%s", "failed! couldn't open port for write");
        return false;
    }
    // The result is kept until the port has been closed, which happens after a failed write too. A
    // failing close is logged but does not turn a successful write into a failure.
    bool written = task->Write(handle, bytes, uint32_t(count)) == OSL_OK;
    if (!written) failedWrite();
    if (task->Close(handle) != OSL_OK) kova_log(s.letter, tag, "%s", "couldn't close port");
    return written;
}

void KovaPorts::WriteList(KovaSession& s, KovaSegment** list, bool toPrinter) {
    while (*list) {
        if (toPrinter && printer == 0) kova_fatal(s, "no_printer");
        // The segment is unlinked and freed before the write, so its bytes are copied first and
        // the list no longer refers to it while the port works. A failed write does not stop the
        // loop: the next segment is still sent.
        KovaSegment* head = *list;
        *list = seg_Unlink(s, head);
        std::string bytes(reinterpret_cast<const char*>(head->data), head->length);
        seg_Free(s, head);
        WriteSerial(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), toPrinter);
    }
}

namespace {
// Segments hold at most 64 KiB: longer output goes in several.
void AppendSegments(KovaSession& s, KovaSegment** list, const uint8_t* bytes, size_t count) {
    // 70000 bytes become segments of 32768, 32768 and 4464. With a count of 0 no segment is made,
    // so nothing is written.
    constexpr size_t kPiece = 0x8000;
    for (size_t at = 0; at < count; at += kPiece) {
        size_t n = count - at < kPiece ? count - at : kPiece;
        *list = seg_Append(*list, seg_Make(s, bytes + at, n));
    }
}
} // namespace

// Queues the bytes and empties the list at once, so output leaves in the order of the calls.
void KovaPorts::Print(KovaSession& s, const uint8_t* bytes, size_t count) {
    AppendSegments(s, &printList, bytes, count);
    WriteList(s, &printList, true);
}

void KovaPorts::ToSerial(KovaSession& s, const uint8_t* bytes, size_t count) {
    AppendSegments(s, &serialList, bytes, count);
    WriteList(s, &serialList, false);
}

// --- The terminal's printing and serial commands ----------------------------------

void KovaTerminal::OpenPorts(KovaSession& s) {
    ports.Open(s);
}

void KovaTerminal::PrintText(KovaSession& s, const std::u16string& text) {
    // Checked before encoding, which needs the character set recorded when the printer was
    // selected.
    if (!ports.PrinterOpen()) kova_fatal(s, "no_printer");
    std::string bytes = Encode(ports.PrinterCharset(), text);
    ports.Print(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int KovaTerminal::PrintCommand(KovaSession& s, const KovaCmd& cmd) {
    const uint8_t* b = cmd.bytes;
    const bool binary = (s.params.serialFlags & KOVA_SER_BINARYPRINT) != 0;
    switch (b[0]) {
    case 'p': {
        int rows = kova_RangedNum(s, b[1], 0, 80, "size %d");
        int feeds = kova_RangedNum(s, b[2], 0, 80, "size %d");
        // Without a built page the command is accepted and prints nothing.
        if (built) PrintText(s, kova_RenderPage(s, *built, rows, feeds, binary));
        return 0;
    }
    case 'j': {
        // The low three bits name the job, 0x08 prints, 0x10 keeps the stored definition and 0x20
        // turns the page feed off. A value of 0x29, for example, means job 1, print, no feed.
        int flags = kova_Num(b[1]) & 0xFF;
        int job = flags & 7;
        int n = kova_RangedNum(s, b[2], 0, 80, "size %d");
        if (n > KOVA_JOB_PAGES) kova_fatal(s, "bad job %d, too many pages (%d)", job, n);
        const bool keep = (flags & 0x10) != 0;
        if (job != 0 && n != 0 && !keep) {
            KovaJob defined{};
            for (int i = 0; i < n; ++i) {
                int page = kova_Num(b[3 + i]);
                // Only the range is checked here. Whether the page exists is left to PrintJob, so
                // a job may name pages that are defined later.
                if (page < 0 || page >= int(s.geometry.pagesSaved))
                    kova_fatal(s, "bad job %d defn, page %d = %d", job, i, page);
                defined.pages[i] = uint8_t(page);
            }
            defined.count = uint8_t(n);
            defined.noFeed = (flags & 0x20) ? 0xFF : 0;
            ports.jobs[job - 1] = defined;
        }
        // Job 0 stands for all jobs, both for printing and for clearing.
        int first = job == 0 ? 1 : job, last = job == 0 ? KOVA_JOBS : job;
        // Printing comes after defining and before clearing, so one command can define a job and
        // print it, or, with no pages and without the keep bit, print the stored job and then drop
        // it.
        if (flags & 0x08)
            for (int j = first; j <= last; ++j)
                PrintJob(s, j, binary);
        if (n == 0 && !keep)
            for (int j = first; j <= last; ++j)
                ports.jobs[j - 1] = KovaJob{};
        return 0;
    }
    case '>': {
        int port = kova_RangedNum(s, b[1], 0, 80, "size %d");
        if (port == 0 ? !ports.PrinterOpen() : !ports.SerialSetUp()) kova_fatal(s, "passthru_port");
        int format = kova_Num(b[2]);
        if (format < 0 || format > 2) kova_fatal(s, "passthru_format");
        std::string data;
        // Format 0 sends the data as it is, 1 adds a carriage return at the end, and 2 also puts a
        // line feed in front.
        if (format == 2) data += '\n';
        data.append(reinterpret_cast<const char*>(b + 4), cmd.length - 4);
        if (format != 0) data += '\r';
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        if (port == 0)
            ports.Print(s, bytes, data.size());
        else
            ports.ToSerial(s, bytes, data.size());
        return 0;
    }
    default:
        return kova_cmd_undefined(s, cmd);
    }
}

void KovaTerminal::PrintJob(KovaSession& s, int job, bool binary) {
    const KovaJob& j = ports.jobs[job - 1];
    if (j.count == 0) return;
    // Every page is checked before any is printed.
    for (int i = 0; i < j.count; ++i)
        if (j.pages[i] >= KOVA_PAGES || !pages[j.pages[i]])
            kova_fatal(s, "undefined page %d in job %d", int(j.pages[i]), job);
    // All pages are joined and go to the printer as one text. Normally each is fed to the
    // session's full number of rows; a job without feed passes -1, so each page ends at its last
    // printed line.
    std::u16string text;
    int rows = int(s.geometry.rows);
    for (int i = 0; i < j.count; ++i)
        text += kova_RenderPage(s, *pages[j.pages[i]], rows, j.noFeed ? -1 : 0, binary);
    PrintText(s, text);
}

void KovaTerminal::DumpJob(KovaSession& s, int job) {
    int first = job == 0 ? 1 : job, last = job == 0 ? KOVA_JOBS : job;
    // The bounds in the condition make a job number out of range list nothing instead of reading
    // past the array.
    for (int n = first; n <= last && n >= 1 && n <= KOVA_JOBS; ++n) {
        const KovaJob& j = ports.jobs[n - 1];
        char piece[32];
        // Job 2 with pages 0, 1 and 12 and normal feeding is listed as "[2:3:0]  0  1 12".
        std::snprintf(piece, sizeof piece, "[%d:%d:%d]", n, int(j.count), int(j.noFeed));
        std::string line = piece;
        for (int i = 0; i < j.count; ++i) {
            std::snprintf(piece, sizeof piece, " %2d", int(j.pages[i]));
            line += piece;
        }
        line += '\n';
        s.side->ConsoleLine(line.c_str());
    }
}

// A display field whose text was set while it is marked for the serial
// port sends the text there as a frame when it is drawn.
void KovaTerminal::SerialCopy(KovaSession& s, KovaField& f) {
    if (!(f.eAttr & KOVA_E_COPYOUT) || Kind(f) != KOVA_DISPLAY) return;
    // The mark is cleared before the other checks, so the text goes out at most once however often
    // the field is redrawn, and a field that sends nothing loses its mark as well.
    f.eAttr &= uint8_t(~KOVA_E_COPYOUT);
    // What the field shows goes out, and nothing when it shows nothing.
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    // Yields how many characters fit the field's width; the text is cut to that number before it
    // is encoded.
    kova_term::Fit(text, f.length, &n, &w);
    if (n == 0 || !(s.params.runFlags & KOVA_RUN_SERIAL_OUT)) return;
    if (ports.SerialCharset() == KOVA_NO_CHARSET) kova_fatal(s, "Serial port setup incorrect");
    text.resize(size_t(n));
    std::string data = Encode(ports.SerialCharset(), text);
    std::string frame = kova_FrameOut(data, s.params.soPrefix, s.params.soSuffix,
                                      (s.params.serialFlags & KOVA_SER_SO_CRC) != 0);
    ports.ToSerial(s, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

// Handles one received frame. Input for the host skips the search for a field and also goes
// through while the keyboard is locked; input for a field is dropped when there is a lock, no
// shown page or no field to take it.
void KovaTerminal::SerialFrame(KovaSession& s, const uint8_t* bytes, size_t length) {
    const bool toHost = (s.params.serialFlags & KOVA_SER_SI_TO_HOST) != 0;
    KovaField* target = nullptr;
    if (!toHost) {
        if (s.lockState > 0 || shown == nullptr) return;
        // Takes the first serial entry field that is not yet modified, so successive frames fill
        // successive fields. When all of them are modified, the loop ends with the last one, which
        // is then overwritten.
        for (KovaField& f : shown->fields) {
            if (!IsDefinedField(f) || Kind(f) != KOVA_ENTRY || !(f.eAttr & KOVA_E_SERIAL)) continue;
            target = &f;
            if (!(f.fAttr & KOVA_F_MODIFIED)) break;
        }
        if (target == nullptr) return;
    }
    std::string data(reinterpret_cast<const char*>(bytes), length);
    // With the CRC option on, a frame that fails the check is dropped without a log line;
    // otherwise data is replaced by the unescaped bytes without their CRC.
    if ((s.params.serialFlags & KOVA_SER_SI_CRC) && !kova_FrameIn(bytes, length, &data)) return;
    if (toHost) {
        SendSerialInput(s, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        return;
    }
    std::u16string text = Decode(ports.SerialCharset(), data);
    // One setting covers two uses: 32 to 127 is a character added to the text, while other ranges
    // name a key pressed afterwards. A value of 0, 26 to 31 or 149 to 191 does neither.
    const uint8_t key = s.params.siKey;
    if (key >= 32 && key <= 127) text += char16_t(key);
    target->text = text;
    // Marking the field as modified is also what sends the next frame on to the following field.
    target->fAttr |= KOVA_F_MODIFIED;
    DrawIfShown(s, shown, *target);
    // Codes 1 to 25 and 138 to 148 are pressed as they are, 128 to 137 go through the table, and
    // 192 to 255 become 0xE000 to 0xE03F.
    uint16_t press = 0;
    if (key >= 1 && key <= 25)
        press = key;
    else if (key >= 128 && key <= 137)
        press = kAfterInputKeys[key - 128];
    else if (key >= 138 && key <= 148)
        press = key;
    else if (key >= 192)
        press = uint16_t(0xE000 + (key - 192));
    // The key comes last, so that whatever it triggers finds the field already filled and drawn.
    if (press) putkey(press);
}
