// The session's settings: the keys below "app.<letter code>.ansi", read
// into the parameter template and watched by change monitors.
#include "OpenApps/ansi/ANSITerm.h"

#include "cfg/cfgKey.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "lib/oslStatus.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Selects which GetValue form ReadInto calls and which setter gets the result. A new kind needs
// its own case there; without one the read ends in OSL_BAD_PARAMETER.
enum class Kind { Uint, Bool, Unistring, Ascii };

typedef void (*SetNumber)(ANSIParameters& p, uint32_t v);
typedef void (*SetText)(ANSIParameters& p, const char16_t* text, size_t units);
typedef void (*SetAscii)(ANSIParameters& p, const char* text);

// Ties one configuration key to the place its value takes in ANSIParameters. In kRows just the
// setter matching the kind is filled in and the other two are null. ReadInto calls it unchecked,
// so kind and setter must change together.
struct ParamRow {
    const char* path; // below app.#.ansi
    Kind kind;
    SetNumber number;
    SetText text;
    SetAscii ascii;
    uint32_t monitor; // key monitor info, 0 for none
};

// The other bits of the word are kept, so rows that share modeBits or flags2 don't depend on each
// other's order.
void SetBit(uint32_t* word, uint32_t bit, uint32_t on) {
    *word = on ? (*word | bit) : (*word & ~bit);
}

// Cut to the field and terminated; an empty value clears it.
template <size_t N> void CopyUnits(char16_t (&field)[N], const char16_t* text, size_t units) {
    // One unit is held back for the terminator: with N = 8, ten units are cut to seven and
    // field[7] becomes zero. Filling the whole tail also keeps a short new value from leaving the
    // end of a longer old one behind.
    const size_t n = std::min(units, N - 1);
    std::memcpy(field, text, n * sizeof(char16_t));
    std::fill(field + n, field + N, u'\0');
}

// The expression is pasted into a lambda without captures, which is what lets it convert to a
// plain function pointer. It can therefore use p, v and constants, but no locals. A cast in it
// keeps the low bits: 300 cast to uint8_t stores 44.
#define NUM(path, expr, monitor)                                                                   \
    {                                                                                              \
        path, Kind::Uint, [](ANSIParameters& p, uint32_t v) { expr; }, nullptr, nullptr, monitor   \
    }
// Shares the setter type of NUM, but ReadInto passes just 0 or 1 for this kind, so a cast to
// uint8_t can't turn a true value into 0.
#define FLAG(path, expr, monitor)                                                                  \
    {                                                                                              \
        path, Kind::Bool, [](ANSIParameters& p, uint32_t v) { expr; }, nullptr, nullptr, monitor   \
    }
#define MODE(path, bit) FLAG(path, SetBit(&p.modeBits, bit, v), 0)
#define UNI(path, field)                                                                           \
    {                                                                                              \
        path, Kind::Unistring, nullptr,                                                            \
            [](ANSIParameters& p, const char16_t* t, size_t n) { CopyUnits(p.field, t, n); },      \
            nullptr, 0                                                                             \
    }

