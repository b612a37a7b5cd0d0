// The byte path between the session and its host: the output buffer
// flushed to the radio manager, and the input batches, UTF-8 decoding and
// pre-scan behind get_cfh.
#include "OpenApps/ansi/ANSITerm.h"

#include "lib/Buffer.h"
#include "lib/byteScan.h"
#include "lib/oslStatus.h"
#include "text/csUtf8.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr int ESC = 0x1B;
constexpr int CSI = 0x9B;
constexpr int DCS = 0x90;
constexpr int ST = 0x9C;

constexpr char kBanner[] = "Ef000ABase Initializing!";
constexpr int kBannerLength = sizeof kBanner - 1;

// Whether the bytes from in[at] (ESC or CSI) to the batch's end are the
// start of a control sequence of numbers, or an ESC alone: the batch's end
// cut it, and the pre-scan reads on into the next batch for its rest (for
// an ESC, the byte after it).
bool CutByTheBatchEnd(const uint8_t* in, int at, int left) {
    if (at >= left || (in[at] != ESC && in[at] != CSI)) return false;
    int p = at + 1;
    if (in[at] == ESC && p < left) {
        if (in[p] != '[') return false;
        ++p;
    }
    while (p < left && ((in[p] >= '0' && in[p] <= '9') || in[p] == ';'))
        ++p;
    return p == left;
}

// Whether in[0, left) begins with a media copy the pre-scan acts on: ESC [
// or CSI, numbers, 'i', at most lookahead bytes in all.
bool WholeMediaCopy(const uint8_t* in, int left, int lookahead) {
    int p = in[0] == CSI ? 1 : in[0] == ESC && left > 1 && in[1] == '[' ? 2 : 0;
    if (p == 0) return false;
    while (p < left && ((in[p] >= '0' && in[p] <= '9') || in[p] == ';'))
        ++p;
    return p < left && p + 1 <= lookahead && in[p] == 'i';
}

// The banner's match after the bytes, from the match before them, as
// MatchBanner goes for each one get_cfh delivers (the bytes never complete
// it).
int BannerAfter(const uint8_t* in, int n, int banner) {
    for (int i = 0; i < n; ++i) {
        if (banner == 0) {
            i += int(scan_Until2(in + i, size_t(n - i), uint8_t(kBanner[0]), uint8_t(kBanner[0])));
            if (i == n) break;
        }
        banner = in[i] == uint8_t(kBanner[banner]) ? banner + 1 : 0;
    }
    return banner;
}

// The ECMA-48 acronyms of the C0 and C1 controls, shown in display-controls
// mode.
// clang-format off
const char* const kC0[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};
const char* const kC1[32] = {
    "PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS",
    "PLD", "PLU", "RI",  "SS2", "SS3", "DCS", "PU1", "PU2", "STS", "CCH", "MW",
    "SPA", "EPA", "SOS", "SGC", "SCI", "CSI", "ST",  "OSC", "PM",  "APC",
};
// clang-format on

constexpr uint8_t kControlAttribute = 0x20;
constexpr int kWideChunk = 50; // bytes per conversion step of HostWriteWide
constexpr int kTraceLimit = 511;
constexpr uint32_t kBatchMs = 100; // the receive timer's period

} // namespace

// --- Output -------------------------------------------------------------------

void ANSITerm::Append(uint8_t byte, bool secret) {
    if (outputLength >= OUTPUT_SIZE) HostFlush();
    if (xmitIdle) XmitWake();
    outputSecret[outputLength] = secret;
    output[outputLength++] = byte;
    const uint16_t count = current != nullptr ? current->params.xmitCount : tmpl.xmitCount;
    if (count != 0 && outputLength >= count) HostFlush();
}

void ANSITerm::HostPutc(uint8_t byte) {
    Append(byte, false);
}

void ANSITerm::HostPutcKey(int value) {
    if (value >= 0) Append(uint8_t(value), passwordEcho.load());
}

void ANSITerm::SetPasswordEcho(bool on) {
    // The screen's flag first, so that whoever sees the echo state sees the
    // screen already agreeing with it.
    scr_SetSecretInput(on);
    passwordEcho = on;
}

