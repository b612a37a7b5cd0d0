// The interpreter's state machine: its tables and what each action does.
#include "OpenApps/ansi/ANSIInterp.h"
#include "OpenApps/ansi/ANSIUtf8.h"

#include "lib/byteScan.h"
#include "text/uniTable.h"

#include "win/ScreenRecord.h"
#include "win/TextLine.h"
#include "win/scrStamp.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

enum ANSIInterp::State : uint8_t {
    GROUND,
    ESCAPE,
    ESC_SPACE,   // ESC SP
    ESC_HASH,    // ESC #
    ESC_PERCENT, // ESC %, then intermediates
    ESC_DESIGNATE,
    ESC_DESIGNATE2, // after a final '%'
    ESC_DOLLAR,
    ESC_DOLLAR_DESIGNATE,
    CSI_PARAMS,
    CSI_INTERMEDIATE, // after SP, '!' or '"'
    DCS_STRING,
    DCS_ESCAPE,
    OSC_STRING,  // up to ST or BEL
    SKIP_STRING, // PM, APC up to ST
    SKIP_ESCAPE, // ESC inside OSC, PM or APC
};

// clang-format off
enum ANSIInterp::Action : uint8_t {
    A_NONE, // ignored
    A_DATA, // becomes data: handled again in the ground state
    // C0 and C1
    A_ENQ, A_BEL, A_BS, A_HT, A_LF, A_VT, A_CR, A_SO, A_SI, A_ESC, A_IND, A_NEL, A_SSA, A_ESA,
    A_HTS, A_HTJ, A_VTS, A_RI, A_SS2, A_SS3, A_DCS, A_SPA, A_EPA, A_CSI, A_OSC, A_SKIP, A_TEXT,
    // escape sequences
    A_ESC_SPACE, A_ESC_HASH, A_ESC_DOLLAR, A_ESC_PERCENT, A_DESIGNATE, A_DECSC, A_DECRC,
    A_DECID, A_DMI, A_EMI, A_RIS, A_LS2, A_LS3, A_LS1R, A_LS2R, A_LS3R,
    // control sequences
    A_ICH, A_CUU, A_CUD, A_CUF, A_CUB, A_CNL, A_CPL, A_CHA, A_CUP, A_CHT, A_ED, A_EL, A_IL,
    A_DL, A_EF, A_EA, A_DCH, A_SEE, A_NP, A_PP, A_CTC, A_ECH, A_CVT, A_CBT, A_HPA, A_HPR, A_DA,
    A_VPA, A_VPR, A_TBC, A_SM, A_RM, A_SGR, A_DSR, A_DAQ, A_DECSTBM, A_MARKER, A_INTERMEDIATE,
    // CSI ?
    A_DECSM, A_DECRM, A_DECSED, A_DECSEL, A_DECDSR,
    // CSI >
    A_AREAS_OFF, A_SHOW_IMAGE, A_FORM, A_CELL_SGR, A_XDAQ, A_ECHO, A_SESSIONS, A_TIMING,
    // after an intermediate
    A_DECSTR, A_DECSCL, A_DECSCA,
};
// clang-format on