// Every key but the 65 labels, in the order they are read.
// clang-format off
const ParamRow kRows[] = {
    NUM("termno", p.termNo = uint16_t(v), 0),
    NUM("screen.pagenum", p.pages = uint16_t(v), 0),
    NUM("screen.rownum", p.rows = uint16_t(v), 5),
    NUM("screen.colnum", p.columns = uint16_t(v), 5),
    FLAG("screen.colouroverride", p.colourOverride = uint8_t(v), 0),
    NUM("screen.foreground", p.foreground = v, 0),
    NUM("screen.background", p.background = v, 0),
    NUM("screen.fontsize.default", p.defaultFont = uint8_t(v), 0),
    NUM("screen.fontsize.col80", p.font80 = uint8_t(v), 0),
    NUM("screen.fontsize.col132", p.font132 = uint8_t(v), 0),
    NUM("screen.video.bold", p.videoBold = uint8_t(v), 0),
    NUM("screen.video.blink", p.videoBlink = uint8_t(v), 0),
    NUM("screen.video.reverse", p.videoReverse = uint8_t(v), 0),
    NUM("screen.video.underline", p.videoUnderline = uint8_t(v), 0),
    // (the labels are read here)
    NUM("xmitmode.xmitcount", p.xmitCount = uint16_t(v), 0),
    NUM("xmitmode.xmitwait", p.xmitWait = uint16_t(v), 4),
    {"xmitmode.devattr", Kind::Ascii, nullptr, nullptr,
     [](ANSIParameters& p, const char* t) {
         std::strncpy(p.devAttr, t, sizeof p.devAttr - 1);
         // strncpy writes no terminator when the text fills the whole count, so the last byte is
         // set by hand.
         p.devAttr[sizeof p.devAttr - 1] = 0;
     }, 0},
    UNI("xmitmode.autoanswer", answerback),
    MODE("xmitmode._7bit", ANSI_MODE_7BIT),
    MODE("xmitmode.blockmode.kbdlock", ANSI_MODE_KBDLOCK),
    MODE("xmitmode.blockmode.xmitkey", ANSI_MODE_XMITKEY),
    MODE("xmitmode.blockmode.fetm", ANSI_MODE_FETM),
    MODE("xmitmode.blockmode.gatm", ANSI_MODE_GATM),
    MODE("xmitmode.blockmode.matm", ANSI_MODE_MATM),
    MODE("xmitmode.blockmode.satm", ANSI_MODE_SATM),
    MODE("xmitmode.blockmode.ttm", ANSI_MODE_TTM),
    UNI("xmitmode.blockmode.eolchars", eolChars),
    UNI("xmitmode.blockmode.eobchars", eobChars),
    NUM("kbdmode.arrowmode", p.arrowMode = uint8_t(v), 0),
    NUM("kbdmode.echomode", p.echoMode = uint16_t(v), 0),
    NUM("kbdmode.delkey", p.delKey = uint8_t(v), 0),
    NUM("kbdmode.prtscrkey", p.printScreenKey = uint8_t(v), 0),
    FLAG("kbdmode.xmitenter", SetBit(&p.flags2, ANSI_FLAG2_XMITENTER, v), 0),
    MODE("kbdmode.insert", ANSI_MODE_IRM),
    MODE("kbdmode.newline", ANSI_MODE_LNM),
    MODE("kbdmode.disablekbd", ANSI_MODE_KAM),
    FLAG("editmode.autowrap", SetBit(&p.modeBits, ANSI_MODE_DECAWM, v), 3),
    MODE("editmode.erasuremode", ANSI_MODE_ERM),
    MODE("editmode.tabstopmode", ANSI_MODE_TSM),
    NUM("editmode.editextent", p.editExtent = uint16_t(v), 0),
    MODE("editmode.dispcontrols", ANSI_MODE_CRM),
    NUM("serial.1", p.printPort1 = v, 0),
    NUM("serial.2", p.printPort2 = v, 0),
    FLAG("serial.asyncin", SetBit(&p.flags2, ANSI_FLAG2_ASYNCIN, v), 6),
    NUM("serial.start", p.asyncStart = uint8_t(v), 0),
    NUM("serial.end", p.asyncEnd = uint8_t(v), 0),
    NUM("host.charset", p.hostCharset = uint16_t(v), 0),
    FLAG("anchorview.enabled", p.anchorEnabled = uint8_t(v), 8),
    NUM("anchorview.origin.x", p.anchorX = uint8_t(v), 0),
    NUM("anchorview.origin.y", p.anchorY = uint8_t(v), 0),
};
// clang-format on

constexpr size_t kLabelsAfter = 14; // rows read before the labels
// The rows of kRows use the monitor numbers 3, 4, 5, 6 and 8. The two branch monitors take 7 and
// 1, so no number stands for two things.
constexpr uint32_t kOriginBranchInfo = 7;
constexpr uint32_t kAnyKeyInfo = 1;

void LabelSetter(ANSIParameters& p, int number, const char16_t* t, size_t n) {
    // Labels count from 1 and the array from 0: label 1 goes to labels[0], label 65 to labels[64].
    // There is no range check here; pman_init's loop and the test in ReadParameter keep the number
    // within 1 to ANSI_LABELS.
    CopyUnits(p.labels[number - 1], t, n);
}

// The words of a relative path: all but the last, and the last.
bool SplitPath(const char* path, cfgKey* branchPath, uint32_t* last) {
    cfgKey all{};
    if (cfg_stringToKey(&all, path) == nullptr || all.depth < 1) return false;
    *branchPath = all;
    // Lowering the depth is what drops the last word. "xmitmode.blockmode.ttm" has three words and
    // gives a branch of depth 2 with ttm as the last; "termno" gives depth 0, the session's own
    // root.
    branchPath->depth = all.depth - 1;
    *last = all.words[all.depth - 1];
    return *last != cfgID_NULL;
}

} // namespace