void ANSITerm::HostPuts(const char* text) {
    for (; text != nullptr && *text != 0; ++text)
        HostPutc(uint8_t(*text));
    HostFlush();
}

void ANSITerm::HostWrite(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        HostPutc(bytes[i]);
    HostFlush();
}

void ANSITerm::HostWriteWide(const char16_t* text, int n) {
    if (text == nullptr || n <= 0) return;
    const uint16_t hostSet = current != nullptr ? current->params.hostCharset : tmpl.hostCharset;
    char16_t* at = const_cast<char16_t*>(text); // consumed, never written
    uint16_t left = uint16_t(n < 0x7FFF ? n : 0x7FFF);
    uint8_t chunk[kWideChunk];
    while (left > 0) {
        const uint16_t before = left;
        uint16_t made = kWideChunk;
        const int result = WideToHost(hostSet, at, &left, chunk, &made);
        if (made > 0) HostWrite(chunk, made);
        at += before - left;
        // Only a full chunk goes on; any other error ends the text.
        if (result != CS_NO_MEMORY || (left == before && made == 0)) break;
    }
}

void ANSITerm::HostPutws(const char16_t* text) {
    int n = 0;
    while (text != nullptr && text[n] != 0 && n < 0x7FFF)
        ++n;
    HostWriteWide(text, n);
}

void ANSITerm::HostPutwsTraced(const char16_t* text, const char16_t* traced) {
    HostFlush();
    traceHidden = true;
    HostPutws(text);
    traceHidden = false;
    if (!(trace & ANSI_TRACE_XMT) || traced == nullptr) return;
    // What was sent, as the trace may show it (the text is ASCII here).
    std::string shown;
    for (; *traced != 0; ++traced)
        shown.push_back(*traced < 0x80 ? char(*traced) : '?');
    TraceBytes("XMT", reinterpret_cast<const uint8_t*>(shown.data()), int(shown.size()));
}

void ANSITerm::HostFlush() {
    if (outputLength == 0) return;
    const oslStatus st =
        rman != nullptr ? rman->Send(RMAN_TYPE_TERMINAL, output, outputLength) : OSL_ACCESS_DENIED;
    if (st != OSL_OK) Log("HostFlush", "Rman Send returned %s", osl_StatusText(st));
    if ((trace & ANSI_TRACE_XMT) && !traceHidden)
        TraceBytes("XMT", output, outputLength, outputSecret);
    outputLength = 0;
}

namespace {

// The conversion step behind HostToWide and WideToHost.
int ConvertStep(uint16_t from, uint8_t* source, uint16_t* sourceBytes, uint16_t to,
                uint8_t* destination, uint16_t* destinationBytes) {
    CsBuffer s{from, *sourceBytes, *sourceBytes, source};
    CsBuffer d{to, *destinationBytes, 0, destination};
    const int result = cs_convert(&s, &d, CS_MODE_CONSUME);
    *sourceBytes = s.length;
    *destinationBytes = d.length;
    return result;
}

} // namespace

int ANSITerm::HostToWide(uint16_t charset, uint8_t* bytes, uint16_t* byteCount, char16_t* units,
                         uint16_t* unitCount) {
    uint16_t room = uint16_t(*unitCount * 2);
    const int result = ConvertStep(charset, bytes, byteCount, CS_ID_UCS2,
                                   reinterpret_cast<uint8_t*>(units), &room);
    *unitCount = uint16_t(room / 2);
    return result;
}

int ANSITerm::WideToHost(uint16_t charset, char16_t* units, uint16_t* unitCount, uint8_t* bytes,
                         uint16_t* byteCount) {
    uint16_t held = uint16_t(*unitCount * 2);
    const int result = ConvertStep(CS_ID_UCS2, reinterpret_cast<uint8_t*>(units), &held, charset,
                                   bytes, byteCount);
    *unitCount = uint16_t(held / 2);
    return result;
}

