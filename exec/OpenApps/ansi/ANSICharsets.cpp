#include "OpenApps/ansi/ANSICharsets.h"
#include "OpenApps/ansi/ANSIMarks.h"

#include "text/uniTable.h"

#include <array>
#include <iterator>
#include <utility>

namespace {

enum : uint16_t {
    SET_DEC_SUPPLEMENTAL = 1,
    SET_DEC_GRAPHICS = 2,
    SET_LATIN1_SUPPLEMENTAL = 3,
    SET_KSC5601 = 83,
    SET_ASCII = 97,
    SET_PREFERRED = 0xFFFE, // stands for the user-preferred supplemental set
};

struct FinalRow {
    char final;
    char final2; // after '%', else 0
    uint16_t set;
    uint16_t set96; // with a 96-character designator, when it differs (0: same)
    bool national;
};

// clang-format off
constexpr FinalRow kFinals[] = {
    {'B', 0, SET_ASCII, 0, false},        {'>', 0, SET_ASCII, 0, false},
    {'0', 0, SET_DEC_GRAPHICS, 0, false},
    {'%', '5', SET_DEC_SUPPLEMENTAL, 0, false},
    {'%', '6', 43, 0, true},              // Portuguese
    {'<', 0, SET_PREFERRED, 0, false},
    {'A', 0, 33, SET_LATIN1_SUPPLEMENTAL, true}, // British; Latin-1 as a 96-set
    {'4', 0, 74, 0, true},                // Dutch
    {'5', 0, 37, 0, true},                {'C', 0, 37, 0, true}, // Finnish
    {'6', 0, 41, 0, true},                {'E', 0, 41, 0, true},
    {'`', 0, 41, 0, true},                // Norwegian/Danish
    {'7', 0, 47, 0, true},                {'H', 0, 47, 0, true}, // Swedish
    {'9', 0, 39, 0, true},                {'Q', 0, 39, 0, true}, // French Canadian
    {'=', 0, 48, 0, true},                // Swiss
    {'G', 0, 15, 0, false},
    {'K', 0, 34, 0, true},                // German
    {'R', 0, 35, 0, true},                // French
    {'T', 0, 87, 0, false},
    {'Y', 0, 36, 0, true},                // Italian
    {'Z', 0, 45, 0, true},                // Spanish
};
// clang-format on

// The row of a final (and of its second final after '%'); none.
const FinalRow* RowOf(char final, char final2) {
    static constexpr auto byFinal = [] {
        std::array<int8_t, 128> t{};
        t.fill(-1);
        for (size_t k = 0; k < std::size(kFinals); ++k)
            if (kFinals[k].final != '%') t[size_t(kFinals[k].final)] = int8_t(k);
        return t;
    }();
    if (final == '%') {
        for (const FinalRow& r : kFinals)
            if (r.final == '%' && r.final2 == final2) return &r;
        return nullptr;
    }
    const uint8_t f = uint8_t(final);
    return f < 128 && byFinal[f] >= 0 ? &kFinals[byFinal[f]] : nullptr;
}

// The G index a designator names, and whether it names a 96-character set.
bool DesignatorIndex(char designator, int* index, bool* is96) {
    switch (designator) {
    case '(':
    case ')':
    case '*':
    case '+':
        *index = designator - '(';
        *is96 = false;
        return true;
    case '-':
    case '.':
    case '/':
        *index = designator - ',';
        *is96 = true;
        return true;
    default:
        return false;
    }
}

char Shown(char c) {
    return (c >= 0x20 && c < 0x7F) ? c : '.';
}

} // namespace

ANSICharsets::ANSICharsets(ANSICharsetHost* h) : host(h) {}

ANSICharsets::~ANSICharsets() {
    Release(&before);
    Release(&now);
}

void ANSICharsets::Release(Selection* s) {
    if (s->mixed) cs_releasemixed(s->id, s->owner);
    *s = Selection{};
}

// A new set becomes active: the one it replaces is kept, in place of the
// one before it.
void ANSICharsets::Retire() {
    Release(&before);
    if (now.alone) now = Selection{};
    before = now;
}

void ANSICharsets::DefaultDesignations(uint16_t set) {
    hostSet = set;
    g[0] = g[1] = hostSet;
    g[2] = g[3] = ClassOf(hostSet) == CS_CLASS_7BIT ? preferred : hostSet;
}

int ANSICharsets::ClassOf(uint16_t id) {
    for (const Class& c : classes)
        if (c.setClass >= 0 && c.id == id) return c.setClass;
    const int setClass = cs_class(id);
    classes[nextClass] = Class{id, int8_t(setClass)};
    nextClass = (nextClass + 1) % CLASSES;
    return setClass;
}