namespace {

constexpr int BEL = 0x07;
constexpr int CAN = 0x18;
constexpr int SUB = 0x1A;
constexpr int ESC = 0x1B;
constexpr int CSI = 0x9B;
constexpr int ST = 0x9C;

using I = ANSIInterp;

// The tables. Escape and control-sequence finals not listed become data;
// controls and private finals not listed are ignored.
struct Tables {
    uint8_t c0[32];
    uint8_t c1[32];
    uint8_t esc[96];   // after ESC: 0x20-0x7F
    uint8_t csi[64];   // finals 0x40-0x7F
    uint8_t dec[64];   // CSI ? finals
    uint8_t priv[64];  // CSI > finals
    uint8_t space[64]; // CSI ... SP final
    uint8_t bang[64];  // CSI ... ! final
    uint8_t quote[64]; // CSI ... " final
};

constexpr Tables MakeTables() {
    Tables t{};
    for (uint8_t& a : t.esc)
        a = I::A_DATA;
    for (uint8_t& a : t.csi)
        a = I::A_DATA;
    for (uint8_t& a : t.bang)
        a = I::A_DATA;
    for (uint8_t& a : t.quote)
        a = I::A_DATA;
    for (uint8_t& a : t.space)
        a = I::A_DATA;
    for (int c = 0x40; c <= 'H'; ++c)
        t.space[c - 0x40] = I::A_NONE;

    t.c0[0x05] = I::A_ENQ;
    t.c0[0x07] = I::A_BEL;
    t.c0[0x08] = I::A_BS;
    t.c0[0x09] = I::A_HT;
    t.c0[0x0A] = I::A_LF;
    t.c0[0x0B] = I::A_VT;
    t.c0[0x0D] = I::A_CR;
    t.c0[0x0E] = I::A_SO;
    t.c0[0x0F] = I::A_SI;
    t.c0[0x1B] = I::A_ESC;

    for (int c : {0x80, 0x81, 0x82, 0x83, 0x98, 0x99, 0x9A})
        t.c1[c - 0x80] = I::A_TEXT;
    t.c1[0x04] = I::A_IND;
    t.c1[0x05] = I::A_NEL;
    t.c1[0x06] = I::A_SSA;
    t.c1[0x07] = I::A_ESA;
    t.c1[0x08] = I::A_HTS;
    t.c1[0x09] = I::A_HTJ;
    t.c1[0x0A] = I::A_VTS;
    t.c1[0x0D] = I::A_RI;
    t.c1[0x0E] = I::A_SS2;
    t.c1[0x0F] = I::A_SS3;
    t.c1[0x10] = I::A_DCS;
    t.c1[0x16] = I::A_SPA;
    t.c1[0x17] = I::A_EPA;
    t.c1[0x1B] = I::A_CSI;
    t.c1[0x1D] = I::A_OSC;
    t.c1[0x1E] = I::A_SKIP;
    t.c1[0x1F] = I::A_SKIP;

    auto esc = [&t](char c, uint8_t a) { t.esc[c - 0x20] = a; };
    esc(' ', I::A_ESC_SPACE);
    esc('#', I::A_ESC_HASH);
    esc('$', I::A_ESC_DOLLAR);
    esc('%', I::A_ESC_PERCENT);
    for (char c : {'(', ')', '*', '+', '-', '.', '/'})
        esc(c, I::A_DESIGNATE);
    esc('7', I::A_DECSC);
    esc('8', I::A_DECRC);
    for (char c : {'<', '=', '>', 'K', 'L', 'Q', 'R', 'S', 'T', 'U', '\\', 'a'})
        esc(c, I::A_NONE);
    esc('D', I::A_IND);
    esc('E', I::A_NEL);
    esc('F', I::A_SSA);
    esc('G', I::A_ESA);
    esc('H', I::A_HTS);
    esc('I', I::A_HTJ);
    esc('J', I::A_VTS);
    esc('M', I::A_RI);
    esc('N', I::A_SS2);
    esc('O', I::A_SS3);
    esc('P', I::A_DCS);
    esc('V', I::A_SPA);
    esc('W', I::A_EPA);
    esc('Z', I::A_DECID);
    esc('[', I::A_CSI);
    esc(']', I::A_OSC);
    esc('^', I::A_SKIP);
    esc('_', I::A_SKIP);
    esc('`', I::A_DMI);
    esc('b', I::A_EMI);
    esc('c', I::A_RIS);
    esc('n', I::A_LS2);
    esc('o', I::A_LS3);
    esc('|', I::A_LS3R);
    esc('}', I::A_LS2R);
    esc('~', I::A_LS1R);

    auto csi = [&t](char c, uint8_t a) { t.csi[c - 0x40] = a; };
    csi('@', I::A_ICH);
    csi('A', I::A_CUU);
    csi('B', I::A_CUD);
    csi('C', I::A_CUF);
    csi('D', I::A_CUB);
    csi('E', I::A_CNL);
    csi('F', I::A_CPL);
    csi('G', I::A_CHA);
    csi('H', I::A_CUP);
    csi('f', I::A_CUP);
    csi('I', I::A_CHT);
    csi('J', I::A_ED);
    csi('K', I::A_EL);
    csi('L', I::A_IL);
    csi('M', I::A_DL);
    csi('N', I::A_EF);
    csi('O', I::A_EA);
    csi('P', I::A_DCH);
    csi('Q', I::A_SEE);
    csi('S', I::A_NONE);
    csi('T', I::A_NONE);
    csi('y', I::A_NONE);
    csi('U', I::A_NP);
    csi('V', I::A_PP);
    csi('W', I::A_CTC);
    csi('X', I::A_ECH);
    csi('Y', I::A_CVT);
    csi('Z', I::A_CBT);
    csi('`', I::A_HPA);
    csi('a', I::A_HPR);
    csi('b', I::A_NONE);
    csi('c', I::A_DA);
    csi('d', I::A_VPA);
    csi('e', I::A_VPR);
    csi('g', I::A_TBC);
    csi('h', I::A_SM);
    csi('l', I::A_RM);
    csi('i', I::A_NONE);
    csi('m', I::A_SGR);
    csi('n', I::A_DSR);
    csi('o', I::A_DAQ);
    csi('r', I::A_DECSTBM);

    auto dec = [&t](char c, uint8_t a) { t.dec[c - 0x40] = a; };
    dec('h', I::A_DECSM);
    dec('l', I::A_DECRM);
    dec('J', I::A_DECSED);
    dec('K', I::A_DECSEL);
    dec('n', I::A_DECDSR);

    auto priv = [&t](char c, uint8_t a) { t.priv[c - 0x40] = a; };
    priv('J', I::A_AREAS_OFF);
    priv('c', I::A_SHOW_IMAGE);
    priv('f', I::A_FORM);
    priv('m', I::A_CELL_SGR);
    priv('o', I::A_XDAQ);
    priv('p', I::A_ECHO);
    priv('s', I::A_SESSIONS);
    priv('t', I::A_TIMING);

    t.bang['p' - 0x40] = I::A_DECSTR;
    t.quote['p' - 0x40] = I::A_DECSCL;
    t.quote['q' - 0x40] = I::A_DECSCA;
    return t;
}

constexpr Tables kTables = MakeTables();

constexpr std::array<bool, 256> MakeDrawingFinals() {
    std::array<bool, 256> t{};
    for (const char c : {'A', 'B', 'C', 'D', 'H', 'J', 'K', 'd', 'f', 'm', 'r'})
        t[uint8_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> kDrawingFinal = MakeDrawingFinals();

// What a stretch of host text performs besides text and the drawing
// sequences: the sequences whose effects stay on the page, the cursor, the
// modes and the character sets, none of which the host input reads before
// the interpreter (display-controls mode and UTF-8 excepted: the stretch
// ends after them). Control sequences without a marker: the drawing
// finals, the editing ones (ICH, IL, DL, DCH, ECH), the cursor movements
// and SM / RM.
constexpr std::array<bool, 256> MakeStretchFinals() {
    std::array<bool, 256> t = kDrawingFinal;
    for (const char c : {'@', 'L', 'M', 'P', 'X', 'E', 'F', 'G', '`', 'a', 'e', 'I', 'Z', 'h', 'l'})
        t[uint8_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> kStretchFinal = MakeStretchFinals();

// What the stretch performs for each final of a control sequence without a
// marker: its action, or A_DATA for one it leaves to Put.
constexpr std::array<uint8_t, 256> MakeStretchActions() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = kStretchFinal[c] ? kTables.csi[c - 0x40] : uint8_t(I::A_DATA);
    return t;
}
constexpr std::array<uint8_t, 256> kStretchAction = MakeStretchActions();

// What the stretch does with a control sequence it has read, by its final
// (and 256 on for a DEC private one): the common ones each a case of one
// dispatch, with nothing more to tell apart afterwards, as a host's mix of
// them is one the processor cannot foresee; the rest through Perform.
enum StretchKind : uint8_t {
    K_LEAVE,   // left to Put
    K_PERFORM, // its action by Perform
    K_CUP,
    K_CUU,
    K_CUD,
    K_CUF,
    K_CUB,
    K_CHA, // and HPA
    K_VPA,
    K_SGR,
    K_SM,
    K_RM,
    K_DECSM,
    K_DECRM,
    K_MEDIA_COPY,
};

constexpr std::array<uint8_t, 512> MakeStretchKinds() {
    std::array<uint8_t, 512> t{};
    for (int c = 0; c < 256; ++c) {
        switch (kStretchAction[c]) {
        case I::A_DATA:
            t[c] = K_LEAVE;
            break;
        case I::A_CUP:
            t[c] = K_CUP;
            break;
        case I::A_CUU:
            t[c] = K_CUU;
            break;
        case I::A_CUD:
            t[c] = K_CUD;
            break;
        case I::A_CUF:
            t[c] = K_CUF;
            break;
        case I::A_CUB:
            t[c] = K_CUB;
            break;
        case I::A_CHA:
        case I::A_HPA:
            t[c] = K_CHA;
            break;
        case I::A_VPA:
            t[c] = K_VPA;
            break;
        case I::A_SGR:
            t[c] = K_SGR;
            break;
        case I::A_SM:
            t[c] = K_SM;
            break;
        case I::A_RM:
            t[c] = K_RM;
            break;
        default:
            t[c] = K_PERFORM;
            break;
        }
        t[256 + c] = K_LEAVE;
    }
    t['i'] = K_MEDIA_COPY;
    t[256 + 'h'] = K_DECSM;
    t[256 + 'l'] = K_DECRM;
    return t;
}
constexpr std::array<uint8_t, 512> kStretchKind = MakeStretchKinds();

// The same for an escape sequence's final (0x20-0x7F): DECSC, DECRC, those
// ignored and the designations each a case; IND, NEL, RI, HTS and the
// shifts through Perform.
enum StretchEscapeKind : uint8_t {
    E_LEAVE,
    E_PERFORM,
    E_NONE,
    E_DECSC,
    E_DECRC,
    E_DESIGNATE,
};

// The C1 controls the stretch performs itself: those that change neither
// the modes, the character sets nor the parser's state (the others, and
// those drawn as text, go by Put).
constexpr std::array<bool, 32> MakeStretchC1() {
    std::array<bool, 32> t{};
    for (int c = 0; c < 32; ++c) {
        switch (kTables.c1[c]) {
        case I::A_NONE:
        case I::A_IND:
        case I::A_NEL:
        case I::A_SSA:
        case I::A_ESA:
        case I::A_SPA:
        case I::A_EPA:
        case I::A_HTS:
        case I::A_HTJ:
        case I::A_VTS:
        case I::A_RI:
            t[c] = true;
            break;
        default:
            break;
        }
    }
    return t;
}
constexpr std::array<bool, 32> kStretchC1 = MakeStretchC1();

// Escape sequences the stretch performs: DECSC, DECRC, IND, NEL, RI, HTS,
// the shifts, the designations and those ignored.
constexpr bool EscapeInStretch(uint8_t action) {
    switch (action) {
    case I::A_NONE:
    case I::A_DECSC:
    case I::A_DECRC:
    case I::A_IND:
    case I::A_NEL:
    case I::A_RI:
    case I::A_HTS:
    case I::A_SS2:
    case I::A_SS3:
    case I::A_LS2:
    case I::A_LS3:
    case I::A_LS1R:
    case I::A_LS2R:
    case I::A_LS3R:
    case I::A_DESIGNATE:
        return true;
    default:
        return false;
    }
}

constexpr std::array<uint8_t, 96> MakeStretchEscapeKinds() {
    std::array<uint8_t, 96> t{};
    for (int c = 0; c < 96; ++c) {
        const uint8_t a = kTables.esc[c];
        t[c] = !EscapeInStretch(a)   ? E_LEAVE
               : a == I::A_NONE      ? E_NONE
               : a == I::A_DECSC     ? E_DECSC
               : a == I::A_DECRC     ? E_DECRC
               : a == I::A_DESIGNATE ? E_DESIGNATE
                                     : E_PERFORM;
    }
    return t;
}
constexpr std::array<uint8_t, 96> kStretchEscapeKind = MakeStretchEscapeKinds();

// The mode bit of each SM / RM Ps (0: none); 12 is the echo mode.
constexpr std::array<uint32_t, 21> kModeBit = [] {
    std::array<uint32_t, 21> t{};
    t[1] = ANSI_MODE_GATM;
    t[2] = ANSI_MODE_KAM;
    t[3] = ANSI_MODE_CRM;
    t[4] = ANSI_MODE_IRM;
    t[6] = ANSI_MODE_ERM;
    t[14] = ANSI_MODE_FETM;
    t[15] = ANSI_MODE_MATM;
    t[16] = ANSI_MODE_TTM;
    t[17] = ANSI_MODE_SATM;
    t[18] = ANSI_MODE_TSM;
    t[20] = ANSI_MODE_LNM;
    return t;
}();

bool Graphic(uint8_t c) {
    return c >= 0x20 && c < 0x7F;
}

bool IsControl(int c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

} // namespace

size_t ansi_DrawingSequenceEnd(const uint8_t* in, size_t at, size_t n, size_t lookahead) {
    if (at >= n) return 0;
    size_t p = at + 1;
    if (in[at] == ESC) {
        if (p >= n || in[p] != '[') return 0;
        ++p;
    } else if (in[at] != CSI) {
        return 0;
    }
    while (p < n && ((in[p] >= '0' && in[p] <= '9') || in[p] == ';'))
        ++p;
    if (p >= n || p - at + 1 > lookahead || !kDrawingFinal[in[p]]) return 0;
    return p + 1;
}

ANSIInterp::ANSIInterp(ANSIContext& c)
    : context(c), templateParams(c.Template()), charsets(c.Charsets()), sessions(c.Sessions()),
      screen(getscreen()), state(GROUND) {}

void ANSIInterp::Reset() {
    screen = getscreen();
    changing = nullptr;
    state = GROUND;
    runLength = 0;
    runText = nullptr;
    runMixed = false;
    dcsLength = 0;
}

inline bool ANSIInterp::Parameter(int c) {
    if (c >= '0' && c <= '9') {
        if (paramsDropped) return true;
        uint32_t& v = params[paramCount - 1];
        const uint32_t d = uint32_t(c - '0');
        // Saturates: a host number past 32 bits stays the largest value
        // (below UINT32_MAX / 10 no digit can overflow, and no division).
        if (v < UINT32_MAX / 10)
            v = v * 10 + d;
        else
            v = v > (UINT32_MAX - d) / 10 ? UINT32_MAX : v * 10 + d;
        return true;
    }
    if (c == ';') {
        if (paramCount < MAX_PARAMS)
            params[paramCount++] = 0;
        else
            paramsDropped = true; // values past the 32nd are not kept
        return true;
    }
    return false;
}

// Parameter for each digit and ';' from bytes[p] on, with the number being
// read kept in hand: the position of the first other byte.
size_t ANSIInterp::Parameters(const uint8_t* bytes, size_t p, size_t n) {
    // In locals: a store into the parameters could otherwise be the bytes
    // for all the compiler knows.
    uint32_t* out = params;
    int count = paramCount;
    bool dropped = paramsDropped;
    uint32_t v = out[count - 1];
    for (; p < n; ++p) {
        // A number of up to 7 digits in one step where 8 bytes are there
        // to read (with a value of 0 so far: leading zeros change nothing);
        // a longer one, and one near the end, a digit at a time.
        int k = 8;
        if (v == 0 && p + 8 <= n) {
            const uint32_t number = scan_Number8(bytes + p, &k);
            if (k < 8) {
                v = number;
                p += size_t(k);
            }
        }
        const uint8_t b = bytes[p];
        if (k == 8 && uint32_t(b - '0') <= 9) {
            const uint32_t d = uint32_t(b - '0');
            if (v < UINT32_MAX / 10)
                v = v * 10 + d;
            else
                v = v > (UINT32_MAX - d) / 10 ? UINT32_MAX : v * 10 + d;
            continue;
        }
        if (b != ';') break;
        if (dropped) continue;
        out[count - 1] = v;
        v = 0;
        // Values past the 32nd are not kept.
        if (count == MAX_PARAMS)
            dropped = true;
        else
            ++count;
    }
    if (!dropped) out[count - 1] = v;
    paramCount = count;
    paramsDropped = dropped;
    return p;
}

// The run in hand drawn, as DrawRun draws it; one that came in the bytes
// taken and fits in the cursor's row before its last column, in a set that
// takes printable ASCII as it is, straight into the row's cells here (the
// text between a program's cursor moves), with the frame in hand.
void ANSIInterp::DrawRunInRow() {
    const int n = runLength;
    WindowRecord* w = frame.w;
    ANSIPage* p = frame.page;
    const int row = w->cursorRow;
    const int column = w->cursorColumn;
    // The characters the run's bytes are (see TakePrintable): none when
    // the set's are not all narrow, the bytes themselves with identity.
    bool identity = false;
    const char16_t* units = charsets.RunUnits(runMixed, &identity);
    if (runText == nullptr || column + n >= frame.columns || row >= frame.rows ||
        frame.columns != w->innerColumns || p->pendingWrap || protect || p->marked ||
        (frame.session->params.modeBits & ANSI_MODE_IRM) || charsets.SingleShiftPending() ||
        units == nullptr) {
        DrawRun();
        return;
    }
    TextLine* line = &w->lines[row];
    // Cells past the used length are empty: no wide character is cut at
    // either end.
    char16_t* cells = line->text + column;
    if (line->text == nullptr || cells[0] == WIDE_FILLER || cells[n] == WIDE_FILLER) {
        DrawRun();
        return;
    }
    uint8_t* attributes = line->attributes + column;
    const uint8_t attribute = w->attribute;
    if (identity) {
        for (int k = 0; k < n; ++k) {
            cells[k] = runText[k];
            attributes[k] = attribute;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            cells[k] = units[runText[k] - 0x20];
            attributes[k] = attribute;
        }
    }
    if (uint32_t(column + n) > line->used) line->used = uint32_t(column + n);
    ChangedRow(row);
    w->cursorColumn = column + n;
    runLength = 0;
    runText = nullptr;
    runMixed = false;
}

void ANSIInterp::TakeSequence(size_t* i, size_t end) {
    if (runLength > 0) DrawRunInRow();
    *i = end;
}

// A stretch of plain 7-bit text from bytes[*i] joins the run in one step,
// and with it the bytes 0xA0-0xFF where the active set draws each alone
// as a character of one cell (an 8-bit set): false when there is none.
bool ANSIInterp::TakePrintable(const uint8_t* bytes, size_t n, size_t* i) {
    if (state != GROUND || charsets.ActiveIsUtf8()) return false;
    // A control or DEL begins none, whatever the set.
    const uint8_t c = bytes[*i];
    if (uint8_t(c - 0x20) >= 0x5F && c < 0xA0) return false;
    const size_t stop = std::min(n, *i + size_t(RUN_BYTES - runLength));
    // One scan or the other: in an 8-bit set's text the two halves take
    // turns too often for a second scan after the first to be foreseen.
    const bool upper = charsets.NarrowUpperHalf();
    const size_t j = *i + (upper ? scan_Printable8(bytes + *i, stop - *i)
                                 : scan_Printable(bytes + *i, stop - *i));
    if (j == *i) return false;
    if (upper) runMixed = true;
    if (runLength == 0) {
        runText = bytes + *i;
    } else if (runText == nullptr || runText + runLength != bytes + *i) {
        HoldRun();
        std::memcpy(run + runLength, bytes + *i, j - *i);
    }
    runLength += int(j - *i);
    *i = j;
    if (runLength == RUN_BYTES) DrawRun();
    return true;
}

// While UTF-8 is the active set: the characters from bytes[*i] that Put
// would draw, decoded and drawn as a run; false when there is none. It
// stops at a control, at a byte that does not begin a whole character of
// U+00A0 to U+FFFF (C1 controls, broken or cut sequences, pairs of
// surrogates, U+FEFF and the characters that take no column go by Put),
// and after the first character while a single shift is pending, which
// that character ends.
bool ANSIInterp::TakeUtf8(const uint8_t* bytes, size_t n, size_t* i) {
    if (state != GROUND) return false;
    ANSICharsets& cs = charsets;
    const bool shifted = cs.SingleShiftPending();
    const char16_t* gl = cs.GLChars();
    size_t j = *i;
    // Bytes of a character cut short before the switch to UTF-8 are drawn
    // first, as Ground draws them before a UTF-8 character.
    size_t used = 0;
    if (runLength > 0) {
        if (ansi_Utf8Char(bytes + j, n - j, gl, &used) < 0) return false;
        DrawRun();
    }
    // Straight into the cells where put_chars has nothing more to decide.
    if (!shifted) j += PutUtf8(bytes + j, n - j, gl);
    char16_t units[RUN_BYTES];
    int k = 0;
    int cells = 0; // the columns they take
    const size_t end = shifted ? std::min(n, j + 1) : n;
    while (j < end && k < RUN_BYTES) {
        if (gl == nullptr && uint8_t(bytes[j] - 0x20) < 0x5F) {
            // Printable ASCII, a stretch at a time.
            const size_t m =
                scan_Printable(bytes + j, std::min(end - j, size_t(RUN_BYTES - k)));
            scan_Widen(bytes + j, units + k, m);
            k += int(m);
            cells += int(m);
            j += m;
            continue;
        }
        const int c = ansi_Utf8Char(bytes + j, n - j, gl, &used);
        if (c < 0) break;
        j += used;
        if (c == 0) continue;
        units[k++] = char16_t(c);
        cells += uni_CharWidth(char16_t(c));
    }
    if (j == *i) return false;
    *i = j;
    if (shifted && k == 0) cs.EndSingleShift();
    if (k > 0) put_chars(units, k, true, cells);
    return true;
}

size_t ANSIInterp::TakeText(const uint8_t* bytes, size_t n, size_t lookahead, size_t batch,
                            size_t firstEnd) {
    ScreenChange change(screen);
    TakeFrame();
    changing = screen;
    size_t i = 0;
    // The latest media copies taken, back to back: not delivered.
    size_t copyStart = 0;
    size_t copyEnd = SIZE_MAX;
    // While UTF-8 is the active set the bytes are decoded here; what the
    // stretch does not decode goes by get_cfh, and so does what follows a
    // switch of the set in or out of UTF-8.
    const bool utf8 = charsets.ActiveIsUtf8();
    // Where the next batch begins.
    size_t batchEnd = batch == 0 ? SIZE_MAX : firstEnd > 0 ? firstEnd : batch;
    while (i < n) {
        if (i >= batchEnd) {
            // The run ends with its batch; not where a media copy ended the
            // batch or runs on past its end, as get_cfh reads on past a
            // media copy before the run is drawn (any other sequence draws
            // the run before it acts).
            if (i == batchEnd && copyEnd != i && runLength > 0) DrawRun();
            batchEnd += ((i - batchEnd) / batch + 1) * batch;
        }
        const uint8_t c = bytes[i];
        if (utf8) {
            // A character that ends a single shift selects the sets again.
            if (TakeUtf8(bytes, n, &i)) {
                if (!StretchGoesOn(utf8)) break;
                continue;
            }
            if (c >= 0x80) break;
        }
        if (c != ESC && c != CSI) {
            // A C1 control begins no text: asked first, as a host that
            // marks fields sends one before and after each.
            if (uint8_t(c - 0x80) < 0x20 && kStretchC1[c - 0x80] && state == GROUND) {
                // As Ground performs it; the stretch goes on after it.
                if (runLength > 0) DrawRunInRow();
                const Action a = Action(kTables.c1[c - 0x80]);
                // Selected areas straight, as a host that marks fields
                // sends little else.
                if (a == I::A_SSA || a == I::A_ESA || a == I::A_SPA || a == I::A_EPA)
                    SelectedArea(a);
                else
                    Perform(a, c);
                ++i;
                continue;
            }
            if (TakePrintable(bytes, std::min(n, batchEnd), &i)) continue;
            Put(c);
            ++i;
            if (!StretchGoesOn(utf8)) break;
            continue;
        }
        if (state != GROUND) {
            // Inside a string: the same test, then each byte as it is.
            const size_t end = ansi_DrawingSequenceEnd(bytes, i, n, lookahead);
            if (end == 0) break;
            while (i < end)
                Put(bytes[i++]);
            continue;
        }
        size_t p = i + 1;
        if (c == ESC) {
            if (p == n) break;
            if (bytes[p] != '[') {
                // Whole: performed as the bytes one by one would.
                const uint8_t x = bytes[p];
                const uint8_t kind =
                    uint8_t(x - 0x20) < 0x5F ? kStretchEscapeKind[x - 0x20] : uint8_t(E_LEAVE);
                if (kind == E_LEAVE) break;
                bool goesOn = true;
                switch (kind) {
                case E_NONE:
                    TakeSequence(&i, p + 1);
                    continue;
                case E_DECSC:
                    TakeSequence(&i, p + 1);
                    frame.session->decsc =
                        ANSICursor{frame.w->cursorColumn + 1, frame.w->cursorRow + 1, attribute};
                    continue;
                case E_DECRC: {
                    TakeSequence(&i, p + 1);
                    const ANSICursor saved = frame.session->decsc;
                    FrameGoto(saved.row, saved.column);
                    frame.page->pendingWrap = 0;
                    attribute = saved.attribute;
                    frame.w->attribute = saved.attribute;
                    continue;
                }
                case E_DESIGNATE: {
                    // A final, or '%' and a second final; a control would
                    // end it.
                    size_t last = p + 1;
                    if (last < n && bytes[last] == '%') ++last;
                    if (last >= n || !Graphic(bytes[last])) {
                        goesOn = false;
                        break;
                    }
                    TakeSequence(&i, last + 1);
                    designator = char(x);
                    const bool twoFinals = last > p + 1;
                    charsets.Designate(0, designator, char(bytes[p + 1]),
                                       twoFinals ? char(bytes[last]) : 0, &Session()->params);
                    // It may have selected UTF-8.
                    goesOn = StretchGoesOn(utf8);
                    break;
                }
                default:
                    TakeSequence(&i, p + 1);
                    Perform(Action(kTables.esc[x - 0x20]), x);
                    // A shift may have selected UTF-8.
                    goesOn = StretchGoesOn(utf8);
                    break;
                }
                if (!goesOn) break;
                continue;
            }
            ++p;
        }
        // Its parameters as Put would read them; performed once its final
        // is one the stretch performs. One cut by the end or longer than the
        // lookahead is left whole. The parser stays in the ground state: a
        // sequence left whole comes again by Put, which begins it anew.
        const bool dec = p < n && bytes[p] == '?';
        if (dec) ++p;
        const size_t end = std::min(n, i + lookahead);
        // The first number here, and the rest, if any, by Parameters.
        paramsDropped = false;
        int k = 8;
        const uint32_t first = p + 8 <= end ? scan_Number8(bytes + p, &k) : 0;
        if (k < 8) {
            params[0] = first;
            p += size_t(k);
            if (bytes[p] == ';') {
                params[1] = 0;
                paramCount = 2;
                p = Parameters(bytes, p + 1, end);
            } else {
                params[1] = 0;
                paramCount = 1;
            }
        } else {
            params[0] = 0;
            params[1] = 0;
            paramCount = 1;
            p = Parameters(bytes, p, end);
        }
        if (p >= end) break;
        const uint8_t final = bytes[p];
        // What ControlSequence does with a final, without its steps: the
        // common ones (the bulk of a full-screen program's sequences) each
        // a case of its own, which has nothing more to tell apart.
        bool goesOn = true;
        switch (kStretchKind[final + (dec ? 256u : 0u)]) {
        case K_LEAVE:
            goesOn = false;
            break;
        case K_MEDIA_COPY: {
            // A media copy, as the host input's pre-scan takes it: the text
            // run waits through it, and the interpreter never sees it.
            const int going = context.StretchMediaCopy(params, paramCount);
            if (going < 0) {
                goesOn = false;
                break;
            }
            if (copyEnd != i) copyStart = i;
            i = copyEnd = p + 1;
            goesOn = going != 0;
            break;
        }
        case K_CUP:
            TakeSequence(&i, p + 1);
            FrameGoto(Count(params[0], frame.rows), Count(params[1], frame.columns));
            frame.page->pendingWrap = 0;
            continue;
        case K_CUU: {
            TakeSequence(&i, p + 1);
            // Up stops at the region's top (row 1 above it).
            const int row = frame.w->cursorRow + 1;
            const int top = frame.page->scrollTop;
            FrameGoto(std::max(row - Count(params[0], frame.rows), row >= top ? top : 1),
                      frame.w->cursorColumn + 1);
            frame.page->pendingWrap = 0;
            continue;
        }
        case K_CUD: {
            TakeSequence(&i, p + 1);
            // Down stops at the region's bottom (the last row below it).
            const int row = frame.w->cursorRow + 1;
            const int bottom = frame.page->scrollBottom;
            FrameGoto(
                std::min(row + Count(params[0], frame.rows), row <= bottom ? bottom : frame.rows),
                frame.w->cursorColumn + 1);
            frame.page->pendingWrap = 0;
            continue;
        }
        case K_CUF: {
            TakeSequence(&i, p + 1);
            const int column = frame.w->cursorColumn + 1;
            FrameGoto(frame.w->cursorRow + 1,
                      std::min(column + Count(params[0], frame.columns), frame.columns));
            frame.page->pendingWrap = 0;
            continue;
        }
        case K_CUB: {
            TakeSequence(&i, p + 1);
            const int column = frame.w->cursorColumn + 1;
            FrameGoto(frame.w->cursorRow + 1,
                      std::max(column - Count(params[0], frame.columns), 1));
            frame.page->pendingWrap = 0;
            continue;
        }
        case K_CHA:
            TakeSequence(&i, p + 1);
            if (params[0] <= uint32_t(frame.columns))
                FrameGoto(frame.w->cursorRow + 1, Count(params[0], frame.columns));
            frame.page->pendingWrap = 0;
            continue;
        case K_VPA:
            TakeSequence(&i, p + 1);
            if (params[0] <= uint32_t(frame.rows))
                FrameGoto(Count(params[0], frame.rows), frame.w->cursorColumn + 1);
            frame.page->pendingWrap = 0;
            continue;
        case K_SGR: {
            TakeSequence(&i, p + 1);
            const ANSIParameters& sp = frame.session->params;
            const uint8_t bits[5] = {0, sp.videoBold, sp.videoUnderline, sp.videoBlink,
                                     sp.videoReverse};
            uint8_t a = attribute;
            for (int k = 0; k < paramCount; ++k)
                a = RenditionWith(a, params[k], bits);
            attribute = a;
            frame.w->attribute = a;
            continue;
        }
        case K_SM:
        case K_RM: {
            // One mode other than the echo mode and display-controls mode
            // (after which the stretch ends): its bit alone.
            const uint32_t ps = params[0];
            if (paramCount == 1 && ps != 12 && ps != 3) {
                TakeSequence(&i, p + 1);
                const uint32_t bit = ps < kModeBit.size() ? kModeBit[ps] : 0;
                uint32_t& modes = frame.session->params.modeBits;
                modes = (modes & ~bit) | (final == 'h' ? bit : 0);
                templateParams.modeBits = modes;
                continue;
            }
            TakeSequence(&i, p + 1);
            Modes(final == 'h');
            // Display-controls mode may have come on.
            goesOn = StretchGoesOn(utf8);
            break;
        }
        case K_DECSM:
        case K_DECRM: {
            // One mode that changes no more than the cursor keys' mode, as
            // DECCKM and DECTCEM: the flag alone.
            const uint32_t ps = params[0];
            if (paramCount == 1 && ps != 3 && ps != 7 && ps != 42) {
                TakeSequence(&i, p + 1);
                const uint32_t bit = ps == 1 ? uint32_t(ANSI_FLAG2_DECCKM) : 0;
                const uint32_t on = final == 'h' ? bit : 0;
                uint32_t& f = frame.session->params.flags2;
                f = (f & ~bit) | on;
                templateParams.flags2 = (templateParams.flags2 & ~bit) | on;
                continue;
            }
            // DECCOLM makes the screen again: left to Put.
            if (DecColumns()) {
                goesOn = false;
                break;
            }
            TakeSequence(&i, p + 1);
            DecModes(final == 'h');
            // The national mode selects the sets again.
            goesOn = StretchGoesOn(utf8);
            break;
        }
        default:
            TakeSequence(&i, p + 1);
            Perform(Action(kStretchAction[final]), final);
            goesOn = StretchGoesOn(utf8);
            break;
        }
        if (!goesOn) break;
    }
    HoldRun();
    changing = nullptr;
    delivered = copyEnd == i ? copyStart : i;
    return i;
}

bool ANSIInterp::DecColumns() const {
    for (int k = 0; k < paramCount; ++k)
        if (params[k] == 3) return true;
    return false;
}

// Display-controls mode and UTF-8 change how the host input reads what
// follows: the stretch goes on while neither came on or (UTF-8) went off.
bool ANSIInterp::StretchGoesOn(bool utf8) {
    return !(Modes() & ANSI_MODE_CRM) && charsets.ActiveIsUtf8() == utf8;
}

void ANSIInterp::Put(int c) {
    if (state == GROUND) {
        Ground(c);
        return;
    }
    Dispatch(c);
}

bool ANSIInterp::Idle() const {
    return state == GROUND;
}

void ANSIInterp::Flush() {
    if (runLength > 0) DrawRun();
    // Cursor moves and line changes are told to the views once per burst.
    if (screen != nullptr) {
        ScreenLock hold(screen);
        StampChanged();
        scr_Touch(screen);
    }
}

// A character in the ground state: text joins the run, a control is
// performed after the run is drawn.
void ANSIInterp::Ground(int c) {
    if (!IsControl(c) || (c >= 0x80 && kTables.c1[c - 0x80] == A_TEXT)) {
        if (c > 0xFF || charsets.ActiveIsUtf8()) {
            // A UTF-8 character comes decoded: drawn at once, through the
            // set in GL when it is one of 0x20-0x7E. One the set has no
            // character for is dropped, as a run drops it.
            if (runLength > 0) DrawRun();
            const char16_t glyph = charsets.Glyph(char16_t(c));
            if (glyph != 0)
                put_char(glyph, true);
            else if (charsets.SingleShiftPending())
                charsets.EndSingleShift();
            return;
        }
        if (!Graphic(uint8_t(c))) runMixed = true;
        HoldRun();
        run[runLength++] = uint8_t(c);
        if (runLength == RUN_BYTES) DrawRun();
        return;
    }
    if (runLength > 0) {
        if (changing != nullptr)
            DrawRunInRow();
        else
            DrawRun();
    }
    if (c < 0x20)
        Perform(Action(kTables.c0[c]), c);
    else if (c >= 0x80)
        Perform(Action(kTables.c1[c - 0x80]), c);
}

// A character inside a sequence or string.
void ANSIInterp::Dispatch(int c) {
    // A designation takes no control as its final: the control ends the
    // sequence and is performed, as in every other sequence (an ESC so
    // begins the next one).
    const bool designation = state == ESC_PERCENT || state == ESC_DESIGNATE ||
                             state == ESC_DESIGNATE2 || state == ESC_DOLLAR ||
                             state == ESC_DOLLAR_DESIGNATE;
    if (designation && IsControl(c)) {
        state = GROUND;
        Ground(c);
        return;
    }
    switch (state) {
    case GROUND:
        Ground(c);
        return;
    case ESCAPE:
        Escape(c);
        return;
    case ESC_SPACE:
        state = GROUND;
        if (c == ESC || c == CSI) {
            Ground(c); // begins the next sequence, as in a control sequence
        } else if (c == 'F' || c == 'G') {
            SetMode(ANSI_MODE_7BIT, c == 'F');
            templateParams.modeBits =
                (templateParams.modeBits & ~ANSI_MODE_7BIT) | (Modes() & ANSI_MODE_7BIT);
        } else if (c == 'L' || c == 'M') {
            ConformanceLevel();
        } else if (c == 'N') {
            charsets.AsciiIntoG0();
        }
        return;
    case ESC_HASH:
        state = GROUND;
        if (c != '3' && c != '4' && c != '5' && c != '6' && c != '8') Ground(c);
        return;
    case ESC_PERCENT:
        if (c == 'G') {
            state = GROUND;
            charsets.Utf8On();
        } else if (c == '@') {
            state = GROUND;
            charsets.Utf8Off();
        } else if (c > 0x2F) {
            state = GROUND; // the final after the intermediates: ignored
        }
        return;
    case ESC_DESIGNATE:
        if (c == '%') {
            state = ESC_DESIGNATE2;
            return;
        }
        state = GROUND;
        charsets.Designate(0, designator, char(c), 0, &Session()->params);
        return;
    case ESC_DESIGNATE2:
        state = GROUND;
        charsets.Designate(0, designator, '%', char(c), &Session()->params);
        return;
    case ESC_DOLLAR:
        designator = char(c);
        state = ESC_DOLLAR_DESIGNATE;
        return;
    case ESC_DOLLAR_DESIGNATE:
        state = GROUND;
        charsets.Designate('$', designator, char(c), 0, &Session()->params);
        return;
    case CSI_PARAMS:
        ControlSequence(c);
        return;
    case CSI_INTERMEDIATE: {
        state = GROUND;
        if (c < 0x40 || c > 0x7F) {
            Ground(c);
            return;
        }
        const uint8_t* table = intermediate == ' '   ? kTables.space
                               : intermediate == '!' ? kTables.bang
                                                     : kTables.quote;
        Finish(Action(table[c - 0x40]), c);
        return;
    }
    // A control string ends at ST. CAN and SUB abandon it, and so does an
    // ESC that does not make ST: that ESC begins the next sequence, so that
    // a string the host never ends cannot swallow what follows.
    case DCS_STRING:
        if (c == ST) {
            state = GROUND;
            RunDeviceString();
        } else if (c == ESC) {
            state = DCS_ESCAPE;
        } else if (c == CAN || c == SUB) {
            state = GROUND;
        } else if (dcsLength < DCS_BYTES) {
            dcs[dcsLength++] = char(c);
        }
        return;
    case OSC_STRING:
    case SKIP_STRING:
        // BEL also ends an OSC, as shells setting a title send it.
        if (c == ST || c == CAN || c == SUB || (c == BEL && state == OSC_STRING))
            state = GROUND;
        else if (c == ESC)
            state = SKIP_ESCAPE;
        return;
    case DCS_ESCAPE:
    case SKIP_ESCAPE:
        if (c == '\\') {
            const bool device = state == DCS_ESCAPE;
            state = GROUND;
            if (device) RunDeviceString();
            return;
        }
        Escape(c);
        return;
    }
}

void ANSIInterp::Escape(int c) {
    state = GROUND;
    if (c == ESC) {
        state = ESCAPE; // consecutive ESC characters restart the sequence
        return;
    }
    if (c < 0x20 || c > 0x7F) {
        Ground(c);
        return;
    }
    const Action a = Action(kTables.esc[c - 0x20]);
    if (a == A_DESIGNATE) {
        designator = char(c);
        state = ESC_DESIGNATE;
        return;
    }
    Perform(a, c);
}

void ANSIInterp::BeginControlSequence() {
    state = CSI_PARAMS;
    marker = 0;
    intermediate = 0;
    ClearParams();
}

void ANSIInterp::ClearParams() {
    paramCount = 1;
    params[0] = 0;
    paramsDropped = false;
}

void ANSIInterp::ControlSequence(int c) {
    if (Parameter(c)) return;
    state = GROUND;
    if ((c == '?' || c == '>') && marker == 0) {
        marker = c;
        state = CSI_PARAMS;
        ClearParams();
        return;
    }
    if (c == ' ' || c == '!' || c == '"') {
        intermediate = c;
        state = CSI_INTERMEDIATE;
        return;
    }
    if (c < 0x40 || c > 0x7F) {
        // An ESC or CSI begins the next sequence, also inside a private
        // one, so that a host's cut-off sequence cannot turn the one after
        // it into text.
        if (marker == 0 || c == ESC || c == CSI) Ground(c);
        return;
    }
    const uint8_t* table = marker == '?' ? kTables.dec : marker == '>' ? kTables.priv : kTables.csi;
    Finish(Action(table[c - 0x40]), c);
}

void ANSIInterp::Finish(Action a, int c) {
    Perform(a, c);
}

// CUU, CUD, CUF and CUB in one step: each new place worked out and the one
// asked for chosen, so that a host's mix of them is one case to the
// dispatch, not four it cannot foresee.
void ANSIInterp::CursorStep(Action a) {
    const ANSIPage* p = Page();
    const int row = Row();
    const int column = Column();
    const int rows = Rows();
    const int columns = Columns();
    const bool vertical = a == A_CUU || a == A_CUD;
    const int n = N(0, vertical ? rows : columns);
    // Up stops at the region's top (row 1 above it), down at its bottom
    // (the last row below it).
    const int top = row >= p->scrollTop ? p->scrollTop : 1;
    const int bottom = row <= p->scrollBottom ? p->scrollBottom : rows;
    const int up = std::max(row - n, top);
    const int down = std::min(row + n, bottom);
    const int right = std::min(column + n, columns);
    const int left = std::max(column - n, 1);
    Goto(a == A_CUU ? up : a == A_CUD ? down : row, a == A_CUF ? right : a == A_CUB ? left : column);
    ClearPending();
}

int ANSIInterp::N(int i, int limit) const {
    return Count(P(i), limit);
}

void ANSIInterp::SelectedArea(Action a) {
    const uint32_t flags = ANSI_AREA_SELECTED | (a == A_SSA || a == A_ESA ? ANSI_AREA_TRANSMIT
                                                                          : ANSI_AREA_PROTECTED);
    if (a == A_SSA || a == A_SPA)
        ansi_StartSelected(Page(), Row(), Column(), flags);
    else
        ansi_EndSelected(Page(), Row(), Column(), flags);
}

void ANSIInterp::Perform(Action a, int c) {
    ANSICharsets& cs = charsets;
    switch (a) {
    case A_NONE:
        return;
    case A_DATA:
    case A_TEXT:
        state = GROUND;
        Ground(c);
        return;
    case A_ENQ: {
        char16_t text[ANSI_ANSWERBACK_UNITS];
        std::memcpy(text, Session()->params.answerback, sizeof text);
        text[30] = 0;
        context.HostPutws(text);
        return;
    }
    case A_BEL:
        beep();
        return;
    case A_BS:
        if (Column() > 1) Goto(Row(), Column() - 1);
        ClearPending();
        return;
    case A_HT:
        Tab();
        return;
    case A_LF:
        Index();
        if (Modes() & ANSI_MODE_LNM) CarriageReturn();
        ClearPending();
        return;
    case A_VT:
        LineTab();
        return;
    case A_CR:
        CarriageReturn();
        return;
    case A_SO:
        cs.ShiftGL(1);
        return;
    case A_SI:
        cs.ShiftGL(0);
        return;
    case A_ESC:
        state = ESCAPE;
        return;
    case A_IND:
        Index();
        ClearPending();
        return;
    case A_NEL:
        NextLine();
        return;
    case A_SSA:
    case A_ESA:
    case A_SPA:
    case A_EPA:
        SelectedArea(a);
        return;
    case A_HTS:
        SetTabStop();
        return;
    case A_HTJ:
        TabJustify();
        return;
    case A_VTS:
        ansi_SetLineTab(Page(), Row(), true);
        return;
    case A_RI:
        ReverseIndex();
        return;
    case A_SS2:
        cs.SingleShift(2);
        return;
    case A_SS3:
        cs.SingleShift(3);
        return;
    case A_DCS:
        state = DCS_STRING;
        dcsLength = 0;
        return;
    case A_CSI:
        BeginControlSequence();
        return;
    case A_OSC:
        state = OSC_STRING;
        return;
    case A_SKIP:
        state = SKIP_STRING;
        return;
    case A_ESC_SPACE:
        state = ESC_SPACE;
        return;
    case A_ESC_HASH:
        state = ESC_HASH;
        return;
    case A_ESC_DOLLAR:
        state = ESC_DOLLAR;
        return;
    case A_ESC_PERCENT:
        state = ESC_PERCENT;
        return;
    case A_DESIGNATE:
        return;
    case A_DECSC:
        Session()->decsc = ANSICursor{Column(), Row(), attribute};
        return;
    case A_DECRC: {
        const ANSICursor& s = Session()->decsc;
        Goto(s.row, s.column);
        ClearPending();
        attribute = s.attribute;
        SetAttribute();
        return;
    }
    case A_DECID:
    case A_DA:
        DeviceAttributes();
        return;
    case A_DMI:
    case A_EMI:
        SetMode(ANSI_MODE_KAM, a == A_DMI);
        templateParams.modeBits =
            (templateParams.modeBits & ~ANSI_MODE_KAM) | (Modes() & ANSI_MODE_KAM);
        return;
    case A_RIS:
        ResetSession();
        HomeAndClear();
        return;
    case A_LS2:
        cs.ShiftGL(2);
        return;
    case A_LS3:
        cs.ShiftGL(3);
        return;
    case A_LS1R:
        cs.ShiftGR(1);
        return;
    case A_LS2R:
        cs.ShiftGR(2);
        return;
    case A_LS3R:
        cs.ShiftGR(3);
        return;

    case A_ICH:
        InsertCells(N(0, Rows() * Columns()));
        return;
    case A_CUU:
    case A_CUD:
    case A_CUF:
    case A_CUB:
        CursorStep(a);
        return;
    case A_CNL:
    case A_CPL: {
        // More steps than Rows() change nothing more.
        CarriageReturn();
        for (int n = N(0, Rows()); n > 0; --n)
            a == A_CNL ? Index() : ReverseIndex();
        return;
    }
    case A_CHA:
    case A_HPA:
        if (P(0) <= uint32_t(Columns())) Goto(Row(), N(0, Columns()));
        ClearPending();
        return;
    case A_CUP: {
        const int row = N(0, Rows());
        const int column = N(1, Columns());
        Goto(row, column);
        ClearPending();
        return;
    }
    case A_CHT:
        for (int n = N(0, Columns()); n > 0; --n)
            Tab();
        ClearPending();
        return;
    case A_ED:
        EraseInPage(int(P(0)), false);
        return;
    case A_EL:
        EraseInLine(int(P(0)), false);
        return;
    case A_IL:
        InsertLines(N(0, Rows()));
        return;
    case A_DL:
        DeleteLines(N(0, Rows()));
        return;
    case A_EF:
        EraseInField(int(P(0)));
        return;
    case A_EA:
        EraseInArea(int(P(0)));
        return;
    case A_DCH:
        DeleteCells(N(0, Rows() * Columns()));
        return;
    case A_SEE: {
        if (P(0) > 3) return;
        const uint16_t extent = ansi_ExtentFromHost(P(0));
        Session()->params.editExtent = extent;
        templateParams.editExtent = extent;
        return;
    }
    case A_NP:
        NextPage(N(0, 16));
        return;
    case A_PP:
        PreviousPage(N(0, 16));
        return;
    case A_CTC:
        for (int i = 0; i < paramCount; ++i)
            TabControl(int(P(i) > 9 ? 9 : P(i)));
        return;
    case A_ECH: {
        const int at = Lin(Row(), Column());
        const int n = N(0, Rows() * Columns() - at);
        Erase(at, at + n - 1);
        return;
    }
    case A_CVT:
        for (int n = N(0, Rows()); n > 0; --n)
            LineTab();
        return;
    case A_CBT:
        for (int n = N(0, Columns()); n > 0; --n)
            BackTab();
        return;
    case A_HPR:
        if (P(0) <= uint32_t(Columns() - Column())) Goto(Row(), Column() + N(0, Columns()));
        ClearPending();
        return;
    case A_VPA:
        if (P(0) <= uint32_t(Rows())) Goto(N(0, Rows()), Column());
        ClearPending();
        return;
    case A_VPR:
        if (P(0) <= uint32_t(Rows() - Row())) Goto(Row() + N(0, Rows()), Column());
        ClearPending();
        return;
    case A_TBC:
        ClearTabs(int(P(0) > 9 ? 9 : P(0)));
        return;
    case A_SM:
    case A_RM:
        Modes(a == A_SM);
        return;
    case A_SGR:
        SetRendition();
        return;
    case A_DSR:
        Reports();
        return;
    case A_DAQ:
        DefineArea(false);
        return;
    case A_DECSTBM: {
        const uint32_t top = P(0) == 0 ? 1 : P(0);
        const uint32_t bottom = P(1) == 0 ? uint32_t(Rows()) : P(1);
        if (top > bottom || bottom > uint32_t(Rows())) return;
        Page()->scrollTop = int(top);
        Page()->scrollBottom = int(bottom);
        ScrollRegion(int(top), int(bottom));
        Goto(1, 1);
        ClearPending();
        return;
    }
    case A_MARKER:
    case A_INTERMEDIATE:
        return;

    case A_DECSM:
    case A_DECRM:
        DecModes(a == A_DECSM);
        return;
    case A_DECSED:
        EraseInPage(int(P(0)), true);
        return;
    case A_DECSEL:
        EraseInLine(int(P(0)), true);
        return;
    case A_DECDSR:
        if (P(0) == 15) context.PrinterStatus();
        return;
    case A_AREAS_OFF:
        if (P(0) == 2) ansi_RemoveAreas(Page());
        return;
    case A_SHOW_IMAGE:
        ShowPageImage(N(0, 16));
        return;
    case A_FORM:
        if (paramCount == 1) context.DownloadForm(P(0));
        return;
    case A_CELL_SGR:
        CellRendition();
        return;
    case A_XDAQ:
        DefineArea(true);
        return;
    case A_ECHO: {
        const uint16_t mode = P(0) == 0 ? 1 : 2;
        Session()->params.echoMode = mode;
        templateParams.echoMode = mode;
        return;
    }
    case A_SESSIONS:
        SwitchSessions();
        return;
    case A_TIMING:
        if (P(0) <= 1) Timing(P(0) == 1);
        return;
    case A_DECSTR:
        ResetSession();
        HomeAndClear();
        return;
    case A_DECSCL:
        CompatibilityLevel();
        return;
    case A_DECSCA:
        if (P(0) == 1) protect = true;
        if (P(0) == 0 || P(0) == 2) protect = false;
        return;
    }
}

// --- Modes and attributes -------------------------------------------------------

void ANSIInterp::SetMode(uint32_t bit, bool on) {
    uint32_t& m = Modes();
    m = on ? (m | bit) : (m & ~bit);
}

void ANSIInterp::SetFlag2(uint32_t bit, bool on) {
    uint32_t& f = Session()->params.flags2;
    f = on ? (f | bit) : (f & ~bit);
    uint32_t& t = templateParams.flags2;
    t = on ? (t | bit) : (t & ~bit);
}

void ANSIInterp::Modes(bool set) {
    uint32_t& modes = Modes();
    for (int i = 0; i < paramCount; ++i) {
        const uint32_t ps = P(i);
        if (ps == 12) {
            const uint16_t mode = set ? 2 : 0;
            Session()->params.echoMode = mode;
            templateParams.echoMode = mode;
            continue;
        }
        const uint32_t bit = ps < kModeBit.size() ? kModeBit[ps] : 0;
        modes = set ? (modes | bit) : (modes & ~bit);
    }
    templateParams.modeBits = modes;
}

void ANSIInterp::DecModes(bool set) {
    for (int i = 0; i < paramCount; ++i) {
        switch (P(i)) {
        case 1:
            SetFlag2(ANSI_FLAG2_DECCKM, set);
            break;
        case 3:
            Columns132(set);
            break;
        case 7: {
            SetMode(ANSI_MODE_DECAWM, set);
            uint32_t& t = templateParams.modeBits;
            t = set ? (t | ANSI_MODE_DECAWM) : (t & ~ANSI_MODE_DECAWM);
            uint16_t& bits = Session()->textBits1;
            bits = set ? uint16_t(bits | WIN_BITS1_WRAP) : uint16_t(bits & ~WIN_BITS1_WRAP);
            settextbits1(bits);
            break;
        }
        case 42:
            charsets.SetNationalMode(set, &Session()->params);
            break;
        default:
            break;
        }
    }
}

uint8_t ANSIInterp::RenditionWith(uint8_t a, uint32_t ps, const uint8_t bits[5]) {
    // What each Ps up to 27 adds (+) or removes (-), as the index of its
    // bits: 1 bold, 2 underline, 3 blink, 4 reverse. In a table, as a
    // host's renditions come in any order.
    static constexpr std::array<int8_t, 28> kRendition = [] {
        std::array<int8_t, 28> t{};
        t[1] = 1;
        t[22] = -1;
        t[4] = 2;
        t[24] = -2;
        t[5] = t[6] = 3;
        t[25] = -3;
        t[7] = 4;
        t[27] = -4;
        return t;
    }();
    if (ps == 0) return 0;
    const int r = ps < kRendition.size() ? kRendition[ps] : 0;
    const uint8_t b = bits[r < 0 ? -r : r];
    return r > 0 ? uint8_t(a | b) : uint8_t(a & ~b);
}

uint8_t ANSIInterp::Rendition(uint8_t a, uint32_t ps) const {
    const ANSIParameters& p = const_cast<ANSIInterp*>(this)->Session()->params;
    const uint8_t bits[5] = {0, p.videoBold, p.videoUnderline, p.videoBlink, p.videoReverse};
    return RenditionWith(a, ps, bits);
}

void ANSIInterp::SetRendition() {
    for (int i = 0; i < paramCount; ++i)
        attribute = Rendition(attribute, P(i));
    SetAttribute();
}

// --- Reports ------------------------------------------------------------------

const char* ANSIInterp::Introducer(char c7, uint8_t c8, char* b) const {
    if (const_cast<ANSIInterp*>(this)->Session()->params.modeBits & ANSI_MODE_7BIT) {
        b[0] = ESC;
        b[1] = c7;
        b[2] = 0;
    } else {
        b[0] = char(c8);
        b[1] = 0;
    }
    return b;
}

void ANSIInterp::DeviceAttributes() {
    char text[ANSI_DEVATTR_BYTES];
    std::memcpy(text, Session()->params.devAttr, sizeof text);
    text[ANSI_DEVATTR_BYTES - 1] = 0;
    context.HostPuts(text);
}

void ANSIInterp::Reports() {
    for (int i = 0; i < paramCount; ++i) {
        char csi[3];
        char reply[40];
        Introducer('[', 0x9B, csi);
        if (P(i) == 5) {
            std::snprintf(reply, sizeof reply, "%s0n", csi);
        } else if (P(i) == 6) {
            std::snprintf(reply, sizeof reply, "%s%d;%dR", csi, Row(), Column());
        } else {
            continue;
        }
        context.HostPuts(reply);
    }
}

void ANSIInterp::StatusReport() {
    const ANSIParameters& p = Session()->params;
    char dcsText[3];
    char st[3];
    char reply[80];
    Introducer('P', 0x90, dcsText);
    Introducer('\\', 0x9C, st);
    std::snprintf(reply, sizeof reply, "%s!m%d;v%d;S%d;s%d;c%lx%s", dcsText,
                  int(p.platformDigit) - '0', 15, MAX_SESSIONS, int(p.pages),
                  p.echoMode == 2 ? 15ul : 11ul, st);
    context.HostPuts(reply);
}

void ANSIInterp::QueryReport() {
    const ANSIParameters& p = Session()->params;
    struct Item {
        const char* name;
        char value[24];
    };
    Item items[] = {{"mode", {}}, {"tnum", {}},  {"nscr", {}},  {"row", {}},
                    {"col", {}},  {"del", {}},   {"mode2", {}}, {"ais", {}},
                    {"aie", {}},  {"model", {}}, {"ver", {}},   {"sess", {}}};
    std::snprintf(items[0].value, 24, "%x", unsigned(p.modeBits));
    std::snprintf(items[1].value, 24, "%d", int(p.termNo));
    std::snprintf(items[2].value, 24, "%d", int(p.pages));
    std::snprintf(items[3].value, 24, "%d", int(p.rows));
    std::snprintf(items[4].value, 24, "%d", int(p.columns));
    std::snprintf(items[5].value, 24, "%d", int(p.delKey));
    std::snprintf(items[6].value, 24, "%x", unsigned(p.flags2));
    std::snprintf(items[7].value, 24, "%d", int(p.asyncStart));
    std::snprintf(items[8].value, 24, "%d", int(p.asyncEnd));
    std::snprintf(items[9].value, 24, "%.8s", p.platformName);
    std::snprintf(items[10].value, 24, "%d", 15);
    std::snprintf(items[11].value, 24, "%d", int(MAX_SESSIONS));

    // The names asked for, each cut to 15 characters.
    bool wanted[12] = {};
    bool any = false;
    for (int at = 1; at <= dcsLength;) {
        int end = at;
        while (end < dcsLength && dcs[end] != ';')
            ++end;
        char name[16] = {};
        const int n = end - at < 15 ? end - at : 15;
        std::memcpy(name, dcs + at, size_t(n));
        for (int k = 0; k < 12; ++k)
            if (std::strcmp(name, items[k].name) == 0) wanted[k] = any = true;
        at = end + 1;
    }
    char text[400];
    char dcsText[3];
    char st[3];
    int used = std::snprintf(text, sizeof text, "%s?", Introducer('P', 0x90, dcsText));
    bool firstItem = true;
    for (int k = 0; k < 12; ++k) {
        if (any && !wanted[k]) continue;
        used += std::snprintf(text + used, sizeof text - size_t(used), "%s%s=%s",
                              firstItem ? "" : ";", items[k].name, items[k].value);
        firstItem = false;
    }
    std::snprintf(text + used, sizeof text - size_t(used), "%s", Introducer('\\', 0x9C, st));
    context.HostPuts(text);
}

void ANSIInterp::RunDeviceString() {
    dcs[dcsLength] = 0;
    if (std::strcmp(dcs, "0!u%5") == 0) {
        charsets.SetPreferredSupplemental(1);
    } else if (std::strcmp(dcs, "1!uA") == 0) {
        charsets.SetPreferredSupplemental(3);
    } else if (dcs[0] == '!') {
        StatusReport();
    } else if (dcs[0] == '?') {
        QueryReport();
    } else if (dcs[0] == 'F') {
        // A font number is a code of one byte; anything else is ignored.
        uint32_t n = 0;
        int i = 1;
        for (; dcs[i] >= '0' && dcs[i] <= '9' && n <= 255; ++i)
            n = n * 10 + uint32_t(dcs[i] - '0');
        if (i > 1 && n <= 255) setfont(mapfontsize(int(n)));
    }
}

void ANSIInterp::Timing(bool start) {
    const unsigned long now = scr_Clock();
    if (start) {
        timingStart = now;
        return;
    }
    char line[80];
    std::snprintf(line, sizeof line, "start time: %lu", timingStart);
    context.LogLine("qil_private", line);
    std::snprintf(line, sizeof line, "end time: %lu", now);
    context.LogLine("qil_private", line);
    std::snprintf(line, sizeof line, "elapsed time: %lu, CLOCKS_PER_SEC=%d", now - timingStart,
                  1000);
    context.LogLine("qil_private", line);
}