void ANSITerm::TraceBytes(const char* what, const uint8_t* bytes, int n, const bool* secret) {
    char line[kTraceLimit + 1];
    auto plain = [](uint8_t b) { return b >= 0x20 && b < 0x80; };
    // A password never reaches the log.
    uint8_t shown[OUTPUT_SIZE];
    if (secret != nullptr && n <= OUTPUT_SIZE) {
        for (int i = 0; i < n; ++i)
            shown[i] = secret[i] ? uint8_t('*') : bytes[i];
        bytes = shown;
    }
    if (n == 1) {
        if (plain(bytes[0]))
            Log("doDebugPrint", "%s(%d): '%c'", what, n, char(bytes[0]));
        else
            Log("doDebugPrint", "%s(%d): '(%02x)'", what, n, unsigned(bytes[0]));
        return;
    }
    int used = snprintf(line, sizeof line, "%s(%d): '", what, n);
    for (int i = 0; i < n && used < kTraceLimit; ++i) {
        if (plain(bytes[i]))
            line[used++] = char(bytes[i]);
        else
            used += snprintf(line + used, sizeof line - used, "(%02x)", unsigned(bytes[i]));
    }
    if (used < kTraceLimit) line[used++] = '\'';
    if (used > kTraceLimit) used = kTraceLimit;
    line[used] = 0;
    Log("doDebugPrint", "%s", line);
}

void ANSITerm::XmitIdle() {
    xmitIdle = true;
    xmitIdleSince = std::chrono::steady_clock::now();
}

void ANSITerm::XmitWake() {
    xmitIdle = false;
    const uint16_t wait = current != nullptr ? current->params.xmitWait : tmpl.xmitWait;
    if (wait == 0) return;
    const uint32_t period = uint32_t(wait) * 100;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - xmitIdleSince);
    if (xmitTimer->SetInterval(period - uint32_t(elapsed.count() % period)) != OSL_OK) {
        Log("xmit_mkt", "%s", "xmitTimer failed to set interval");
        KillAllThreads();
    }
    if (xmitTimer->StartTimer() != OSL_OK) {
        Log("xmit_mkt", "%s", "xmitTimer failed to start");
        KillAllThreads();
    }
}

void ANSITerm::xmit_mkt() {
    xmitIdle = false;
    const oslStatus st = xmitTimer->StopTimer();
    if (st != OSL_OK && st != OSL_TIMED_OUT) {
        Log("xmit_mkt", "%s", "xmitTimer StopTimer failed");
        KillAllThreads();
    }
    const uint16_t wait = current != nullptr ? current->params.xmitWait : tmpl.xmitWait;
    if (wait == 0) return;
    if (xmitTimer->SetInterval(uint32_t(wait) * 100) != OSL_OK) {
        Log("xmit_mkt", "%s", "xmitTimer failed to set interval");
        KillAllThreads();
    }
    if (xmitTimer->StartTimer() != OSL_OK) {
        Log("xmit_mkt", "%s", "xmitTimer failed to start");
        KillAllThreads();
    }
}

// --- Input: batches -------------------------------------------------------------

// The bytes in hand lie in one buffer as they came: what is left of the
// input batch, then those taken after it. A batch is a stretch of it
// between two indices, so that handing the interpreter the batches in hand
// and reading a sequence on across a batch's end copy nothing.

void ANSITerm::ResetHostInput() {
    batchRead = batchEnd;
    utf8.Clear();
    unitCount = unitIndex = 0;
}

// What the receiver holds, taken behind the bytes in hand: its lock is
// seldom wanted by both threads at once, as a take brings many batches.
// The bytes read before the batch make room first. Without waiting when
// waitMs is 0; false when the host thread was woken by a value it skips or
// a wait ran out.
bool ANSITerm::TakeFromReceiver(int32_t waitMs) {
    if (batchRead > 0) {
        std::memmove(input, input + batchRead, size_t(inputEnd - batchRead));
        inputEnd -= batchRead;
        batchEnd -= batchRead;
        batchRead = 0;
    }
    const uint32_t levels = mutex->UnlockAll();
    uint32_t marker = ANSIRmanReceiver::NO_MARKER;
    // Room kept for bytes given back ahead of the batch (Refeed).
    const uint32_t room = uint32_t(std::min(int(TAKE_SIZE), INPUT_SIZE - REFEED_MAX - inputEnd));
    const uint32_t n = receiver->Take(input + inputEnd, room, &marker, waitMs);
    HostCheckStop();
    mutex->RelockAll(levels);
    inputEnd += int(n);
    return n > 0;
}