int ANSICharsets::Find(uint16_t left, uint16_t right, uint16_t id) const {
    for (int k = 0; k < LOADED; ++k) {
        const Loaded& l = loaded[k];
        if (l.id == id && l.id != 0 && l.left == left && l.right == right) return k;
    }
    return -1;
}

int ANSICharsets::Keep(uint16_t left, uint16_t right, uint16_t id, const CharsetEntry& e) {
    int k = nextLoaded;
    while (k == now.copy || k == before.copy)
        k = (k + 1) % LOADED;
    nextLoaded = (k + 1) % LOADED;
    loaded[k] = Loaded{left, right, id, e};
    return k;
}

void ANSICharsets::ScreenSetup(uint16_t hostSet) {
    gl = 0;
    gr = 2;
    preferred = SET_DEC_SUPPLEMENTAL;
    DefaultDesignations(hostSet);
    singleShift = false;
    // The screen may be a new one, with a new owner for the mixed sets.
    selectedValid = false;
    Select();
    Release(&before);
}

void ANSICharsets::ShiftGL(int i) {
    gl = i & 3;
    Select();
}

void ANSICharsets::ShiftGR(int i) {
    gr = i & 3;
    Select();
}

void ANSICharsets::SingleShift(int i) {
    if (!singleShift) savedGL = gl; // a second shift keeps the GL to go back to
    gl = i & 3;
    singleShift = true;
    Select();
}

void ANSICharsets::EndSingleShift() {
    if (!singleShift) return;
    singleShift = false;
    gl = savedGL;
    Select();
}

void ANSICharsets::Utf8On() {
    SelectSets(CS_ID_UTF8, CS_ID_UTF8);
}

void ANSICharsets::Utf8Off() {
    Select();
}

void ANSICharsets::AsciiIntoG0() {
    g[0] = SET_ASCII;
    gl = 0;
    Select();
}

bool ANSICharsets::Designate(char intermediate, char designator, char final, char final2,
                             ANSIParameters* session) {
    int index = 0;
    bool is96 = false;
    if (!DesignatorIndex(designator, &index, &is96)) return false;
    const bool trace = host->TraceCharsets();
    uint16_t set = 0;
    bool national = false;
    if (intermediate == '$') {
        if (trace)
            host->CharsetTrace("dec_scs", "CHS: DBCS, final byte = '%c'(%x)", Shown(final),
                               unsigned(uint8_t(final)));
        if (final != 'C') return false;
        set = SET_KSC5601;
    } else {
        if (trace)
            host->CharsetTrace("dec_scs", "CHS: SBCS, final byte='%c'(%x), fc2='%c'(%x)",
                               Shown(final), unsigned(uint8_t(final)), Shown(final2),
                               unsigned(uint8_t(final2)));
        const FinalRow* row = RowOf(final, final2);
        if (row == nullptr) return false;
        set = (is96 && row->set96) ? row->set96 : row->set;
        national = row->national && !(is96 && row->set96);
        if (set == SET_PREFERRED) set = preferred;
    }
    if (trace)
        host->CharsetTrace("dec_scs", "CHS: intermediate character = '%c'(%x), chset=%x",
                           Shown(designator), unsigned(uint8_t(designator)), unsigned(set));
    if (national) {
        session->nationalSet = set;
        session->nationalIndex = uint8_t(index);
        if (!(session->modeBits & ANSI_MODE_DECNRCM)) return true;
    }
    g[index] = set;
    Select(trace);
    return true;
}

void ANSICharsets::SetNationalMode(bool on, ANSIParameters* session) {
    if (on) {
        session->modeBits |= ANSI_MODE_DECNRCM;
        gl = 0;
        gr = 2;
        DefaultDesignations(session->hostCharset);
        if (session->nationalSet != ANSI_NO_NATIONAL_SET)
            g[session->nationalIndex & 3] = session->nationalSet;
    } else {
        session->modeBits &= ~ANSI_MODE_DECNRCM;
        DefaultDesignations(session->hostCharset);
    }
    Select();
}

void ANSICharsets::Select() {
    Select(host->TraceCharsets());
}