// Lays down the values that stay in force for a key whose read fails, since ReadInto leaves the
// field alone then. Mode bits not named here start off, autowrap among them.
void ansi_DefaultParameters(ANSIParameters* p) {
    *p = ANSIParameters{};
    p->modeBits = ANSI_MODE_TTM | ANSI_MODE_SATM | ANSI_MODE_7BIT;
    p->editExtent = ANSI_EXTENT_LINE;
    p->echoMode = 2;
    p->pages = 4;
    p->rows = 24;
    p->columns = 80;
    p->xmitCount = 99;
    p->xmitWait = 1;
    p->delKey = 127;
    std::strcpy(p->devAttr, "\x1b[?62;1;2;6c");
    p->flags2 = ANSI_FLAG2_XMITENTER;
    p->defaultFont = p->font80 = p->font132 = 8;
    p->videoBold = 0;
    p->videoBlink = 64;
    p->videoReverse = 32;
    p->videoUnderline = 128;
    p->printScreenKey = 16;
    p->anchorX = p->anchorY = 1;
    p->hostCharset = 97;
    p->nationalSet = ANSI_NO_NATIONAL_SET;
    std::strcpy(p->platformName, "Unknown");
}

// Copies the fields that a running session takes over from a changed template. Rows, columns, page
// count, colours and labels are among those left out. The session thus keeps the page size its
// existing pages were allocated with, and ansi_NewSessionPage goes on using it. A new field has to
// be listed here to reach a running session by this route.
void ansi_ApplyRunTimeFields(const ANSIParameters& f, ANSIParameters* t) {
    t->modeBits = f.modeBits;
    t->editExtent = f.editExtent;
    t->echoMode = f.echoMode;
    t->termNo = f.termNo;
    t->xmitCount = f.xmitCount;
    t->xmitWait = f.xmitWait;
    t->delKey = f.delKey;
    t->flags2 = f.flags2;
    t->defaultFont = f.defaultFont;
    t->arrowMode = f.arrowMode;
    std::memcpy(t->eobChars, f.eobChars, sizeof t->eobChars);
    std::memcpy(t->eolChars, f.eolChars, sizeof t->eolChars);
    std::memcpy(t->devAttr, f.devAttr, sizeof t->devAttr);
    std::memcpy(t->answerback, f.answerback, sizeof t->answerback);
    t->asyncStart = f.asyncStart;
    t->asyncEnd = f.asyncEnd;
    t->videoBold = f.videoBold;
    t->videoBlink = f.videoBlink;
    t->videoReverse = f.videoReverse;
    t->videoUnderline = f.videoUnderline;
    t->printScreenKey = f.printScreenKey;
    t->font80 = f.font80;
    t->font132 = f.font132;
    t->hostCharset = f.hostCharset;
}

// The caller owns the result and gives it back with ansi_FreeSession; null means that the session
// or its first page could not be allocated. The order matters: params must be copied before the
// page is made, because the page takes its size from them, and the ring must be set up before a
// page is appended.
ANSISession* ansi_NewSession(const ANSIParameters& from) {
    ANSISession* s = new (std::nothrow) ANSISession{};
    if (s == nullptr) return nullptr;
    s->params = from;
    s->left = s->decsc = ANSICursor{1, 1, 0};
    s->textBits1 = (from.modeBits & ANSI_MODE_DECAWM) ? 3 : 2;
    ansi_InitRing(&s->pages);
    s->currentPage = ansi_NewSessionPage(s);
    // ansi_NewSessionPage appends only a page it really got, so the ring is still empty here and
    // deleting the session is enough.
    if (s->currentPage == nullptr) {
        delete s;
        return nullptr;
    }
    s->pagesMade = 1;
    return s;
}

// Links the new page into the ring but leaves currentPage and pagesMade to the caller. On failure
// the ring is unchanged.
ANSIPage* ansi_NewSessionPage(ANSISession* s) {
    ANSIPage* p = ansi_NewPage(s->params.rows, s->params.columns);
    if (p != nullptr) ansi_AppendPage(&s->pages, p);
    return p;
}

void ansi_FreeSessionPages(ANSISession* s) {
    // The ring's head lies inside the session and is not a freed page, so coming back to it ends
    // the walk. The null test covers a ring that was never linked. The next pointer is fetched
    // first because it lives in the page about to be freed.
    ANSIPage* p = s->pages.next;
    while (p != nullptr && p != &s->pages) {
        ANSIPage* next = p->next;
        ansi_FreePage(p);
        p = next;
    }
    // Starting the ring afresh means that a second call finds nothing to free and that new pages
    // can be appended.
    ansi_InitRing(&s->pages);
    s->currentPage = nullptr;
    s->pagesMade = 0;
}

void ansi_FreeSession(ANSISession* session) {
    if (session == nullptr) return;
    ansi_FreeSessionPages(session);
    delete session;
}