// A batch ends once it holds 100 bytes, or at a multiple of 100 ms from
// its start once it holds a byte; a read that is not blocking gives up at
// the first of those times that finds none. The host thread keeps that
// clock itself, waiting on the receiver no longer than to the next tick,
// so nothing runs per batch on another thread. While a blocking read waits
// on a silent host no tick is needed: the first byte ends the batch at the
// tick it falls before.
bool ANSITerm::FillBatch(bool blocking) {
    // A batch that the bytes in hand fill ends by its size at once: no
    // clock is wanted for it.
    if (InHand() >= BATCH_SIZE) {
        batchEnd += BATCH_SIZE;
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kBatchMs);
    const Clock::time_point start = Clock::now();
    Clock::time_point tick = start + period;
    bool untimed = false;
    while (InHand() < BATCH_SIZE) {
        int32_t waitMs = -1;
        if (!untimed) {
            const Clock::time_point now = Clock::now();
            if (now >= tick) {
                if (InHand() > 0) break;
                if (!blocking) return false;
                untimed = true;
            } else {
                waitMs = int32_t(std::chrono::ceil<std::chrono::milliseconds>(tick - now).count());
            }
        }
        if (!TakeFromReceiver(waitMs)) continue; // the tick, or a value the readers skip
        if (untimed) {
            untimed = false;
            tick = start + period * ((Clock::now() - start) / period + 1);
        }
    }
    batchEnd += std::min(InHand(), int(BATCH_SIZE));
    return true;
}

int ANSITerm::GetByteFromRMAN(bool blocking) {
    if (batchRead == batchEnd && !FillBatch(blocking)) return -1;
    const uint8_t byte = input[batchRead++];
    if (trace & ANSI_TRACE_RCV) TraceBytes("RCV", &byte, 1);
    return byte;
}

bool ANSITerm::HostTextAllowed() const {
    return !(hasPushedBack || lookaheadIndex < lookaheadCount || repeatCount != 0 ||
             unitIndex < unitCount || utf8.Holding() || (trace & ANSI_TRACE_RCV) ||
             current == nullptr || (current->params.modeBits & ANSI_MODE_CRM));
}

int ANSITerm::HostTextSpan(const uint8_t* in, int left) {
    // The banner's match runs over every byte, as MatchBanner does for
    // each one get_cfh delivers (its characters are ASCII, which UTF-8
    // keeps as they are; a byte of a longer character matches none);
    // outside a match only its first character and a DCS need a look. In
    // UTF-8 the byte 0x90 is no DCS: U+0090 is two bytes, which the
    // interpreter leaves to get_cfh.
    const uint8_t first = uint8_t(kBanner[0]);
    const uint8_t dcs = charsets.ActiveIsUtf8() ? first : uint8_t(DCS);
    int n = 0;
    int banner = bannerIndex;
    while (n < left) {
        if (banner == 0) {
            n += int(scan_Until2(in + n, size_t(left - n), first, dcs));
            if (n == left) break;
        }
        const uint8_t c = in[n];
        if (c == DCS && dcs == DCS) break;
        // A media copy in the middle of the banner is dropped unseen: the
        // match goes on after it, as the pre-scan leaves it.
        if (banner != 0 && (c == ESC || c == CSI) && WholeMediaCopy(in + n, left - n, LOOKAHEAD))
            break;
        if (c == uint8_t(kBanner[banner])) {
            if (banner == kBannerLength - 1) break;
            ++banner;
        } else {
            banner = 0;
        }
        ++n;
    }
    hostText = in;
    hostTextLength = n;
    hostTextBannerBefore = bannerIndex;
    hostTextBanner = banner;
    return n;
}