int ANSICharsets::SelectSets(uint16_t left, uint16_t right) {
    if (hostSet == CS_ID_UTF8) return SelectUnderUtf8(left, right);
    // Back to the set before, which the session still holds (as when line
    // drawing goes off again): what the library would hand back. Its sets
    // are known ones.
    const bool back = before.id != 0 && left == before.left && right == before.right;
    const int leftClass = back ? CS_CLASS_NONE : ClassOf(left);
    if (!back && (leftClass == CS_CLASS_NONE || ClassOf(right) == CS_CLASS_NONE)) return 3;
    CsOwner owner = 0;
    const bool ownerKnown = host->CharsetOwner(&owner);
    if (!ownerKnown) host->CharsetTrace("char_set", "Could not access taskID");

    int result;
    if (back) {
        std::swap(now, before);
        glTable = nullptr;
        result = now.mixed ? 1 : 2;
        if (now.mixed) failedPair = 0;
    } else if (leftClass == CS_CLASS_7BIT || left != right) {
        uint16_t mixed = 0;
        const int made = cs_createmixed(left, right, &mixed, owner);
        if (made != CS_OK) {
            result = -1;
            NoMixedSet(left, right, made);
        } else if (mixed != now.id || !now.mixed) {
            int k = Find(left, right, mixed);
            CharsetEntry fresh;
            if (k < 0 && cs_select(mixed, owner, &fresh) == CS_OK)
                k = Keep(left, right, mixed, fresh);
            if (k < 0) {
                cs_releasemixed(mixed, owner);
                result = -1;
                NoMixedSet(left, right, CS_FAILURE);
            } else {
                Retire();
                now = Selection{left, right, mixed, true, owner, k};
                glTable = nullptr;
                result = 1;
            }
        } else {
            // The session holds this set once, however often it asks.
            cs_releasemixed(mixed, owner);
            result = 0;
        }
        if (result >= 0) failedPair = 0;
    } else {
        int k = Find(left, left, left);
        CharsetEntry fresh;
        if (k < 0 && cs_select(left, owner, &fresh) == CS_OK) k = Keep(left, left, left, fresh);
        if (k < 0) {
            result = -1;
        } else {
            Retire();
            now = Selection{left, right, left, false, owner, k};
            glTable = nullptr;
            result = 2;
        }
    }

    // A failure is tried again by the next selection.
    selectedValid = result >= 0 && ownerKnown;
    selectedLeft = left;
    selectedRight = right;
    TraceSelection(result, left, right);
    return result;
}

void ANSICharsets::TraceSelection(int result, uint16_t left, uint16_t right) {
    if (host->TraceCharsets()) {
        const unsigned a = now.id, l = left, r = right;
        switch (result) {
        case 0:
            host->CharsetTrace("doDebugPrint", "CHS: same ansicharset=%x, left=%x, right=%x", a, l,
                               r);
            break;
        case 1:
            host->CharsetTrace("doDebugPrint", "CHS: new ansicharset=%x, left=%x, right=%x", a, l,
                               r);
            break;
        case 2:
            host->CharsetTrace("doDebugPrint", "CHS: left=right, ansicharset=%x, left=%x, right=%x",
                               a, l, r);
            break;
        default:
            host->CharsetTrace("doDebugPrint",
                               "CHS: failed chmap_GetMixedCharset!, ansicharset=%x, left=%x, "
                               "right=%x",
                               a, l, r);
            break;
        }
    }
}

// Under a UTF-8 host set the set in GR has no say: the active set is
// UTF-8, with the characters of the set in GL for 0x20-0x7E.
int ANSICharsets::SelectUnderUtf8(uint16_t left, uint16_t right) {
    const GLTable* table = nullptr;
    if (!GLTableFor(left, &table)) return 3;
    CsOwner owner = 0;
    const bool ownerKnown = host->CharsetOwner(&owner);
    if (!ownerKnown) host->CharsetTrace("char_set", "Could not access taskID");
    int result = 0;
    if (now.id != CS_ID_UTF8) {
        int k = Find(CS_ID_UTF8, CS_ID_UTF8, CS_ID_UTF8);
        CharsetEntry fresh;
        if (k < 0 && cs_select(CS_ID_UTF8, owner, &fresh) == CS_OK)
            k = Keep(CS_ID_UTF8, CS_ID_UTF8, CS_ID_UTF8, fresh);
        if (k < 0) {
            result = -1;
        } else {
            Retire();
            now = Selection{CS_ID_UTF8, CS_ID_UTF8, CS_ID_UTF8, false, owner, k};
            result = 1;
        }
    }
    if (result >= 0 && table != glTable) {
        glTable = table;
        result = 1;
    }
    if (result == 1 && left == CS_ID_UTF8) result = 2;
    selectedValid = result >= 0 && ownerKnown;
    selectedLeft = left;
    selectedRight = right;
    TraceSelection(result, left, right);
    return result;
}