// ReadParameter changes the template alone; this call carries the run-time fields on into the
// current session, if there is one.
void ANSITerm::apply_params() {
    if (current != nullptr) ansi_ApplyRunTimeFields(tmpl, &current->params);
}

namespace {

// Reads one key (branch path + last word) of the given kind and hands the
// value to the row's setter; the read's status.
oslStatus ReadInto(oslBranch* branch, uint32_t last, const ParamRow& row, int label,
                   ANSIParameters* p) {
    // The constructor reports through st whether the key could be opened. The setters below run
    // only after OSL_OK, so a failed read leaves the target field as it was.
    oslStatus st = OSL_OK;
    oslKey key(&st, branch, last);
    if (st != OSL_OK) return st;
    switch (row.kind) {
    case Kind::Uint: {
        uint32_t v = 0;
        st = key.GetValue(&v);
        if (st == OSL_OK) row.number(*p, v);
        return st;
    }
    case Kind::Bool: {
        bool v = false;
        st = key.GetValue(&v);
        if (st == OSL_OK) row.number(*p, v ? 1 : 0);
        return st;
    }
    case Kind::Unistring: {
        Buffer* text = nullptr;
        st = key.GetValue(&text);
        if (st == OSL_OK) {
            const char16_t* units = reinterpret_cast<const char16_t*>(buf_Data(text));
            // The buffer's length is in bytes and the setters count UTF-16 units: 12 bytes are 6
            // units. Missing data counts as empty text, and the setters then get the address of
            // kEmpty because memcpy must not be given a null pointer even for zero bytes.
            const size_t n = units ? buf_Length(text) / 2 : 0;
            static const char16_t kEmpty = 0;
            if (label > 0)
                LabelSetter(*p, label, units ? units : &kEmpty, n);
            else
                row.text(*p, units ? units : &kEmpty, n);
        }
        buf_Free(text);
        return st;
    }
    case Kind::Ascii: {
        char value[ANSI_DEVATTR_BYTES] = {};
        char* buffer = value;
        st = key.GetValue(&buffer, sizeof value);
        if (st == OSL_OUT_OF_SPACE) st = OSL_OK; // cut to the field
        if (st == OSL_OK) row.ascii(*p, value);
        return st;
    }
    }
    return OSL_BAD_PARAMETER;
}

// Names the branch above the labels, not a key: the label's number is the last word. It has no
// setter at all, so ReadInto must be called with a label above 0, which sends the text to
// LabelSetter.
const ParamRow kLabelRow = {"screen.label", Kind::Unistring, nullptr, nullptr, nullptr, 0};

} // namespace

// Builds the template in layers: defaults, then the stored keys, then the platform fields. When
// the root can't be set it returns early, leaving the plain defaults with the platform name
// "Unknown".
void ANSITerm::pman_init() {
    ansi_DefaultParameters(&tmpl);
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (branch == nullptr) branch = new (std::nothrow) oslBranch(&st);
    // The cast through uint8_t keeps a letter above 0x7F from being sign-extended into a different
    // key word.
    const uint32_t code = uint8_t(letter);
    if (branch == nullptr || repository == nullptr ||
        branch->SetRoot(uint32_t(cfgID_KEYWORD | 100), code, uint32_t(cfgID_KEYWORD | 300),
                        uint32_t(cfgID_NULL)) != OSL_OK) {
        Log("pman_init", "SetRoot to key cfgID_app,%c,cfgID_ansi failed", letter);
        return;
    }
    // An empty path puts the branch at the session's root, so this monitor is set on the root. It
    // is registered before the first key is read.
    cfgKey empty{};
    empty.words[0] = cfgID_NULL;
    branch->SetPath(&empty);
    if (repository->MonitorBranch(branch, true, kAnyKeyInfo, this, false) == OSL_OK)
        monitoring = true;

    int failedKeys = 0, failedPaths = 0;
    auto readRow = [&](const ParamRow& row, int label) {
        cfgKey path{};
        uint32_t last = cfgID_NULL;
        // For a label the whole row path is the branch and the number is the key: label 12 is read
        // as key 12 below "screen.label". Other rows have their last word split off.
        if (label > 0) {
            cfg_stringToKey(&path, row.path);
            last = uint32_t(label);
        } else if (!SplitPath(row.path, &path, &last)) {
            ++failedPaths;
            return;
        }
        if (branch->SetPath(&path) != OSL_OK) {
            Log("pman_init", "SetPath to key %d failed", int(last & ~cfgID_KEYWORD));
            ++failedPaths;
            return;
        }
        // A failed read is counted but doesn't return: the default stays in the template, and the
        // key still gets its own monitor below.
        if (ReadInto(branch, last, row, label, &tmpl) != OSL_OK) {
            Log("pman_init", "GetValue for key %d failed", int(last & ~cfgID_KEYWORD));
            ++failedKeys;
        }
        if (row.monitor != 0) {
            oslStatus ks = OSL_OK;
            oslKey key(&ks, branch, last);
            if (ks == OSL_OK && repository->MonitorKey(&key, row.monitor, this, false) == OSL_OK)
                monitoring = true;
        }
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (i == kLabelsAfter)
            for (int label = 1; label <= ANSI_LABELS; ++label)
                readRow(kLabelRow, label);
        // The origin's two keys are watched through one monitor on their branch, which is why
        // their rows carry 0. The path set here needn't be undone, as readRow sets its own.
        if (std::strcmp(kRows[i].path, "anchorview.origin.x") == 0) {
            cfgKey origin{};
            cfg_stringToKey(&origin, "anchorview.origin");
            if (branch->SetPath(&origin) != OSL_OK ||
                repository->MonitorBranch(branch, true, kOriginBranchInfo, this, false) != OSL_OK)
                ++failedPaths;
        }
        readRow(kRows[i], 0);
    }
    // The rows have moved the branch about, so it is put back to the session's root.
    branch->SetPath(&empty);
    if (failedKeys != 0 || failedPaths != 0)
        Log("pman_init", "Error Reading %d parameters, and %d paths", failedKeys, failedPaths);

    const uint8_t type = osl_PlatformType();
    tmpl.platformDigit = uint32_t('0' + type);
    std::strncpy(tmpl.platformName, osl_PlatformName(type), ANSI_PLATFORM_NAME_BYTES - 1);
    tmpl.platformName[ANSI_PLATFORM_NAME_BYTES - 1] = 0;
}