int ANSITerm::HostText(const uint8_t** text) {
    hostTextLength = 0;
    if (!HostTextAllowed()) return 0;
    // With the batch used up, what the receiver holds joins the bytes in
    // hand, without waiting: FillBatch takes the same bytes in the same
    // order once those in hand are used up.
    if (batchRead == batchEnd && InHand() < BATCH_SIZE) TakeFromReceiver(0);
    // The rest of the batch and the batches the bytes in hand fill after
    // it, as get_cfh would make them one by one (and deliver the first
    // byte of each alone); TookHostText makes the batch the interpreter
    // stopped in.
    hostTextBatchEnd = batchRead == batchEnd ? BATCH_SIZE : batchEnd - batchRead;
    const int n = HostTextSpan(input + batchRead,
                               batchEnd - batchRead + InHand() / BATCH_SIZE * BATCH_SIZE);
    *text = hostText;
    return n;
}

// The character get_cfh would have delivered last of the k bytes the
// interpreter took: in UTF-8, the one the last bytes make (the interpreter
// takes whole characters only).
int ANSITerm::LastCharacter(const uint8_t* text, int k) const {
    if (!charsets.ActiveIsUtf8() || text[k - 1] < 0x80) return text[k - 1];
    int at = k - 1;
    while (at > 0 && k - at < 4 && (text[at] & 0xC0) == 0x80)
        --at;
    uint32_t cp = 0;
    size_t used = 0;
    if (cs_utf8char(text + at, size_t(k - at), &cp, &used) != CS_OK || cp > 0xFFFF)
        return text[k - 1];
    return int(cp);
}

void ANSITerm::TookHostText(int k, int delivered) {
    if (k < 0 || k > hostTextLength) k = 0;
    if (k > 0) {
        // What a repeat repeats: a media copy is never delivered.
        if (delivered > 0 && delivered <= k) lastDelivered = LastCharacter(hostText, delivered);
        // Where the interpreter stopped short, the match goes on from where
        // those bytes left it: a media copy after them is dropped unseen.
        bannerIndex =
            k == hostTextLength ? hostTextBanner : BannerAfter(hostText, k, hostTextBannerBefore);
    }
    hostTextLength = 0;
    // The batches taken whole are used up; the one the interpreter stopped
    // in becomes the batch, read as far as it went (none when it stopped
    // at a batch's end).
    const int at = batchRead + k;
    if (at > batchEnd) batchEnd += (at - batchEnd + BATCH_SIZE - 1) / BATCH_SIZE * BATCH_SIZE;
    batchRead = at;
}

bool ANSITerm::TakeMore() {
    if (batchRead == batchEnd || InHand() >= BATCH_SIZE || !HostTextAllowed() ||
        !CutByTheBatchEnd(input + batchRead, 0, batchEnd - batchRead))
        return false;
    TakeFromReceiver(0);
    return InHand() >= BATCH_SIZE;
}

int ANSITerm::StretchMediaCopy(const uint32_t* params, int count) {
    // As the pre-scan acts on it; the printer controller, once on, takes
    // what follows.
    printer->MediaCopy(params, count);
    return printer->ControllerOn() ? 0 : 1;
}

bool ANSITerm::TakeMediaCopy() {
    // In UTF-8 the byte 0x9B is no CSI.
    if (batchRead == batchEnd || !HostTextAllowed() ||
        (input[batchRead] == CSI && charsets.ActiveIsUtf8()) ||
        !WholeMediaCopy(input + batchRead, batchEnd - batchRead, LOOKAHEAD))
        return false;
    // What get_cfh does with it, from the batch in hand: the pre-scan acts
    // on it and drops it.
    lookaheadCount = lookaheadIndex = 0;
    lookahead[lookaheadCount++] = ReadHostChar();
    PreScan();
    return true;
}

int ANSITerm::GetCharFromRMAN(bool blocking) {
    if (unitIndex < unitCount) return units[unitIndex++];
    if (!charsets.ActiveIsUtf8()) return GetByteFromRMAN(blocking);
    // The bytes held stay with the session, so a read that gives up (not
    // blocking) loses nothing of a character split across batches.
    for (;;) {
        const int b = GetByteFromRMAN(blocking);
        if (b < 0) return b;
        const int n = utf8.Take(uint8_t(b), units);
        if (n == 0) continue;
        unitCount = n;
        unitIndex = 0;
        return units[unitIndex++];
    }
}

// --- Input: get_cfh -------------------------------------------------------------