// What the set takes each byte 0x20-0x7E to, on its own as the host may send
// it: kept for the last few sets asked for (a set's characters never
// change). False for a set that is not known; *table stays null for one
// that keeps all of them as they are.
bool ANSICharsets::GLTableFor(uint16_t set, const GLTable** table) {
    *table = nullptr;
    for (const GLTable& t : glTables)
        if (t.set == set) {
            if (t.changes) *table = &t;
            return true;
        }
    const int setClass = ClassOf(set);
    if (setClass == CS_CLASS_NONE) return false;
    if (setClass == CS_CLASS_UTF8) return true;
    CharsetEntry gl;
    if (cs_select(set, 0, &gl) != CS_OK || gl.toUcs2 == nullptr) return false;
    // The oldest table goes, never the one in use.
    GLTable* slot = &glTables[nextTable];
    if (slot == glTable) slot = &glTables[nextTable = (nextTable + 1) % GL_TABLES];
    nextTable = (nextTable + 1) % GL_TABLES;
    slot->set = set;
    slot->changes = false;
    for (int c = 0x20; c < 0x7F; ++c) {
        uint8_t in = uint8_t(c);
        char16_t out[2] = {};
        CsBuffer source{set, 1, 1, &in};
        CsBuffer destination{CS_ID_UCS2, sizeof out, 0, reinterpret_cast<uint8_t*>(out)};
        const int r = gl.toUcs2(gl.toUcs2Data.get(), &source, &destination, CS_MODE_CONSUME);
        slot->chars[c - 0x20] = r == CS_OK && destination.length == 2 ? out[0] : 0;
        slot->changes = slot->changes || slot->chars[c - 0x20] != char16_t(c);
    }
    if (slot->changes) *table = slot;
    return true;
}

void ANSICharsets::NoMixedSet(uint16_t left, uint16_t right, int code) {
    // Without any set yet the session would draw nothing: the GL set alone
    // draws the host's text until a mixed set can be made.
    bool fallBack = false;
    if (now.id == 0) {
        CharsetEntry alone;
        if (cs_select(left, 0, &alone) == CS_OK) {
            now = Selection{left, left, left, false, 0, Keep(left, left, left, alone), true};
            fallBack = true;
        }
    }
    // Once for each pair that fails, not for every selection a host asks.
    const uint32_t pair = uint32_t(left) << 16 | right;
    if (pair == failedPair) return;
    failedPair = pair;
    const char* why = code == CS_NO_MEMORY ? "all ten mixed sets are in use by other pairs"
                                           : "the two sets cannot be mixed";
    if (fallBack)
        host->CharsetTrace("char_set", "no mixed set of %x and %x: %s; set %x alone is used",
                           unsigned(left), unsigned(right), why, unsigned(left));
    else
        host->CharsetTrace("char_set", "no mixed set of %x and %x: %s; set %x stays",
                           unsigned(left), unsigned(right), why, unsigned(now.id));
}

int8_t ANSICharsets::ProbePrintables(const Loaded& l) {
    const CharsetEntry& entry = l.entry;
    // The one character byte c converts to alone, 0 when it converts to
    // none or to more. Byte by byte, as a run may hold any one of them
    // after any other: the sets' conversions read a character that one
    // byte makes whole the same whatever follows it.
    auto alone = [&entry, &l](int c) -> char16_t {
        uint8_t in = uint8_t(c);
        char16_t out[2] = {};
        CsBuffer source{l.id, 1, 1, &in};
        CsBuffer destination{CS_ID_UCS2, sizeof out, 0, reinterpret_cast<uint8_t*>(out)};
        const int result =
            entry.toUcs2(entry.toUcs2Data.get(), &source, &destination, CS_MODE_CONSUME);
        if (result != CS_OK || source.length != 0 || destination.length != 2) return 0;
        return out[0];
    };
    bool identity = true;
    for (int c = 0x20; c < 0x7F; ++c) {
        const char16_t u = alone(c);
        if (u == 0 || uni_CharWidth(u) != 1) return PRINTABLES_NONE;
        l.units[c - 0x20] = u;
        identity = identity && u == char16_t(c);
    }
    // The upper half as put_chars would draw it cell by cell: no control,
    // no mark that joins the character before it.
    bool upperIdentity = true;
    l.upper = UPPER_NONE;
    for (int c = 0xA0; c <= 0xFF; ++c) {
        const char16_t u = alone(c);
        if (u < 0xA0 || uni_CharWidth(u) != 1 || ansi_TakesNoColumn(u)) break;
        l.units[c - 0x20] = u;
        upperIdentity = upperIdentity && u == char16_t(c);
        if (c == 0xFF) l.upper = upperIdentity ? UPPER_IDENTITY : UPPER_MAPPED;
    }
    return identity ? PRINTABLES_IDENTITY : PRINTABLES_MAPPED;
}

int ANSICharsets::ToUcs2(CsBuffer* source, CsBuffer* destination) const {
    const CharsetEntry& entry = Active();
    if (now.id == 0 || entry.toUcs2 == nullptr) return CS_FAILURE;
    return entry.toUcs2(entry.toUcs2Data.get(), source, destination, CS_MODE_CONSUME);
}
