// The character sets of an ANSI session: four designated sets G0 to G3,
// two of them invoked into GL (0x20-0x7F) and GR (0xA0-0xFF), single
// shifts, national replacement sets, the user-preferred supplemental set
// and the UTF-8 switch. Host text is converted to UCS-2 through one active
// set made from the GL and GR sets: a mixed set of the character-set
// library when they differ or GL is a 7-bit set.
//
// A mixed set cannot hold UTF-8, so while UTF-8 is the host set the active
// set is UTF-8 and a character 0x20-0x7E is drawn through the set in GL
// (Glyph): DEC special graphics and the national sets still work there, as
// menu programs on such hosts expect.
//
// The state belongs to the session object, not to a host session record,
// and is used under the session mutex.
#pragma once

#include "OpenApps/ansi/ANSIParameters.h"
#include "text/mapping.h"

#include <cstdint>
#include <memory>

// What the state asks of its session.
class ANSICharsetHost {
public:
    virtual ~ANSICharsetHost() = default;
    // The owner id of the session's mixed sets (its screen id); false when
    // it cannot be read.
    virtual bool CharsetOwner(CsOwner* owner) = 0;
    // Whether the session traces character-set switching.
    virtual bool TraceCharsets() = 0;
    // One console line under the session's letter: the traces, and why a
    // mixed set could not be made.
    virtual void CharsetTrace(const char* tag, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;
};

class ANSICharsets {
public:
    explicit ANSICharsets(ANSICharsetHost* host);
    // Gives up a mixed set of the session's.
    ~ANSICharsets();

    ANSICharsets(const ANSICharsets&) = delete;
    ANSICharsets& operator=(const ANSICharsets&) = delete;

    // The state a start, reset or screen rebuild gives: GL := G0, GR := G2,
    // the user-preferred supplemental set := DEC supplemental, the default
    // designations, no single shift; then the active set is selected.
    void ScreenSetup(uint16_t hostSet);
    // G0 and G1 := the host set; G2 and G3 := the user-preferred
    // supplemental set when the host set is a 7-bit set, else the host set.
    void DefaultDesignations(uint16_t hostSet);

    // Locking shifts (SI, SO, LS2, LS3: g into GL; LS1R to LS3R: g into
    // GR), each followed by a selection.
    void ShiftGL(int g);
    void ShiftGR(int g);
    // SS2 / SS3: GL := g until the next drawn character, which calls
    // EndSingleShift.
    void SingleShift(int g);
    void EndSingleShift();
    bool SingleShiftPending() const { return singleShift; }
    // ESC % G: UTF-8 in both halves, designations untouched.
    void Utf8On();
    // ESC % @: the invoked sets again.
    void Utf8Off();
    // ESC SP N: G0 := ASCII into GL.
    void AsciiIntoG0();

    // A designation ESC [intermediate] designator final [final2]. The
    // intermediate is '$' for a double-byte set, else 0; final2 follows a
    // final '%'. A national set is recorded in the session record and takes
    // effect only while DECNRCM is on. False when the sequence names no
    // set (it is ignored).
    bool Designate(char intermediate, char designator, char final, char final2,
                   ANSIParameters* session);
    // DECNRCM on / off (CSI ? 42 h / l); sets the mode bit in the record.
    void SetNationalMode(bool on, ANSIParameters* session);
    // The DCS "0!u%5" and "1!uA" choices: 1 DEC supplemental, 3 ISO
    // Latin-1 supplemental.
    void SetPreferredSupplemental(uint16_t id) { preferred = id; }

    // Makes the active set from G[GL] and G[GR] (char_set).
    void Select();
    // Makes the active set from these two: -1 a mixed set could not be
    // made (the active set stays; a session without one yet takes the left
    // set alone; the console says why), 0 the same mixed set, 1 a new
    // mixed set, 2 one set in both halves; 3 when either is not a known set
    // (nothing changes).
    int SelectSets(uint16_t left, uint16_t right);