void ANSITerm::Refeed(const int* values, int n) {
    if (n <= 0) return;
    n = std::min(n, int(REFEED_MAX));
    // Behind a stretch the pre-scan has read (or UTF-8 units decoded) the
    // values go to the front of that stretch; otherwise into the batch,
    // where the pre-scan sees them again.
    bool bytes = lookaheadIndex >= lookaheadCount && unitIndex >= unitCount;
    for (int i = 0; i < n && bytes; ++i)
        bytes = values[i] >= 0 && values[i] <= 0xFF;
    if (!bytes) {
        const int left = lookaheadCount - lookaheadIndex;
        const int keep = std::min(left, int(LOOKAHEAD + REFEED_MAX) - n);
        std::memmove(lookahead + n, lookahead + lookaheadIndex, sizeof(int) * size_t(keep));
        std::memcpy(lookahead, values, sizeof(int) * size_t(n));
        lookaheadIndex = 0;
        lookaheadCount = n + keep;
        return;
    }
    // The batch becomes the values and as many of its unread bytes as fit
    // behind them; the others stay where they are, the first bytes in hand
    // after the batch, so nothing is lost or reordered.
    const int kept = std::min(batchEnd - batchRead, BATCH_SIZE - n);
    if (batchRead < n) {
        // Room made before the batch (the buffer keeps it free at its end).
        const int shift = n - batchRead;
        std::memmove(input + batchRead + shift, input + batchRead, size_t(inputEnd - batchRead));
        batchRead += shift;
        batchEnd += shift;
        inputEnd += shift;
    }
    const int end = batchRead + kept;
    batchRead -= n;
    for (int i = 0; i < n; ++i)
        input[batchRead + i] = uint8_t(values[i]);
    batchEnd = end;
}

void ANSITerm::push_back(int c) {
    pushedBack = c;
    hasPushedBack = true;
}

// One character from the host. After a pause of at least 100 ms the first
// burst inhibits view scrolling until the host has been silent for 1.1 s.
int ANSITerm::ReadHostChar() {
    if (batchEnd > 0 || unitIndex < unitCount) return GetCharFromRMAN(true);
    int c = GetCharFromRMAN(false);
    if (c != -1) return c;
    if (scrollTimer->StartTimer() != OSL_OK) {
        Log("get_cfh", "%s", "scrollTimer failed to start");
        KillAllThreads();
    }
    c = GetCharFromRMAN(true);
    const oslStatus st = scrollTimer->StopTimer();
    if (st != OSL_OK && st != OSL_TIMED_OUT) {
        Log("get_cfh", "%s", "scrollTimer contains CorruptData");
        KillAllThreads();
    }
    if (!scrollInhibited) {
        scrollInhibited = true;
        inhibitscroll();
    }
    return c;
}

// Reads one more character into the lookahead; false (nothing read) when
// it is full, so that a sequence too long to scan is passed on unexamined.
bool ANSITerm::LookaheadRead() {
    if (lookaheadCount >= LOOKAHEAD) return false;
    lookahead[lookaheadCount++] = ReadHostChar();
    return true;
}

int ANSITerm::get_cfh() {
    if (hasPushedBack) {
        hasPushedBack = false;
        return pushedBack;
    }
    while (lookaheadIndex >= lookaheadCount && repeatCount == 0) {
        lookaheadCount = lookaheadIndex = 0;
        const int c = ReadHostChar();
        if (current != nullptr && (current->params.modeBits & ANSI_MODE_CRM)) {
            DisplayControl(c);
            WatchDisplayedControls(c);
            continue;
        }
        lookahead[lookaheadCount++] = c;
        PreScan();
    }
    int c;
    if (lookaheadIndex < lookaheadCount) {
        c = lookahead[lookaheadIndex++];
        lastDelivered = c;
        MatchBanner(c);
    } else {
        --repeatCount;
        c = lastDelivered;
    }
    return c;
}

void ANSITerm::PreScan() {
    const int c = lookahead[0];
    if (c == ESC) {
        if (!LookaheadRead() || lookahead[1] != '[') return;
        PreScanControlSequence();
    } else if (c == CSI) {
        PreScanControlSequence();
    } else if (c == DCS) {
        PreScanDeviceString();
    }
}