// Reads one key again, found by its full path, into the template. A key outside this session's
// root, or one that matches neither a label nor a row, gives OSL_NOT_FOUND and changes nothing.
oslStatus ANSITerm::ReadParameter(oslKey* key) {
    cfgKey full{};
    if (key == nullptr || key->GetFullKey(&full) != OSL_OK) return OSL_NOT_FOUND;
    cfgKey root{};
    if (branch == nullptr || branch->GetRoot(&root) != OSL_OK) return OSL_NOT_FOUND;
    // At least one word must remain below the root; otherwise the index of the last word further
    // down would be negative.
    if (full.depth <= root.depth) return OSL_NOT_FOUND;
    for (int i = 0; i < root.depth; ++i)
        if (full.words[i] != root.words[i]) return OSL_NOT_FOUND;

    // The words below the session's branch.
    cfgKey rel{};
    rel.depth = full.depth - root.depth;
    for (int i = 0; i < rel.depth; ++i)
        rel.words[i] = full.words[root.depth + i];
    // With a root of three words, a full key of five leaves two: for "screen.rownum" the path
    // becomes "screen" and the last word rownum.
    const uint32_t last = rel.words[rel.depth - 1];
    cfgKey path = rel;
    path.depth = rel.depth - 1;

    const ParamRow* row = nullptr;
    int label = 0;
    cfgKey labels{};
    cfg_stringToKey(&labels, kLabelRow.path);
    // Labels are plain numbers, so a keyword in the last place is no label even when its branch
    // matches. The range test protects the array index in LabelSetter.
    if (path.depth == labels.depth &&
        std::equal(path.words, path.words + path.depth, labels.words) && !cfg_isKeyWord(last) &&
        last >= 1 && last <= uint32_t(ANSI_LABELS)) {
        row = &kLabelRow;
        label = int(last);
    }
    // Compares parsed words, not text, and requires equal depth, so a key that merely begins like
    // a row doesn't match. A label found above ends the loop at once.
    for (const ParamRow& r : kRows) {
        if (row != nullptr) break;
        cfgKey candidate{};
        if (cfg_stringToKey(&candidate, r.path) == nullptr || candidate.depth != rel.depth)
            continue;
        if (std::equal(rel.words, rel.words + rel.depth, candidate.words)) row = &r;
    }
    if (row == nullptr) return OSL_NOT_FOUND;

    oslStatus st = OSL_OK;
    // A branch of its own is used for the read, so the path of the member branch stays where it
    // was.
    oslBranch at(&st);
    at.SetRoot(&root);
    at.SetPath(&path);
    st = ReadInto(&at, last, *row, label, &tmpl);
    if (st != OSL_OK) {
        const char* tag = "ReadParameter";
        Log(tag, "GetValue for key %d failed", int(last & ~cfgID_KEYWORD));
    }
    return st;
}