    uint16_t ActiveId() const { return now.id; }
    bool ActiveIsUtf8() const { return now.id == CS_ID_UTF8; }
    // What a character decoded from UTF-8 draws as: one 0x20-0x7E through
    // the set in GL while that set changes it (0 when the set has none for
    // it), any other as it is.
    char16_t Glyph(char16_t c) const {
        return glTable != nullptr && c >= 0x20 && c < 0x7F ? glTable->chars[c - 0x20] : c;
    }
    // Whether Glyph changes any character 0x20-0x7E.
    bool GLChangesText() const { return glTable != nullptr; }
    // Glyph's characters for 0x20-0x7E (indexed by c - 0x20) while it
    // changes any, else null.
    const char16_t* GLChars() const { return glTable != nullptr ? glTable->chars : nullptr; }
    // The active set's conversions (a copy of its slot).
    const CharsetEntry& Active() const { return now.copy >= 0 ? loaded[now.copy].entry : none; }
    // Converts host bytes from the active set to UCS-2 (consuming mode); the
    // conversion's library code; -15 without an active set.
    int ToUcs2(CsBuffer* source, CsBuffer* destination) const;
    // True when the active set takes each byte 0x20-0x7E, on its own, to
    // the same code in UCS-2, so a run of only those needs no conversion.
    bool PrintableAsciiIsIdentity() const { return Printables() == PRINTABLES_IDENTITY; }
    // The characters the active set takes the bytes 0x20-0x7E to, units[byte
    // - 0x20], when each converts on its own to one character one cell wide
    // (as line drawing does): a run of only those is those characters. None
    // otherwise; identity, when given, tells whether they are the bytes
    // themselves.
    const char16_t* NarrowPrintables(bool* identity = nullptr) const {
        const int kind = Printables();
        if (identity != nullptr) *identity = kind == PRINTABLES_IDENTITY;
        return kind != PRINTABLES_NONE ? loaded[now.copy].units : nullptr;
    }
    // NarrowPrintables for a run of printable bytes, of 0x20-0x7E alone or
    // (upperHalf) of both halves, which then takes NarrowUpperHalf too: the
    // set is asked once for a run.
    const char16_t* RunUnits(bool upperHalf, bool* identity) const {
        const int kind = Printables();
        if (kind == PRINTABLES_NONE) return nullptr;
        const Loaded& l = loaded[now.copy];
        if (upperHalf && l.upper == UPPER_NONE) return nullptr;
        *identity = kind == PRINTABLES_IDENTITY && (!upperHalf || l.upper == UPPER_IDENTITY);
        return l.units;
    }
    // Whether the bytes 0xA0-0xFF too each convert on its own to one
    // character one cell wide that takes a column, as in an 8-bit set such
    // as ISO 8859-1: NarrowPrintables' units then go on to units[0xFF -
    // 0x20], and a run of printable bytes of either half is those
    // characters. Identity, when given, tells whether both halves are the
    // bytes themselves.
    bool NarrowUpperHalf(bool* identity = nullptr) const {
        const int kind = Printables();
        const int upper = kind != PRINTABLES_NONE ? int(loaded[now.copy].upper) : int(UPPER_NONE);
        if (identity != nullptr) *identity = kind == PRINTABLES_IDENTITY && upper == UPPER_IDENTITY;
        return upper != UPPER_NONE;
    }

    uint16_t G(int i) const { return g[i & 3]; }
    int GL() const { return gl; }
    int GR() const { return gr; }
    uint16_t Preferred() const { return preferred; }

private:
    enum : int8_t {
        PRINTABLES_UNKNOWN = -1,
        PRINTABLES_NONE,
        PRINTABLES_IDENTITY,
        PRINTABLES_MAPPED,
    };
    enum : int8_t { UPPER_NONE, UPPER_IDENTITY, UPPER_MAPPED };
    // Asked for every run: the answer is kept with the set, so that a
    // switch back to it finds it.
    int Printables() const {
        if (now.copy < 0 || now.id == CS_ID_UTF8 || Active().toUcs2 == nullptr)
            return PRINTABLES_NONE;
        const Loaded& l = loaded[now.copy];
        if (l.printables == PRINTABLES_UNKNOWN) l.printables = ProbePrintables(l);
        return l.printables;
    }
    // The class of a set (it never changes while the sets are registered).
    int ClassOf(uint16_t id);
    // The copy of the set made from left and right under this id, when one
    // was loaded before: its index, or -1.
    int Find(uint16_t left, uint16_t right, uint16_t id) const;
    // Keeps a copy loaded from the library; its index.
    int Keep(uint16_t left, uint16_t right, uint16_t id, const CharsetEntry& entry);
    // A mixed set of the two could not be made (the library's code): the
    // active set stays, and the console says why.
    void NoMixedSet(uint16_t left, uint16_t right, int code);
    // SelectSets while UTF-8 is the host set: UTF-8, with left's
    // characters for 0x20-0x7E.
    int SelectUnderUtf8(uint16_t left, uint16_t right);
    struct GLTable;
    bool GLTableFor(uint16_t set, const GLTable** table);
    void TraceSelection(int result, uint16_t left, uint16_t right);