void ANSITerm::PreScanControlSequence() {
    prescanCount = 0;
    uint32_t value = 0;
    for (;;) {
        if (!LookaheadRead()) return;
        const int c = lookahead[lookaheadCount - 1];
        if (c >= '0' && c <= '9') {
            const uint32_t digit = uint32_t(c - '0');
            value = value > (UINT32_MAX - digit) / 10 ? UINT32_MAX : value * 10 + digit;
            continue;
        }
        // Values past the 32nd are read but not kept.
        if (prescanCount < PRESCAN_PARAMS) prescanParams[prescanCount++] = value;
        value = 0;
        if (c == ';') continue;
        if (c == 'i') {
            printer->MediaCopy(prescanParams, prescanCount);
            lookaheadCount = 0;
        } else if (c == 'b') {
            // Repeating one character more than twice the page's cells
            // goes round in steps of the page's cells (the page is then
            // full of it and the cursor comes back): the same result.
            const uint32_t n = prescanParams[0] == 0 ? 1 : prescanParams[0];
            const ANSIParameters& p = current != nullptr ? current->params : tmpl;
            const uint32_t cells = uint32_t(p.rows ? p.rows : 1) * (p.columns ? p.columns : 1);
            repeatCount = n <= 2 * cells ? n : 2 * cells + (n - 2 * cells) % cells;
            lookaheadCount = 0;
        }
        return;
    }
}

void ANSITerm::PreScanDeviceString() {
    if (!LookaheadRead() || lookahead[1] != 's') return;
    uint32_t n = 0;
    for (;;) {
        if (!LookaheadRead()) return;
        const int c = lookahead[lookaheadCount - 1];
        if (c == ST) break;
        if (c < '0' || c > '9') return; // not this string: passed on as it is
        const uint32_t digit = uint32_t(c - '0');
        n = n > (UINT32_MAX - digit) / 10 ? UINT32_MAX : n * 10 + digit;
    }
    keyboard->DropEchoEntries(n);
    lookaheadCount = 0;
}

void ANSITerm::DisplayControl(int c) {
    char16_t text[3];
    int n = 0;
    const char* acronym = nullptr;
    if (c >= 0 && c < 0x20) acronym = kC0[c];
    if (c >= 0x80 && c < 0xA0) acronym = kC1[c - 0x80];
    if (acronym == nullptr) {
        text[n++] = char16_t(c);
        scr_putwchs(nullptr, text, n);
        return;
    }
    for (; acronym[n] != 0; ++n)
        text[n] = char16_t(acronym[n]);
    setattr(kControlAttribute);
    scr_putwchs(nullptr, text, n);
    setattr(0);
}

void ANSITerm::WatchDisplayedControls(int c) {
    if (c == ESC) {
        crmStep = 1;
        return;
    }
    if ((crmStep == 1 && c == '[') || c == CSI) {
        crmStep = 2;
        crmValue = 0;
        crmReset = false;
        return;
    }
    if (crmStep != 2) {
        crmStep = 0;
        return;
    }
    if (c >= '0' && c <= '9') {
        const uint32_t digit = uint32_t(c - '0');
        crmValue = crmValue > (UINT32_MAX - digit) / 10 ? UINT32_MAX : crmValue * 10 + digit;
        return;
    }
    crmReset = crmReset || crmValue == 3;
    crmValue = 0;
    if (c == ';') return;
    crmStep = 0;
    if (c != 'l' || !crmReset) return;
    // As RM does: the session's modes, then the template's equal to them.
    current->params.modeBits &= ~ANSI_MODE_CRM;
    tmpl.modeBits = current->params.modeBits;
}

void ANSITerm::MatchBanner(int c) {
    if (c != kBanner[bannerIndex]) {
        bannerIndex = 0;
        return;
    }
    if (++bannerIndex < kBannerLength) return;
    bannerIndex = 0;
    const ANSIParameters& p = current != nullptr ? current->params : tmpl;
    char reply[10];
    snprintf(reply, sizeof reply, "!%c%c%c%c%c%c%c%c", char(tmpl.platformDigit), '?', '?', '0',
             char('0' + p.columns / 2), char('0' + p.rows / 2), char('0' + p.pages), '0');
    HostPuts(reply);
}