    ANSICharsetHost* host;
    uint16_t g[4] = {1, 1, 1, 1};
    int gl = 0;
    int gr = 2;
    uint16_t preferred = 1;
    bool singleShift = false;
    int savedGL = 0;
    // The active set and the one it replaced, each with the two sets it
    // was made from; a mixed one is held by the library for its owner, the
    // one before as well, so that switching back and forth (line drawing
    // on and off) needs no call of the library.
    struct Selection {
        uint16_t left = 0, right = 0;
        uint16_t id = 0; // 0: none
        bool mixed = false;
        CsOwner owner = 0;
        int copy = -1; // its copy in loaded
        // The left set alone, taken while no mixed set could be made:
        // never switched back to.
        bool alone = false;
    };
    Selection now;
    Selection before;
    // Gives a mixed set back to the library and forgets the selection.
    static void Release(Selection* s);
    void Retire();
    // The two sets the active set was last made from, while a selection of
    // them again would change nothing (it was made, the owner was known);
    // Select then needs no call of the library.
    bool selectedValid = false;
    uint16_t selectedLeft = 0;
    uint16_t selectedRight = 0;
    // The pair whose mixed set was last refused (left << 16 | right), 0
    // once one is made again.
    uint32_t failedPair = 0;
    // Copies of the sets the session has had active, each with what it was
    // made from: a set the library hands out again under the same id for
    // the same two sets converts as the copy does (a mixed set is made from
    // its two halves alone), so that switching back needs no copy of it.
    // What each takes printable ASCII and the bytes 0xA0-0xFF to, once
    // probed (units[0x7F - 0x20] to units[0x9F - 0x20] stay 0).
    struct Loaded {
        uint16_t left = 0, right = 0, id = 0; // id 0: none
        CharsetEntry entry;
        mutable int8_t printables = PRINTABLES_UNKNOWN;
        mutable int8_t upper = UPPER_NONE;
        mutable char16_t units[0x100 - 0x20] = {};
    };
    static int8_t ProbePrintables(const Loaded& l);
    // Select, with whether the charset trace is on already asked. Inline:
    // a host designates the set already there after every rendition, and
    // the sets in GL and GR are then the ones the active set was made from
    // (the library would hand back what the session holds; the trace still
    // shows every selection).
    void Select(bool trace) {
        if (selectedValid && g[gl] == selectedLeft && g[gr] == selectedRight && !trace) return;
        SelectSets(g[gl], g[gr]);
    }
    enum { LOADED = 4, CLASSES = 8 };
    Loaded loaded[LOADED];
    int nextLoaded = 0;
    CharsetEntry none;
    struct Class {
        uint16_t id = 0;
        int8_t setClass = -1; // not asked yet
    };
    Class classes[CLASSES];
    int nextClass = 0;
    // The host set of the last default designations.
    uint16_t hostSet = 0;
    // Under a UTF-8 host set: the characters of sets for 0x20-0x7E (0:
    // none), and the table of the set in GL while it is not ASCII's own.
    struct GLTable {
        uint16_t set = 0xFFFF; // none yet
        bool changes = false;
        char16_t chars[0x7F - 0x20] = {};
    };
    enum { GL_TABLES = 4 };
    GLTable glTables[GL_TABLES];
    int nextTable = 0;
    const GLTable* glTable = nullptr;
};
