#include "OpenApps/kova/KovaTerminal.h"

#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/scanner/Scanner.h"
#include "text/mapping.h"
#include "text/uniTable.h"
#include "view/ScannerService.h"
#include "view/StatusRegion.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kFn0 = 0xE000;
constexpr int kFnLast = 0xE03F;
constexpr int kWake = 0xE041;
constexpr int kRefused = 0xE043;
constexpr int kLeft = 0xE073, kRight = 0xE074, kUp = 0xE075, kDown = 0xE076;
constexpr int kFirst = 0xE079, kLast = 0xE07A, kClear = 0xE07B;
constexpr int kScan = 0xE083;
constexpr int kCR = 0x0D, kDEL = 0x7F;

bool IsFunction(int key) {
    return key >= kFn0 && key <= kFnLast;
}
bool IsCharacter(int key) {
    return key < 0xE000 || key >= 0xE0A0;
}

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Kind(const KovaField& f) {
    return f.sAttr & KOVA_S_KIND;
}
bool IsDefined(const KovaField& f) {
    return (f.eAttr & KOVA_E_DEFINED) != 0;
}

int Cells(const std::u16string& text) {
    int w = 0;
    for (char16_t c : text)
        w += uni_CharWidth(c);
    return w;
}

// The characters of `text` that fit `cells`: their count and width.
void Fit(const std::u16string& text, int cells, int* n, int* w) {
    *n = 0;
    *w = 0;
    for (char16_t c : text) {
        int cw = uni_CharWidth(c);
        if (*w + cw > cells) break;
        *w += cw;
        ++*n;
    }
}

// Template character classes.
enum : uint8_t {
    C_DIGIT = 1,
    C_UPPER = 2,
    C_LOWER = 4,
    C_BLANK = 8,
    C_PUNCT = 0x10,
    C_OTHER = 0x20
};

bool Accepts(char16_t t, char16_t c) {
    auto punct = [](char16_t x) {
        return x < 0x80 && x && std::strchr("$%*+-./", char(x)) != nullptr;
    };
    switch (t) {
    case '#':
        return uni_IsDigit(c);
    case '^':
        return uni_IsUpper(c);
    case '_':
        return uni_IsLower(c);
    case '&':
        return uni_IsLetter(c);
    case '|':
        return uni_IsLetter(c) || uni_IsDigit(c);
    case '"':
        return uni_IsLetter(c) || uni_IsDigit(c) || c == ' ';
    case '?':
        return punct(c);
    case '\'':
        return true;
    default:
        return t == c;
    }
}

// A packet being built: freed when a fatal error leaves it unqueued.
class Building {
public:
    explicit Building(KovaSession& s) : s(s), p(seg_Make(s, nullptr, 0)) {}
    ~Building() {
        if (p) seg_Free(s, p);
    }
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
    KovaSegment* get() const { return p; }
    KovaSegment* release() {
        KovaSegment* q = p;
        p = nullptr;
        return q;
    }

private:
    KovaSession& s;
    KovaSegment* p;
};

} // namespace

bool kova_Matches(const std::optional<std::u16string>& templ,
                  const std::optional<std::u16string>& text, int fieldLength) {
    if (!templ) return true;
    if (!text) return false;
    const std::u16string& t = *templ;
    const std::u16string& x = *text;
    char16_t cls = '\'';
    size_t i = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        char16_t c = t[k];
        if (c == ':' || c == ';') {
            if (c == ':' && int(x.size()) < fieldLength) return false;
            if (k == 0) cls = '\'';
            for (; i < x.size(); ++i)
                if (!Accepts(cls, x[i])) return false;
            return true;
        }
        if (i == x.size()) return true;
        cls = c;
        if (!Accepts(cls, x[i++])) return false;
    }
    return true;
}

KovaTerminal::KovaTerminal() = default;

KovaTerminal::~KovaTerminal() {
    delete lockIndicator;
    delete nextIndicator;
}

int KovaTerminal::Slot(const KovaPage* page) const {
    for (int i = 0; i < KOVA_PAGES; ++i)
        if (pages[i].get() == page && page) return i;
    return -1;
}

// --- Pages and fields ---------------------------------------------------------

KovaField& KovaTerminal::Field(KovaSession& s, KovaPage* page, uint8_t byte) {
    int n = kova_Num(byte);
    if (page == nullptr || n < 0 || n >= int(page->fields.size())) kova_fatal(s, "field#");
    return page->fields[size_t(n)];
}

KovaField& KovaTerminal::Defined(KovaSession& s, uint8_t byte) {
    KovaField& f = Field(s, built, byte);
    if (!IsDefined(f)) kova_fatal(s, "nofind %d", kova_Num(byte));
    return f;
}

KovaPage* KovaTerminal::MakePage(KovaSession& s, uint8_t byte) {
    int n = kova_Num(byte);
    if (n < 0 || n >= int(s.geometry.pagesSaved) || n >= KOVA_PAGES) kova_fatal(s, "page %d", n);
    if (!pages[n]) {
        auto page = std::make_unique<KovaPage>();
        page->number = uint16_t(n);
        page->cursor = -1;
        page->fields.resize(s.geometry.fieldsPerPage);
        pages[n] = std::move(page);
        for (int k = 0; k < KOVA_LABELS; ++k) {
            labels[n][k].clear();
            labelSet[n][k] = false;
        }
    }
    return pages[n].get();
}

void KovaTerminal::FreePages() {
    for (auto& p : pages)
        p.reset();
    built = shown = nullptr;
    current = -1;
    editing = false;
}

void KovaTerminal::Undefine(KovaSession& s, KovaField& f) {
    f.templ.reset();
    f.sAttr = f.fAttr = 0;
    Refresh(s, f);
    f = KovaField{};
}

void KovaTerminal::Refresh(KovaSession& s, KovaField& f) {
    f.text.reset();
    f.eAttr &= uint8_t(~KOVA_E_COPYOUT);
    if (Kind(f) == KOVA_ENTRY && f.templ && f.templAttr < 0x40) f.text = *f.templ;
    f.fAttr &= uint8_t(~KOVA_F_MODIFIED);
    DrawIfShown(s, built, f);
}

void KovaTerminal::SetTemplate(KovaSession& s, KovaField& f, std::u16string text, uint8_t attr) {
    f.templ = std::move(text);
    f.templAttr = attr;
    Refresh(s, f);
}

void KovaTerminal::CheckXY(KovaSession& s, int row, int column) {
    if (row < 0 || column < 0 || row > int(s.geometry.rows) || column > int(s.geometry.columns))
        kova_fatal(s, "xy#");
}

void KovaTerminal::SetCursorField(KovaSession& s, uint8_t byte, bool keepOnNone) {
    int n = kova_Num(byte);
    if (shown == nullptr) return;
    if (n < -1 || n >= int(shown->fields.size())) kova_fatal(s, "field %d", n);
    if (n == -1) {
        if (!keepOnNone) shown->cursor = -1;
    } else {
        const KovaField& f = shown->fields[size_t(n)];
        if (Kind(f) != KOVA_ENTRY || (f.fAttr & KOVA_F_HIDDEN) || (f.eAttr & KOVA_E_SERIAL))
            kova_fatal(s, "move_curs %d", n);
        shown->cursor = n;
        if (Enhanced(s)) {
            Rejustify(s, n);
            Unjustify(s, n);
        }
    }
    // The keyboard takes the new cursor field at its next key.
    if (current >= 0 && !editing) current = -1;
}

// --- Drawing ------------------------------------------------------------------

void KovaTerminal::DrawIfShown(KovaSession& s, KovaPage* page, KovaField& f) {
    if (page == nullptr || page != shown) return;
    bool isCurrent =
        current >= 0 && current < int(page->fields.size()) && &page->fields[size_t(current)] == &f;
    if (isCurrent) editing = false; // the field changed under the edit: its copy is stale
    SerialCopy(s, f);
    DrawField(s, f, false);
}

void KovaTerminal::DrawField(KovaSession& s, const KovaField& f, bool) {
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    Fit(text, f.length, &n, &w);
    if (f.fAttr & KOVA_F_HIDDEN) return;
    int kind = Kind(f);
    int free = f.length - w;
    bool fill = (f.fAttr & KOVA_F_FILL) || (kind == KOVA_ENTRY && !f.text);
    char16_t pad = fill ? char16_t(s.params.fillChar ? s.params.fillChar : '.') : u' ';
    uint8_t video = s.params.video[(f.fAttr & KOVA_F_VIDEO) >> 4];
    uint8_t freeVideo = (s.params.optionFlags & KOVA_OPT_ALLFIELDVIDEO) ? video : 0;
    bool right = (f.sAttr & KOVA_S_RIGHT) != 0;
    movecursor(f.column + 1, f.row + 1);
    if (right && free > 0) {
        setattr(freeVideo);
        scr_putwchn(nullptr, pad, free);
    }
    setattr(video);
    if ((f.sAttr & KOVA_S_PASSWORD) && kind != KOVA_CLOCK) {
        if (w > 0) scr_putwchn(nullptr, u'*', w);
    } else if (n > 0) {
        scr_putwchs(nullptr, text.data(), n);
    }
    if (!right && free > 0) {
        setattr(freeVideo);
        scr_putwchn(nullptr, pad, free);
    }
    setattr(0);
}

void KovaTerminal::Blank(KovaSession&, const KovaField& f) {
    if (f.length == 0) return;
    movecursor(f.column + 1, f.row + 1);
    setattr(0);
    scr_putwchn(nullptr, u' ', f.length);
}

void KovaTerminal::ClearPageArea(KovaSession& s) {
    setattr(0);
    for (int r = 1; r <= int(s.geometry.rows); ++r) {
        movecursor(1, r);
        clreol();
    }
}

void KovaTerminal::RedrawPage(KovaSession& s) {
    ClearPageArea(s);
    if (shown == nullptr) return;
    for (KovaField& f : shown->fields)
        if (IsDefined(f)) {
            SerialCopy(s, f);
            DrawField(s, f, false);
        }
    editing = false;
}

void KovaTerminal::RewriteClock(KovaSession& s) {
    std::time_t now = std::time(nullptr) + std::time_t(clockOffset);
    std::tm local{};
    localtime_r(&now, &local);
    // Armed once, for the next minute of the shown clock; the expiry arms
    // it again, and a failed arming is retried at the next rewrite.
    if (!clockArmed) {
        int seconds = 60 - local.tm_sec;
        if (seconds <= 0 || seconds > 60) seconds = 60;
        clockArmed = s.side->StartClockTimer(uint32_t(seconds) * 1000);
    }
    if (shown == nullptr) return;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (KovaField& f : shown->fields) {
        if (!IsDefined(f)) continue;
        int bits = f.sAttr & 0x2B;
        char text[16];
        if (bits == 0x02)
            std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
        else if (bits == 0x0A)
            std::snprintf(text, sizeof text, "%02d-%.3s-%02d", local.tm_mday,
                          kMonths + 3 * local.tm_mon, local.tm_year % 100);
        else
            continue;
        std::u16string t(text, text + std::strlen(text));
        if ((f.sAttr & KOVA_S_RIGHT) && int(t.size()) > f.length) t.erase(0, t.size() - f.length);
        f.text = t;
        DrawField(s, f, false);
    }
}

void KovaTerminal::SetLabel(KovaSession& s, int k, bool shownPage) {
    int slot = Slot(built);
    if (!shownPage || slot < 0) return;
    uint16_t key = uint16_t(0xE000 + k);
    if (softkey_deregister(key) != 0)
        kova_log(s.letter, "pp_Change_SoftKey", "Error in softkey deregister");
    if (softkey_register(key, labels[slot][k - 1].c_str()) != 0)
        kova_log(s.letter, "pp_Change_SoftKey", "Error in softkey register");
}

void KovaTerminal::RegisterLabels(KovaSession& s, bool on) {
    int slot = Slot(shown);
    if (slot < 0) return;
    bool failed = false;
    for (int k = 1; k <= KOVA_LABELS; ++k) {
        if (!labelSet[slot][k - 1]) continue;
        uint16_t key = uint16_t(0xE000 + k);
        int r = on ? softkey_register(key, labels[slot][k - 1].c_str()) : softkey_deregister(key);
        failed = failed || r != 0;
    }
    if (failed)
        kova_log(s.letter, "do_display", "%s",
                 on ? "Unable to register all softkey labels"
                    : "Unable to deregister all softkey labels");
}

// --- Text conversion ------------------------------------------------------------

std::u16string KovaTerminal::FromHost(KovaSession& s, const uint8_t* bytes, size_t n) {
    std::u16string out;
    // A run in one set: what does not convert is U+FFFD and is skipped.
    auto run = [&](const uint8_t* b, size_t count, uint16_t set) {
        std::vector<uint8_t> src(b, b + count);
        CsBuffer source{set, uint16_t(count), uint16_t(count), src.data()};
        while (source.length > 0) {
            char16_t cells[128];
            CsBuffer dest{CS_ID_UCS2, sizeof cells, 0, reinterpret_cast<uint8_t*>(cells)};
            uint16_t before = source.length;
            int r = cs_convert(&source, &dest, CS_MODE_CONSUME);
            out.append(cells, dest.length / 2);
            if (r == 0 && source.length == 0) break;
            if (source.length == before || r != -10) {
                if (source.length == 0) break;
                out += u'\xFFFD';
                int skip = cs_isdoublebyte(set) && source.length > 1 ? 2 : 1;
                source.data += skip;
                source.length = uint16_t(source.length - skip);
            }
        }
    };
    if (s.secondCharset == 31) {
        run(bytes, n, s.hostCharset);
        return out;
    }
    uint16_t set = s.hostCharset;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && bytes[i] != 0x0E && bytes[i] != 0x0F && bytes[i] != 0x11) continue;
        run(bytes + start, i - start, set);
        if (i < n) {
            if (bytes[i] != 0x11) out += u' ';
            set = bytes[i] == 0x0F ? s.hostCharset : s.secondCharset;
        }
        start = i + 1;
    }
    return out;
}

bool KovaTerminal::ToHost(KovaSession& s, const std::u16string& text, std::string* out) {
    out->clear();
    // In chunks of 32 bytes.
    std::u16string rest = text;
    CsBuffer source{CS_ID_UCS2, uint16_t(rest.size() * 2), uint16_t(rest.size() * 2),
                    reinterpret_cast<uint8_t*>(rest.data())};
    while (source.length > 0) {
        uint8_t chunk[32];
        CsBuffer dest{s.hostCharset, sizeof chunk, 0, chunk};
        uint16_t before = source.length;
        int r = cs_convert(&source, &dest, CS_MODE_CONSUME);
        out->append(reinterpret_cast<char*>(chunk), dest.length);
        if (r != 0 && r != -10) return false;
        if (source.length == before) return false;
    }
    return true;
}

bool KovaTerminal::Encodable(KovaSession& s, char16_t c) {
    std::string bytes;
    return ToHost(s, std::u16string(1, c), &bytes) && !bytes.empty();
}

// --- Host commands ------------------------------------------------------------

int KovaTerminal::Command(KovaSession& s, const KovaCmd& cmd) {
    const uint8_t* b = cmd.bytes;
    auto tail = [&](size_t at) { return FromHost(s, b + at, cmd.length - at); };
    switch (b[0]) {
    case '!':
        SendStatus(s);
        return 1;
    case 'D': {
        auto two = [&](size_t at) {
            return (b[at] >= '0' && b[at] <= '9' && b[at + 1] >= '0' && b[at + 1] <= '9')
                       ? (b[at] - '0') * 10 + (b[at + 1] - '0')
                       : 0;
        };
        int year = two(1);
        char m0 = char(b[3]), m1 = char(b[4]), m2 = char(b[5]);
        int month = 0;
        switch (m0) {
        case 'A':
            month = m1 == 'p' ? 3 : 7;
            break;
        case 'D':
            month = 11;
            break;
        case 'F':
            month = 1;
            break;
        case 'J':
            month = m1 == 'a' ? 0 : m2 == 'n' ? 5 : 6;
            break;
        case 'M':
            month = m2 == 'r' ? 2 : 4;
            break;
        case 'N':
            month = 10;
            break;
        case 'O':
            month = 9;
            break;
        case 'S':
            month = 8;
            break;
        default:
            month = 0;
        }
        std::tm t{};
        t.tm_year = (year < 70 ? 2000 + year : 1900 + year) - 1900;
        t.tm_mon = month;
        t.tm_mday = two(6);
        t.tm_hour = two(8);
        t.tm_min = two(10);
        t.tm_isdst = -1;
        clockOffset = (long long)(std::mktime(&t)) - (long long)(std::time(nullptr));
        RewriteClock(s);
        return 1;
    }
    case 'f': {
        KovaField& f = Field(s, built, b[1]);
        int row = kova_Num(b[2]), column = kova_Num(b[3]);
        CheckXY(s, row, column);
        if (IsDefined(f)) Undefine(s, f);
        std::u16string text = tail(5);
        int room = int(s.geometry.columns) - column;
        int n = 0, w = 0;
        Fit(text, room < 0 ? 0 : room, &n, &w);
        text.resize(size_t(n));
        f.eAttr = KOVA_E_DEFINED;
        f.sAttr = KOVA_DISPLAY;
        f.fAttr = 0;
        f.row = uint8_t(row);
        f.column = uint8_t(column);
        f.text = text;
        f.length = uint8_t(w);
        DrawIfShown(s, built, f);
        return 0;
    }
    case 'i': {
        KovaField& f = Field(s, built, b[1]);
        int row = kova_Num(b[2]), column = kova_Num(b[3]);
        CheckXY(s, row, column);
        int length = kova_Num(b[6]);
        if (length < 0 || length > int(s.geometry.columns)) kova_fatal(s, "size %d", length);
        if (IsDefined(f)) Undefine(s, f);
        if (column + length > int(s.geometry.columns)) length = int(s.geometry.columns) - column;
        f.eAttr = KOVA_E_DEFINED;
        f.row = uint8_t(row);
        f.column = uint8_t(column);
        f.sAttr = uint8_t(kova_Num(b[4]) & 0x3F);
        f.fAttr = uint8_t(kova_Num(b[5]) & 0x3E);
        f.length = uint8_t(length);
        Refresh(s, f);
        return 0;
    }
    case 'u':
    case 'v':
    case 'w':
    case 'y': {
        KovaField& f = Defined(s, b[1]);
        f.fAttr &= uint8_t(~KOVA_F_FILL);
        std::u16string text = tail(b[0] == 'y' ? 4 : 3);
        if (b[0] == 'u') {
            char16_t first = text.empty() ? 0 : text[0];
            if (Kind(f) == KOVA_ENTRY && first != 0 && first == s.params.hMatchChar) {
                SetTemplate(s, f, text.substr(1), 0x80);
            } else if (Kind(f) == KOVA_ENTRY && first != 0 && first == s.params.vMatchChar) {
                SetTemplate(s, f, text.substr(1), 0x00);
            } else {
                f.text = text;
                if (f.templ && f.templAttr < 0xC0) f.templ.reset();
                // A serial display field sends its new text when drawn.
                if (Kind(f) == KOVA_DISPLAY && (f.eAttr & KOVA_E_SERIAL)) f.eAttr |= KOVA_E_COPYOUT;
                DrawIfShown(s, built, f);
            }
        } else {
            uint8_t attr = b[0] == 'v'   ? 0x00
                           : b[0] == 'w' ? 0x80
                                         : uint8_t(0xC0 | (kova_Num(b[2]) & 0x3F));
            SetTemplate(s, f, text, attr);
        }
        if (Kind(f) == KOVA_ENTRY && (f.eAttr & KOVA_E_SERIAL)) f.fAttr |= KOVA_F_MODIFIED;
        return 0;
    }
    case 'k': {
        KovaField& src = Defined(s, b[1]);
        KovaField& dst = Defined(s, b[2]);
        // A field copied onto itself stays as it is.
        if (&src == &dst) return 0;
        uint8_t row = dst.row, column = dst.column;
        dst = src;
        dst.row = row;
        dst.column = column;
        DrawIfShown(s, built, dst);
        return 0;
    }
    case 'c': {
        KovaField& f = Defined(s, b[1]);
        if (f.templ && f.templAttr < 0xC0) f.templ.reset();
        Refresh(s, f);
        return 0;
    }
    case 'C':
        if (built)
            for (KovaField& f : built->fields)
                if (IsDefined(f) && Kind(f) == KOVA_ENTRY) Refresh(s, f);
        return 0;
    case 'e': {
        KovaField& f = Field(s, built, b[1]);
        if (IsDefined(f)) {
            if (built == shown) Blank(s, f);
            Undefine(s, f);
        }
        return 0;
    }
    case 'E':
        EraseFields(s);
        return 0;
    case '+': {
        KovaField& f = Defined(s, b[1]);
        uint8_t oldS = f.sAttr, oldF = f.fAttr;
        f.sAttr = uint8_t((oldS & 0xC0) | (kova_Num(b[2]) & 0x3F));
        f.fAttr = uint8_t((kova_Num(b[3]) & 0x3E) | (oldF & 0xC1));
        bool visible = ((oldS ^ f.sAttr) & 0x1B) || ((oldF ^ f.fAttr) & 0x32);
        if (built == shown && visible) {
            if (f.fAttr & KOVA_F_HIDDEN)
                Blank(s, f);
            else
                DrawIfShown(s, built, f);
        }
        return 0;
    }
    case 'b': {
        KovaField& f = Defined(s, b[1]);
        int e = kova_Num(b[2]);
        f.eAttr = uint8_t((f.eAttr & 0xC0) | (e & 0x3F));
        if (Kind(f) == KOVA_DISPLAY && (e & KOVA_E_SERIAL)) {
            f.eAttr |= KOVA_E_COPYOUT;
            DrawIfShown(s, built, f);
        }
        return 0;
    }
    case 0x40:
        SetCursorField(s, b[1], false);
        return 0;
    case 'o':
        hostCursor = false;
        SetCursorField(s, b[1], false);
        if (s.lockState > 0) Unlock(s);
        return 0;
    case 'G': {
        int row = kova_Num(b[1]), column = kova_Num(b[2]);
        if (row < 0 || column < 0 || row >= int(s.geometry.rows) ||
            column >= int(s.geometry.columns))
            kova_fatal(s, "xy#");
        cursorRow = row;
        cursorColumn = column;
        hostCursor = Enhanced(s);
        if (s.lockState > 0) Unlock(s);
        return 0;
    }
    case 's':
        built = MakePage(s, b[1]);
        return 0;
    case 'd':
        RegisterLabels(s, false);
        Rejustify(s, -1); // the page keeps its fields as the host made them
        shown = MakePage(s, b[1]);
        current = -1;
        editing = false;
        RegisterLabels(s, true);
        RedrawPage(s);
        return 0;
    case 'S': {
        int k = kova_Num(b[1]);
        if (k < 1 || k > KOVA_LABELS)
            kova_fatal(s, "ERROR: Softkey label number out of range (1-30).\n");
        int slot = Slot(built);
        if (slot < 0) return 0;
        std::u16string text = tail(3);
        if (text.size() > KOVA_LABEL_CELLS - 1) text.resize(KOVA_LABEL_CELLS - 1);
        labels[slot][k - 1] = text;
        labelSet[slot][k - 1] = true;
        SetLabel(s, k, built == shown);
        return 0;
    }
    case 'M':
    case 'O': {
        int n = kova_Num(b[1]);
        if (n > 80) kova_fatal(s, "size %d", n);
        pendingText.assign(reinterpret_cast<const char*>(b + 2), cmd.length - 2);
        hasPendingText = true;
        if (b[0] == 'O') hostCursor = false;
        if (b[0] == 'O' && s.lockState > 0 && shown) {
            for (KovaField& f : shown->fields)
                if (f.fAttr & KOVA_F_SENT)
                    f.fAttr = uint8_t((f.fAttr & ~KOVA_F_SENT) | KOVA_F_MODIFIED);
            ++s.beepCount;
            Unlock(s);
        }
        return 0;
    }
    case 'W': {
        int k = kova_Num(b[1]);
        if (k < 0 || k > 63) kova_fatal(s, "funckey %d", k);
        if (s.lockState <= 0) {
            simulated = true;
            uint16_t key = uint16_t(kFn0 + k);
            putkey(key);
        }
        return 0;
    }
    case 'a':
        LockForMessage(s);
        SetCursorField(s, b[1], true);
        savedLock = 0;
        messageKind = 'a';
        BuildMessage(s, b + 3, cmd.length - 3, 0);
        return 0;
    case 'h': {
        if (b[1] < '0') {
            // The reply at once, nothing shown.
            messageKind = 'h';
            input = KovaField{};
            SendMessageReply(s);
            return 0;
        }
        LockForMessage(s);
        messageKind = 'h';
        int m = b[1] - '0';
        if (m > int(s.geometry.columns) - 1) m = int(s.geometry.columns) - 1;
        BuildMessage(s, b + 3, cmd.length - 3, m);
        return 0;
    }
    case 'r': {
        KovaField& f = Defined(s, b[1]);
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'R');
        seg_PutByte(s, p, '=');
        seg_PutNum(s, p, kova_Num(b[1]));
        PutFieldText(s, p, f);
        Queue(s, building.release());
        return 0;
    }
    case 'R': {
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'R');
        if (built)
            for (size_t i = 0; i < built->fields.size(); ++i) {
                const KovaField& f = built->fields[i];
                if (!IsDefined(f) || Kind(f) == KOVA_DISPLAY) continue;
                seg_PutByte(s, p, '=');
                seg_PutNum(s, p, int(i));
                PutFieldText(s, p, f);
            }
        Queue(s, building.release());
        return 0;
    }
    case 'm': {
        Building building(s);
        KovaSegment* p = building.get();
        seg_PutByte(s, p, 'M');
        PutModified(s, p, built);
        Queue(s, building.release());
        return 0;
    }
    case 'p':
    case 'j':
    case '>':
        return PrintCommand(s, cmd);
    case 'L':
        return LocalCommand(s, cmd);
    default:
        return kova_cmd_undefined(s, cmd);
    }
}

void KovaTerminal::ResetPages(KovaSession& s) {
    FreePages();
    ClearPageArea(s);
    KovaPage* p = MakePage(s, '0');
    built = shown = p;
    SetLockState(s, 1);
    drawnLock = 0x7FFF;
    mode = KovaEntryMode((s.params.runFlags >> KOVA_RUN_ENTRYMODE_SHIFT) & 3);
}

void KovaTerminal::EraseFields(KovaSession& s) {
    // Local processing keeps its own page: the host's comes back empty.
    if (local) {
        EraseSavedPage(s);
        return;
    }
    if (built == nullptr) return;
    if (built == shown) ClearPageArea(s);
    for (KovaField& f : built->fields)
        if (IsDefined(f)) Undefine(s, f);
    if (built == shown) current = -1;
}

void KovaTerminal::Greeting(KovaSession& s, KovaSegment* commands) {
    // The greeting's display fields, run as host commands would be.
    KovaSegment* seg = commands;
    try {
        size_t at = 0;
        while (at < seg->length) {
            const KovaCommand& c = kova_cmd_lookup(seg->data[at]);
            size_t length = c.length;
            if (at + length > seg->length) break;
            if (c.flags & KOVA_CMD_TAIL) length += size_t(kova_Num(seg->data[at + length - 1]));
            if (at + length > seg->length) break;
            Command(s, KovaCmd{seg->data + at, length, 0});
            at += length;
        }
    } catch (...) {
        seg_FreeChain(s, commands);
        throw;
    }
    seg_FreeChain(s, commands);
}

// --- Message line -----------------------------------------------------------------

bool KovaTerminal::MessageLineActive(KovaSession&) {
    return messageActive;
}

void KovaTerminal::ClearMessageLine(KovaSession& s) {
    messageActive = false;
    messageInput = false;
    if (current == -2) {
        current = -1;
        editing = false;
    }
    movecursor(1, int(s.geometry.rows) + 1);
    setattr(0);
    clreol();
}

void KovaTerminal::LockForMessage(KovaSession& s) {
    if (s.lockState <= 0) {
        Lock(s);
        SetLockState(s, 2);
        nextPending = false;
        messageActive = false;
    }
}

void KovaTerminal::ShowMessage(KovaSession& s, KovaSegment* command) {
    if (messageActive) {
        seg_FreeChain(s, command);
        return;
    }
    std::string bytes(reinterpret_cast<const char*>(command->data), command->length);
    seg_FreeChain(s, command);
    savedLock = s.lockState;
    LockForMessage(s);
    messageKind = 'A';
    BuildMessage(s, reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2, 0);
}

void KovaTerminal::BuildMessage(KovaSession& s, const uint8_t* bytes, size_t n, int inputLength) {
    int rows = int(s.geometry.rows), columns = int(s.geometry.columns);
    std::u16string text = FromHost(s, bytes, n);
    int count = 0, w = 0;
    Fit(text, columns - inputLength - 1, &count, &w);
    text.resize(size_t(count));
    message = KovaField{};
    message.text = text;
    message.row = uint8_t(rows);
    message.sAttr = KOVA_DISPLAY;
    message.fAttr = 0x10;
    message.eAttr = KOVA_E_DEFINED;
    message.length = uint8_t(w);
    messageInput = inputLength > 0;
    input = KovaField{};
    if (messageInput) {
        input.row = uint8_t(rows);
        input.column = uint8_t(w + 1);
        input.length = uint8_t(inputLength);
        input.sAttr = KOVA_ENTRY;
        input.fAttr = 0x70;
        input.eAttr = KOVA_E_DEFINED;
    }
    messageActive = true;
    movecursor(1, rows + 1);
    setattr(0);
    clreol();
    DrawField(s, message, false);
    if (messageInput) DrawField(s, input, false);
    current = -1;
    editing = false;
    ++s.beepCount;
    nextPending = false;
    Unlock(s);
}

void KovaTerminal::EndMessage(KovaSession& s) {
    char kind = messageKind;
    if (kind == 'h') {
        if (editing && current == -2) input.text = edit.text;
        SendMessageReply(s);
    }
    ClearMessageLine(s);
    if (kind != 'h' && savedLock != 0) {
        Lock(s);
        SetLockState(s, 2);
    }
    current = -1;
}

// --- Packets ------------------------------------------------------------------------

void KovaTerminal::PutFieldText(KovaSession& s, KovaSegment* p, const KovaField& f) {
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    Fit(text, f.length, &n, &w);
    text.resize(size_t(n));
    if (f.templ && f.templAttr >= 0xC0) {
        if ((f.templAttr & 3) == 1)
            text = *f.templ + text;
        else if ((f.templAttr & 3) == 2 && f.templ->size() < text.size())
            text.erase(0, f.templ->size());
    }
    if (text.empty()) {
        seg_PutNum(s, p, 0);
        return;
    }
    std::string bytes;
    if (!ToHost(s, text, &bytes)) kova_fatal(s, "Cvt.Unicode error");
    if (bytes.size() > size_t(KOVA_NUM_MAX)) kova_fatal(s, "Fld.txt.to pkt.");
    seg_PutNum(s, p, int(bytes.size()));
    if (Kind(f) == KOVA_ENTRY && (f.sAttr & KOVA_S_PASSWORD))
        secrets[p].push_back(Secret{p->length, bytes.size(), text.size()});
    seg_PutBytes(s, p, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int KovaTerminal::PutModified(KovaSession& s, KovaSegment* p, KovaPage* page) {
    int written = 0;
    if (page == nullptr) return 0;
    for (size_t i = 0; i < page->fields.size(); ++i) {
        KovaField& f = page->fields[i];
        if (!IsDefined(f) || Kind(f) == KOVA_DISPLAY) continue;
        bool modified =
            (f.fAttr & KOVA_F_MODIFIED) || (Kind(f) == KOVA_CLOCK && (f.sAttr & KOVA_S_ENTER));
        if (!modified) continue;
        f.fAttr = uint8_t((f.fAttr & ~KOVA_F_MODIFIED) | KOVA_F_SENT);
        seg_PutByte(s, p, '=');
        seg_PutNum(s, p, int(i));
        PutFieldText(s, p, f);
        ++written;
    }
    return written;
}

size_t KovaTerminal::Queued() const {
    size_t n = 0;
    for (const KovaSegment* q = sendQueue; q; q = q->next)
        ++n;
    return n;
}

void KovaTerminal::Dump(KovaSession& s, const char* prefix, const KovaSegment* p) {
    if (p == nullptr) {
        kova_log(s.letter, "kova_display_packet", "%sNULL", prefix);
        return;
    }
    kova_log(s.letter, "kova_display_packet", "%s%p: L=%p B=%p A=%u S=%u O=%u", prefix,
             (const void*)p, (const void*)p->next, (const void*)p->data, unsigned(p->size),
             unsigned(p->length), unsigned(p->offset));
    // The bytes may hold what the operator typed (passwords too): only
    // the highest trace level shows them.
    if (s.debugLevel < 255) return;
    std::string line;
    auto found = secrets.find(p);
    for (size_t i = 0; i <= p->length; ++i) {
        if (i == p->offset) line += '^';
        if (i == p->length) break;
        bool secret = false;
        if (found != secrets.end())
            for (const Secret& x : found->second)
                if (i >= x.offset && i < x.offset + x.bytes) {
                    if (i == x.offset) line.append(x.characters, '*');
                    secret = true;
                }
        if (secret) continue;
        uint8_t c = p->data[i];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '^') {
            line += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%.2X", unsigned(c));
            line += hex;
        }
    }
    kova_log(s.letter, "kova_display_packet", "%s", line.c_str());
}

void KovaTerminal::Queue(KovaSession& s, KovaSegment* p) {
    if (p->length == 0) {
        secrets.erase(p);
        seg_Free(s, p);
        return;
    }
    sendQueue = seg_Append(sendQueue, p);
    if (s.debugLevel != 0) Dump(s, "Queue ", p);
    if (sendQueue == p) TransmitHead(s);
}

void KovaTerminal::TransmitHead(KovaSession& s) {
    // While the reset message is up the link is closed: the packet waits
    // and the reset decides what becomes of it.
    if (sendQueue == nullptr || s.fatalLength != 0) return;
    if (s.debugLevel != 0) Dump(s, "Xmit. ", sendQueue);
    int status = 0;
    if (!s.side->Transmit(sendQueue->data, sendQueue->length, &status))
        kova_fatal(s, "RMAN Failure %d", status);
}

void KovaTerminal::Acknowledge(KovaSession& s) {
    if (s.debugLevel != 0) Dump(s, "Ack.  ", sendQueue);
    if (sendQueue == nullptr) return;
    KovaSegment* done = sendQueue;
    sendQueue = seg_Unlink(s, done);
    secrets.erase(done);
    seg_Free(s, done);
    if (sendQueue) TransmitHead(s);
    if (s.lockState == 1)
        SetLockState(s, 2);
    else if (s.lockState == -1)
        SetLockState(s, -2);
}

void KovaTerminal::SendStatus(KovaSession& s) {
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '!');
    seg_PutByte(s, p, uint8_t(s.params.platformDigit));
    seg_PutNum(s, p, 65);
    seg_PutByte(s, p, 'o');
    seg_PutNum(s, p, s.features & 0x3F);
    seg_PutNum(s, p, int(s.geometry.columns / 2));
    seg_PutNum(s, p, int(s.geometry.fieldsPerPage + s.geometry.rows / 2) - 32);
    seg_PutNum(s, p, int(s.geometry.pagesSaved));
    seg_PutNum(s, p, s.params.appParameter);
    Queue(s, building.release());
}

// The text of 'M' or 'O', once, as 'N' ahead of the next packet.
void KovaTerminal::PutPendingText(KovaSession& s, KovaSegment* p) {
    if (!hasPendingText) return;
    seg_PutByte(s, p, 'N');
    seg_PutNum(s, p, int(pendingText.size()));
    seg_PutBytes(s, p, reinterpret_cast<const uint8_t*>(pendingText.data()), pendingText.size());
    pendingText.clear();
    hasPendingText = false;
}

// The sequence entry the host confirms with 'N'.
void KovaTerminal::PutSequence(KovaSession& s, KovaSegment* p, uint8_t c) {
    seg_PutByte(s, p, '=');
    seg_PutNum(s, p, -1);
    seg_PutNum(s, p, 1);
    seg_PutByte(s, p, c);
}

// The cursor of a key packet: the field, or in enhanced mode row and column.
void KovaTerminal::PutCursor(KovaSession& s, KovaSegment* p) {
    if (Enhanced(s)) {
        seg_PutNum(s, p, cursorRow);
        seg_PutNum(s, p, cursorColumn);
    } else {
        seg_PutNum(s, p, current >= 0 ? current : -1);
    }
}

void KovaTerminal::SendKey(KovaSession& s, int key, bool enter) {
    if (local) {
        SendLocalKey(s, enter ? kFn0 : key);
        return;
    }
    Building building(s);
    KovaSegment* p = building.get();
    PutPendingText(s, p);
    if (s.current == &s.queueList) seg_PutByte(s, p, 'Q');
    if (enter) {
        seg_PutByte(s, p, '%');
    } else {
        seg_PutByte(s, p, Enhanced(s) ? 'f' : 'F');
        seg_PutNum(s, p, key - kFn0);
    }
    PutCursor(s, p);
    PutModified(s, p, shown);
    if (s.seqChar != 0) PutSequence(s, p, s.seqChar);
    Queue(s, building.release());
    Lock(s);
}

void KovaTerminal::SendMessageReply(KovaSession& s) {
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '?');
    PutPendingText(s, p);
    PutFieldText(s, p, input);
    if (kova_Queueing(s) && (s.params.optionFlags & KOVA_OPT_SENDMILE)) {
        s.seqChar = 'E';
        PutSequence(s, p, 'E');
    }
    Queue(s, building.release());
    Lock(s);
}

void KovaTerminal::SetLockState(KovaSession& s, int16_t state) {
    s.lockState = state;
    scanning = state == 0;
    // The scanners are on only while the keyboard is free.
    scanner_SetDisabled(state);
    ShowIndicators(s);
}

void KovaTerminal::ShowIndicators(KovaSession& s) {
    StatusRegionServices* region = pmgr_StatusRegion();
    if (region && lockIndicator == nullptr) {
        oslStatus st = OSL_OK;
        lockIndicator = region->MakeIndicator(u"LOCK", 0x20, &st);
        if (st != OSL_OK) lockIndicator = nullptr;
        nextIndicator = region->MakeIndicator(u"NEXT", 0x20, &st);
        if (st != OSL_OK) nextIndicator = nullptr;
    }
    if (lockIndicator) lockIndicator->SetState(s.lockState > 0);
    if (nextIndicator) nextIndicator->SetState(s.lockState < 0);
}

void KovaTerminal::Lock(KovaSession& s) {
    if (s.lockState <= 0) {
        SetLockState(s, 1);
        lockTime = NowMs();
        s.side->StopTimers();
        if (kova_Queueing(s) && (s.params.optionFlags & KOVA_OPT_NEXTX)) {
            nextPending = true;
            if (!s.side->StartNextTimer()) kova_fatal(s, "start next timer failed");
        }
    }
    s.kbdDisable = s.kbdDisableDefault;
    // No field is edited while the keyboard is locked.
    if (current == -2 || (current >= 0 && !editing)) current = -1;
}

void KovaTerminal::LockForHost(KovaSession& s) {
    // During local processing the host locks what comes back afterwards.
    if (local) {
        localSaved.lock = 2;
        return;
    }
    LockForMessage(s);
    if (current >= 0) editing = false;
}

void KovaTerminal::Unlock(KovaSession& s) {
    if (nextPending) {
        if (s.lockState > 0) SetLockState(s, int16_t(-s.lockState));
        nextPending = false;
    } else {
        SetLockState(s, 0);
    }
    if (s.beepCount != 0) {
        s.beepCount = 0;
        s.side->PlaySound(1);
    } else {
        s.side->PlaySound(0);
    }
    simulated = false;
    RewriteClock(s);
    // The test autoreply: a fixed interval, or a random one around the
    // configured seconds.
    uint32_t interval = s.replyTicks;
    if (interval == 0 && s.autoRepTO != 0) {
        interval = uint32_t(std::rand()) % (uint32_t(s.autoRepTO) * 2000);
        if (interval <= 32) interval = 33;
    }
    if (interval != 0) s.side->StartAutoReplyTimer(interval);
    uint64_t elapsed = (NowMs() - lockTime) / 100;
    respSeconds = char('0' + (elapsed / 10) % 10);
    respTenths = char('0' + elapsed % 10);
    if (s.unlockTimeLog) kova_log(s.letter, "unlock", "Resp.Time %c.%c", respSeconds, respTenths);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_ORIGIN) requestmove(); // the view follows the cursor
    current = -1;
    editing = false;
    DrawStatusLine(s);
}

void KovaTerminal::NextTimeout(KovaSession& s) {
    nextPending = false;
    if (s.lockState < 0) SetLockState(s, 0);
    DrawStatusLine(s);
}

void KovaTerminal::ClockTimeout(KovaSession& s) {
    clockArmed = false;
    RewriteClock(s);
}

void KovaTerminal::AutoReply(KovaSession& s, const char16_t* text, int key) {
    if (s.lockState > 0 || messageActive) return;
    ChooseField(s);
    if (current >= 0) {
        KovaField& f = shown->fields[size_t(current)];
        std::u16string t(text);
        if (int(t.size()) > f.length) t.resize(f.length);
        f.text = t;
        f.fAttr |= KOVA_F_MODIFIED;
        DrawField(s, f, false);
    }
    SendKey(s, kFn0 + key, false);
}

void KovaTerminal::SendSerialInput(KovaSession& s, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '<');
    seg_PutNum(s, p, 1);
    size_t n = length > size_t(KOVA_NUM_MAX) ? size_t(KOVA_NUM_MAX) : length;
    seg_PutNum(s, p, int(n));
    seg_PutBytes(s, p, bytes, n);
    Queue(s, building.release());
}

void KovaTerminal::DumpPage(KovaSession& s, int number) {
    if (number < 0 || number > 15) {
        kova_log(s.letter, "deb_page", "Bad page#");
        return;
    }
    KovaPage* page = pages[number].get();
    if (page == nullptr) {
        kova_log(s.letter, "deb_page", "Page not allocated");
        return;
    }
    for (size_t i = 0; i < page->fields.size(); ++i) {
        const KovaField& f = page->fields[i];
        if (!IsDefined(f)) continue;
        char line[256];
        int n = std::snprintf(line, sizeof line, "f%d r%d.c%d s%02X.f%02X.e%02X %d", int(i), f.row,
                              f.column, f.sAttr, f.fAttr, f.eAttr, f.length);
        std::string out(line, size_t(n));
        if (!f.text) {
            out += "<NULL>\n";
        } else {
            // A password's characters are never shown.
            bool hidden = Kind(f) == KOVA_ENTRY && (f.sAttr & KOVA_S_PASSWORD);
            out += '"';
            size_t shown = 0;
            for (char16_t c : *f.text) {
                if (shown++ == 80) break;
                if (hidden)
                    out += '*';
                else if (c >= 32 && c <= 126)
                    out += char(c);
                else {
                    char e[12];
                    std::snprintf(e, sizeof e, "\\u%04X", unsigned(c));
                    out += e;
                }
            }
            out += "\"\n";
        }
        s.side->ConsoleLine(out.c_str());
    }
}

void KovaTerminal::Reset(KovaSession& s) {
    // Only local-processing packets survive, when so configured.
    bool save = (s.params.extraFlags & KOVA_EXTRA_SAVEONRESET) != 0;
    while (sendQueue) {
        KovaSegment* head = sendQueue;
        sendQueue = head->next;
        head->next = nullptr;
        if (save && head->length > 0 && head->data[0] == 'L') {
            kept = seg_Append(kept, head);
        } else {
            secrets.erase(head);
            seg_Free(s, head);
        }
    }
    for (auto i = secrets.begin(); i != secrets.end();) {
        bool keptOne = false;
        for (const KovaSegment* k = kept; k && !keptOne; k = k->next)
            keptOne = k == i->first;
        i = keptOne ? std::next(i) : secrets.erase(i);
    }
    FreePages();
    localPage.reset();
    local = false;
    for (LocalKey& k : localKeys)
        k = LocalKey{};
    ports.Close(s);
    messageActive = messageInput = false;
    hasPendingText = false;
    pendingText.clear();
    nextPending = false;
    scanTyping = false;
    scanRest.clear();
    clockArmed = false; // the session's timers go with the reset
}

void KovaTerminal::Release(KovaSession& s) {
    Reset(s);
    secrets.clear();
    seg_FreeChain(s, kept);
    kept = nullptr;
}

void KovaTerminal::RequeueKept(KovaSession& s) {
    while (kept) {
        KovaSegment* head = kept;
        kept = head->next;
        head->next = nullptr;
        Queue(s, head);
    }
}

// --- Status line ----------------------------------------------------------------------

void KovaTerminal::DrawStatusLine(KovaSession& s) {
    drawnLock = s.lockState;
    if (messageActive) {
        marginon();
        return;
    }
    bool show = statusMode == 1 || (statusMode == 255 && s.lockState != 0);
    int row = int(s.geometry.rows) + 1;
    // The margin row keeps the status line in sight while it shows.
    if (show)
        marginon();
    else
        marginoff();
    if (!show) {
        if (statusMode != 1) {
            movecursor(1, row);
            setattr(0);
            clreol();
        }
        PlaceCursor(s);
        return;
    }
    static const char* kModes[] = {"fld", "rep", "ins", "flc"};
    char text[64];
    int n;
    if (termNoShown)
        n = std::snprintf(text, sizeof text, "T%03d ", int(s.params.termNo));
    else
        n = std::snprintf(text, sizeof text, "V%c.%c ", '6', '5');
    if (Enhanced(s))
        n += std::snprintf(text + n, sizeof text - size_t(n), "Enh %s %c.%c ",
                           mode == KOVA_INS ? "ins" : "rep", respSeconds, respTenths);
    else
        n += std::snprintf(text + n, sizeof text - size_t(n), "%s %c.%c ", kModes[mode],
                           respSeconds, respTenths);
    movecursor(1, row);
    setattr(0);
    std::u16string t(text, text + n);
    scr_putwchs(nullptr, t.data(), int(t.size()));
    clreol();
    if (s.lockState != 0) {
        char lock[8];
        int m = std::snprintf(lock, sizeof lock, "%s-%c", s.lockState < 0 ? "NEXT" : "LOCK",
                              (s.lockState & 1) ? 'B' : 'H');
        std::u16string l(lock, lock + m);
        setattr(0x20);
        scr_putwchs(nullptr, l.data(), int(l.size()));
        setattr(0);
    }
    PlaceCursor(s);
}

// --- Keyboard ---------------------------------------------------------------------------

void KovaTerminal::Refuse(KovaSession& s) {
    if (scanTyping) {
        if (scanRefused) return;
        scanRefused = true;
    }
    if (s.beepCount != 0)
        s.side->PlaySound(1);
    else
        s.side->PlaySound(0);
}

bool KovaTerminal::Enterable(const KovaField& f) const {
    return IsDefined(f) && Kind(f) == KOVA_ENTRY && !(f.fAttr & KOVA_F_HIDDEN) &&
           !(f.eAttr & KOVA_E_SERIAL);
}

int KovaTerminal::Turn(KovaSession& s, int key) {
    bool locked = s.lockState > 0;
    if (key == 0xE01E) return key;
    if (key >= 0xE088 && key <= 0xE08A) return 0xE03F - (key - 0xE088);
    if (locked) return kRefused;
    if (key >= 0xE08B && key <= 0xE08F) return 0xE03C - (key - 0xE08B);
    if (key >= 0xE090 && key <= 0xE096) return 0xE036 - (key - 0xE090);
    return key;
}

void KovaTerminal::PlaceCursor(KovaSession& s) {
    int columns = int(s.geometry.columns), rows = int(s.geometry.rows) + 1;
    if (cursorColumn < 0) cursorColumn = columns - 1;
    if (cursorColumn >= columns) cursorColumn = 0;
    if (cursorRow < 0) cursorRow = rows - 1;
    if (cursorRow >= rows) cursorRow = 0;
    movecursor(cursorColumn + 1, cursorRow + 1);
}

void KovaTerminal::MakeCurrent(KovaSession& s, int index) {
    current = index;
    editing = false;
    typed = 0;
    if (index < 0 || shown == nullptr) return;
    const KovaField& f = shown->fields[size_t(index)];
    shown->cursor = index;
    cursorRow = f.row;
    cursorColumn = f.column + ((f.sAttr & KOVA_S_RIGHT) && f.length > 0 ? f.length - 1 : 0);
    PlaceCursor(s);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_FIELD) requesthmove();
}

void KovaTerminal::ChooseField(KovaSession& s) {
    if (current >= 0 || shown == nullptr) return;
    int c = shown->cursor;
    if (c >= 0 && c < int(shown->fields.size()) && Enterable(shown->fields[size_t(c)])) {
        MakeCurrent(s, c);
        return;
    }
    if (s.params.runFlags & KOVA_RUN_OPENFKEYONLY) return;
    for (size_t i = 0; i < shown->fields.size(); ++i)
        if (Enterable(shown->fields[i])) {
            MakeCurrent(s, int(i));
            return;
        }
}

// The next (direction 1) or previous (-1) enterable field, wrapping; in
// reading order with the field-order setting or in flc mode.
int KovaTerminal::Step(KovaSession& s, int from, int direction) {
    if (shown == nullptr) return -1;
    std::vector<int> order;
    for (size_t i = 0; i < shown->fields.size(); ++i)
        if (Enterable(shown->fields[i])) order.push_back(int(i));
    if (order.empty()) return -1;
    if ((s.params.optionFlags & KOVA_OPT_FIELDORDER) || mode == KOVA_FLC) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const KovaField &x = shown->fields[size_t(a)], &y = shown->fields[size_t(b)];
            return x.row != y.row ? x.row < y.row : x.column < y.column;
        });
    }
    size_t at = 0;
    for (; at < order.size() && order[at] != from; ++at) {
    }
    if (at == order.size()) return direction > 0 ? order.front() : order.back();
    return order[(at + order.size() + size_t(direction)) % order.size()];
}

// The field above (-1) or below (1) in flc mode: on the nearest row with
// enterable fields, the one starting nearest the cursor column.
int KovaTerminal::Vertical(KovaSession&, int direction) {
    if (current < 0) return -1;
    const KovaField& cur = shown->fields[size_t(current)];
    int best = -1;
    // Up takes the highest row above, down the lowest below; with none
    // the search starts again from the bottom (top) row.
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (size_t i = 0; i < shown->fields.size(); ++i) {
            const KovaField& f = shown->fields[i];
            if (!Enterable(f) || int(i) == current) continue;
            if (pass == 0 && (direction < 0 ? f.row >= cur.row : f.row <= cur.row)) continue;
            if (best < 0) {
                best = int(i);
                continue;
            }
            const KovaField& b = shown->fields[size_t(best)];
            bool nearerRow = direction < 0 ? f.row > b.row : f.row < b.row;
            bool nearerColumn = f.row == b.row && std::abs(int(f.column) - int(cur.column)) <
                                                      std::abs(int(b.column) - int(cur.column));
            if (nearerRow || nearerColumn) best = int(i);
        }
    }
    return best;
}

void KovaTerminal::Key(KovaSession& s, int key) {
    if (key == kScan) {
        Scan(s);
        return;
    }
    HandleKey(s, key, false);
}

bool KovaTerminal::Control(KovaSession& s, int key) {
    switch (key) {
    case 0x03: {
        uint64_t now = NowMs();
        if (ctrlCCount == 0 || now - ctrlCFirst > 2000) {
            ctrlCFirst = now;
            ctrlCCount = 0;
        }
        if (++ctrlCCount >= 3) {
            ctrlCCount = 0;
            kova_fatal(s, "User request");
        }
        break;
    }
    case 0x06:
        mode = KOVA_FLD;
        break;
    case 0x12:
        mode = KOVA_REP;
        break;
    case 0x09:
        mode = KOVA_INS;
        break;
    case 0x15:
        mode = KOVA_FLC;
        break;
    case 0x0C:
    case 0x08:
        if (!(s.params.runFlags & KOVA_RUN_LCLPROCESS)) {
            Refuse(s);
            return true;
        }
        s.localRequest = key == 0x0C ? 1 : -1;
        break;
    case 0x10: {
        static const uint8_t kPrintAll[] = {'j', 'H', '0'};
        s.insertedList = seg_Append(s.insertedList, seg_Make(s, kPrintAll, sizeof kPrintAll));
        Refuse(s);
        break;
    }
    case 0x13:
        statusMode = 1;
        break;
    case 0x17:
        statusMode = 0;
        break;
    case 0x14:
        termNoShown = !termNoShown;
        break;
    default:
        Refuse(s);
        return true;
    }
    DrawStatusLine(s);
    return true;
}

void KovaTerminal::HandleKey(KovaSession& s, int key, bool scanned) {
    if (key == kWake || key < 0) return;
    if (drawnLock != s.lockState) DrawStatusLine(s);
    if (key == kCR && (s.params.optionFlags & KOVA_OPT_ENTERTOF0) && s.lockState <= 0) key = kFn0;
    if (scanned && key == 0x0B) key = kDown;
    bool control = (key < 0x20 || (key >= 0x7F && key <= 0x9F)) && key != kCR && key != kDEL;
    if (control && !scanned) {
        Control(s, key);
        return;
    }
    if (!scanned && s.lockState < 0) SetLockState(s, 0);
    if ((s.params.optionFlags & KOVA_OPT_UPPERCASE) && IsCharacter(key))
        key = uni_ToUpper(char16_t(key));

    if (s.lockState > 0) {
        key = Turn(s, key);
        if (IsFunction(key)) {
            SendKey(s, key, false);
        } else if (key == kLeft || key == kRight || key == kUp || key == kDown) {
            cursorColumn += key == kLeft ? -1 : key == kRight ? 1 : 0;
            cursorRow += key == kUp ? -1 : key == kDown ? 1 : 0;
            PlaceCursor(s);
        } else {
            Refuse(s);
        }
        return;
    }
    key = Turn(s, key);
    if (key == kRefused) {
        Refuse(s);
        return;
    }
    if (Enhanced(s) && !messageActive) {
        EnhancedKey(s, key, scanned);
        return;
    }
    if (messageActive) {
        if (messageInput) {
            if (key == kCR || IsFunction(key)) {
                if (editing && current == -2) EndEdit(s);
                EndMessage(s);
                return;
            }
            if (current != -2) {
                current = -2;
                editing = false;
                typed = 0;
            }
            if (IsCharacter(key) || key == kDEL || key == kClear || key == kLeft || key == kRight) {
                EditKey(s, key, scanned);
                return;
            }
            Refuse(s);
            return;
        }
        if (key == kLeft || key == kRight) {
            cursorColumn += key == kLeft ? -1 : 1;
            PlaceCursor(s);
        } else if (key == kCR || key == kFn0 || (messageKind == 'h' && IsFunction(key))) {
            EndMessage(s);
        } else {
            Refuse(s);
        }
        return;
    }
    ChooseField(s);
    if (current < 0) {
        if (IsFunction(key))
            SendKey(s, key, false);
        else
            Refuse(s);
        return;
    }
    FieldEntry(s, key, scanned);
}

void KovaTerminal::FieldEntry(KovaSession& s, int key, bool scanned) {
    KovaField& f = shown->fields[size_t(current)];
    bool inside = mode == KOVA_REP || mode == KOVA_INS;
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        if (s.kbdDisable != 0 || !Enterable(f) ||
            ((f.fAttr & KOVA_F_BARCODE) && !scanned &&
             !(s.params.runFlags & KOVA_RUN_IGNOREBARCODE))) {
            Refuse(s);
            return;
        }
        key = EditKey(s, key, scanned);
        if (key == 0) return;
    } else if (key == kDEL || (key == kClear && inside) ||
               ((key == kLeft || key == kRight) && inside)) {
        key = EditKey(s, key, scanned);
        if (key == 0) return;
    } else if ((key == kLeft || key == kRight) && mode == KOVA_FLD) {
        Refuse(s);
        return;
    }
    // The edit ends with this key.
    if (editing && !EndEdit(s)) return;
    if (IsFunction(key)) {
        SendKey(s, key, false);
        return;
    }
    switch (key) {
    case kCR:
        if (f.sAttr & KOVA_S_ENTER)
            SendKey(s, 0, true);
        else
            MakeCurrent(s, Step(s, current, 1));
        return;
    case kRight:
    case kLeft:
        if (mode == KOVA_FLC) {
            MakeCurrent(s, Step(s, current, key == kRight ? 1 : -1));
            return;
        }
        break;
    case kUp:
    case kDown: {
        int next = mode == KOVA_FLC ? Vertical(s, key == kUp ? -1 : 1)
                                    : Step(s, current, key == kUp ? -1 : 1);
        if (next < 0) next = key == kUp ? Step(s, -1, -1) : Step(s, -1, 1);
        MakeCurrent(s, next);
        return;
    }
    case kFirst:
        MakeCurrent(s, Step(s, -1, 1));
        return;
    case kLast:
        MakeCurrent(s, Step(s, -1, -1));
        return;
    case kClear:
        if (f.text && !f.text->empty()) f.fAttr |= KOVA_F_MODIFIED;
        f.text.reset();
        if (f.templ && f.templAttr < 0x40) f.text = *f.templ;
        DrawField(s, f, false);
        MakeCurrent(s, current);
        return;
    default:
        break;
    }
    Refuse(s);
}

void KovaTerminal::BeginEdit(KovaSession&) {
    KovaField& f = current == -2 ? input : shown->fields[size_t(current)];
    edit = f;
    if (mode == KOVA_FLD || mode == KOVA_FLC || !edit.text) edit.text = std::u16string();
    editPos = (f.sAttr & KOVA_S_RIGHT) ? int(edit.text->size()) : 0;
    if (mode == KOVA_REP || mode == KOVA_INS)
        editPos = (f.sAttr & KOVA_S_RIGHT) ? int(edit.text->size()) : 0;
    editing = true;
    typed = 0;
}

int KovaTerminal::EditKey(KovaSession& s, int key, bool scanned) {
    if (!editing) BeginEdit(s);
    std::u16string& t = *edit.text;
    int cells = Cells(t);
    int free = edit.length - cells;
    auto redraw = [&] {
        DrawField(s, edit, true);
        int before = Cells(t.substr(0, size_t(editPos)));
        cursorRow = edit.row;
        cursorColumn = edit.column + ((edit.sAttr & KOVA_S_RIGHT) ? edit.length - 1 : before);
        PlaceCursor(s);
    };
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        char16_t c = char16_t(key);
        int w = uni_CharWidth(c);
        bool numericOk = !(edit.sAttr & KOVA_S_NUMERIC) || (c >= '0' && c <= '9') || c == '.' ||
                         c == ',' || c == '+' || c == '-';
        // What the host's set cannot carry is refused here, not at sending.
        if (free <= 0 || !numericOk || !Encodable(s, c)) {
            Refuse(s);
            return 0;
        }
        if (mode == KOVA_INS || editPos >= int(t.size())) {
            if (w > free) {
                Refuse(s);
                return 0;
            }
            t.insert(size_t(editPos), 1, c);
        } else {
            int old = uni_CharWidth(t[size_t(editPos)]);
            if (w - old > free) {
                Refuse(s);
                return 0;
            }
            t[size_t(editPos)] = c;
        }
        ++editPos;
        typed = 1;
        redraw();
        if (Cells(t) >= edit.length) {
            if (scanTyping && !(s.params.optionFlags & KOVA_OPT_CONTNEXTFIELD)) scanRest.clear();
            if (edit.fAttr & KOVA_F_AUTOENTER) return kCR;
        }
        return 0;
    }
    if (key == kDEL) {
        if (t.empty()) {
            Refuse(s);
            return 0;
        }
        if (editPos >= int(t.size())) {
            t.erase(size_t(editPos - 1), 1);
            --editPos;
        } else {
            t.erase(size_t(editPos), 1);
        }
        typed = 1;
        redraw();
        return 0;
    }
    if (key == kClear) {
        if (mode == KOVA_REP || mode == KOVA_INS)
            t.erase(size_t(editPos));
        else
            t.clear(), editPos = 0;
        typed = 1;
        redraw();
        return 0;
    }
    if (key == kLeft || key == kRight) {
        if (mode == KOVA_FLC && (s.params.optionFlags & KOVA_OPT_ENTERONARROW)) return key;
        if (mode == KOVA_FLD || mode == KOVA_FLC) {
            Refuse(s);
            return 0;
        }
        int to = editPos + (key == kLeft ? -1 : 1);
        if (to < 0 || to > int(t.size())) {
            Refuse(s);
            return 0;
        }
        editPos = to;
        redraw();
        return 0;
    }
    (void)scanned;
    return key;
}

// The edit copy goes back to its field; false when the text does not
// fit the field's template (the field stays current).
bool KovaTerminal::EndEdit(KovaSession& s) {
    editing = false;
    if (typed != 1) return true;
    KovaField& f = current == -2 ? input : shown->fields[size_t(current)];
    if (!simulated && f.templ && f.templAttr >= 0x80 && f.templAttr < 0xC0 &&
        !kova_Matches(f.templ, edit.text, f.length)) {
        s.side->PlaySound(1);
        DrawField(s, f, false);
        typed = 0;
        return false;
    }
    f.text = edit.text;
    f.fAttr |= KOVA_F_MODIFIED;
    DrawField(s, f, false);
    typed = 0;
    return true;
}

// --- Enhanced edit mode ---------------------------------------------------------

namespace {
constexpr int kAdvance = 0xE097, kBackspace = 0xE098, kExit = 0xE099, kHome = 0xE09B,
              kErase = 0xE09D;

bool IsRight(const KovaField& f) {
    return (f.sAttr & KOVA_S_RIGHT) != 0;
}

// Moves the blanks at one end of a text to the other: to the front of a
// right-justified text, to the end of a left-justified one.
void Justify(std::optional<std::u16string>& text, bool right) {
    if (!text) return;
    std::u16string& t = *text;
    if (right) {
        size_t last = t.find_last_not_of(u' ');
        size_t blanks = last == std::u16string::npos ? t.size() : t.size() - last - 1;
        t.erase(t.size() - blanks);
        t.insert(0, blanks, u' ');
    } else {
        size_t first = t.find_first_not_of(u' ');
        size_t blanks = first == std::u16string::npos ? t.size() : first;
        t.erase(0, blanks);
        t.append(blanks, u' ');
    }
}

// The blanks at the front or the end of a text.
int Blanks(const std::u16string& t, bool front) {
    size_t at = front ? t.find_first_not_of(u' ') : t.find_last_not_of(u' ');
    if (at == std::u16string::npos) return int(t.size());
    return front ? int(at) : int(t.size() - at - 1);
}
} // namespace

bool KovaTerminal::Enhanced(const KovaSession& s) const {
    return (s.params.extraFlags & KOVA_EXTRA_ENHANCED) != 0;
}

// A right-justified field is edited left-justified while it is current:
// it loses s-attr 0x10 and keeps flags bit 0 to get it back.
void KovaTerminal::Unjustify(KovaSession& s, int index) {
    if (shown == nullptr || index < 0) return;
    KovaField& f = shown->fields[size_t(index)];
    if (!IsRight(f)) return;
    f.sAttr &= uint8_t(~KOVA_S_RIGHT);
    f.flags |= 1;
    Justify(f.text, false);
    DrawField(s, f, false);
}

// Every field but `keep` that was edited left-justified is right-justified
// again.
void KovaTerminal::Rejustify(KovaSession& s, int keep) {
    if (shown == nullptr) return;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        KovaField& f = shown->fields[i];
        if (int(i) == keep || !(f.flags & 1)) continue;
        f.flags &= uint8_t(~1);
        f.sAttr |= KOVA_S_RIGHT;
        Justify(f.text, true);
        DrawField(s, f, false);
    }
}

// The last enterable field, in field order, whose cells hold the cursor.
int KovaTerminal::FieldUnderCursor(KovaSession&) {
    int found = -1;
    if (shown == nullptr) return -1;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (Enterable(f) && f.row == cursorRow && cursorColumn >= f.column &&
            cursorColumn < f.column + f.length)
            found = int(i);
    }
    return found;
}

int KovaTerminal::EditCursor() const {
    return edit.column + Cells(edit.text->substr(0, size_t(editPos)));
}

// Starts editing the field under the cursor: its edit copy is filled
// with blanks to the full width (in front of a right-justified text) and
// the position follows the cursor. A cursor on the second cell of a wide
// character goes back to its first cell, so that the character is edited
// whole.
bool KovaTerminal::TakeUnderCursor(KovaSession& s) {
    int index = FieldUnderCursor(s);
    if (index < 0) return false;
    int old = shown->cursor;
    if (old >= 0 && old != index && IsDefined(shown->fields[size_t(old)]))
        DrawField(s, shown->fields[size_t(old)], false);
    Rejustify(s, index);
    shown->cursor = index;
    current = index;
    const KovaField& f = shown->fields[size_t(index)];
    edit = f;
    edit.fAttr |= KOVA_F_FILL;
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    Fit(text, f.length, &n, &w);
    text.resize(size_t(n));
    text.insert(IsRight(f) ? 0 : text.size(), size_t(f.length - w), u' ');
    edit.text = text;
    int before = 0;
    editPos = 0;
    while (editPos < int(text.size()) &&
           before + uni_CharWidth(text[size_t(editPos)]) <= cursorColumn - f.column)
        before += uni_CharWidth(text[size_t(editPos++)]);
    cursorColumn = f.column + before;
    editing = true;
    typed = 0;
    return true;
}

void KovaTerminal::StoreField(KovaSession& s) {
    if (!editing || current < 0) return;
    KovaField& f = shown->fields[size_t(current)];
    f.text = edit.text;
    f.fAttr |= KOVA_F_FILL | KOVA_F_MODIFIED;
    // Stored, a field edited left-justified is right-justified again.
    if (f.flags & 1) {
        f.flags &= uint8_t(~1);
        f.sAttr |= KOVA_S_RIGHT;
    }
    if (IsRight(f)) Justify(f.text, true);
    DrawField(s, f, false);
    editing = false;
}

// The enterable field nearest after (1) or before (-1) the cursor, by
// position on the screen; wrapping to the first or last. Before a
// right-justified field under the cursor counts from its first column.
int KovaTerminal::Nearest(KovaSession& s, int direction) {
    int columns = int(s.geometry.columns);
    int here = cursorRow * columns + cursorColumn;
    int under = FieldUnderCursor(s);
    if (direction < 0 && under >= 0) {
        const KovaField& f = shown->fields[size_t(under)];
        if (IsRight(f) || (f.flags & 1)) here = f.row * columns + f.column;
    }
    int best = -1, bestAt = 0, wrap = -1, wrapAt = 0;
    for (size_t i = 0; i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (!Enterable(f)) continue;
        int at = f.row * columns + f.column;
        if (direction > 0 ? at > here : at < here)
            if (best < 0 || (direction > 0 ? at < bestAt : at > bestAt)) best = int(i), bestAt = at;
        if (wrap < 0 || (direction > 0 ? at < wrapAt : at > wrapAt)) wrap = int(i), wrapAt = at;
    }
    return best >= 0 ? best : wrap;
}

// The cursor goes to a field's first column; a right-justified one is
// edited left-justified.
void KovaTerminal::GoTo(KovaSession& s, int index) {
    StoreField(s);
    Rejustify(s, index);
    if (index < 0) {
        PlaceCursor(s);
        return;
    }
    Unjustify(s, index);
    const KovaField& f = shown->fields[size_t(index)];
    cursorRow = f.row;
    cursorColumn = f.column;
    current = index;
    PlaceCursor(s);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_FIELD) requesthmove();
}

// A character typed (or scanned) into the field under the cursor.
void KovaTerminal::EnhancedCharacter(KovaSession& s, char16_t c, bool scanned) {
    const KovaField& f = edit;
    int w = uni_CharWidth(c);
    bool numericOk = !(f.sAttr & KOVA_S_NUMERIC) || (c >= '0' && c <= '9') || c == '.' ||
                     c == ',' || c == '+' || c == '-';
    bool barcode =
        (f.fAttr & KOVA_F_BARCODE) && !scanned && !(s.params.runFlags & KOVA_RUN_IGNOREBARCODE);
    std::u16string t = *edit.text;
    int pos = editPos;
    if (barcode || !numericOk || w > f.length || !Encodable(s, c) || pos >= int(t.size())) {
        Refuse(s);
        return;
    }
    bool right = IsRight(f);
    if (mode == KOVA_INS && Blanks(t, right) >= w) {
        // Blanks make room at the end, or at the front of a right-justified
        // text, where the text before the position moves left.
        if (right) {
            t.erase(0, size_t(w));
            pos -= std::min(pos, w);
        } else {
            t.erase(t.size() - size_t(w));
            pos = std::min(pos, int(t.size())); // the position was in those blanks
        }
        t.insert(size_t(pos), 1, c);
    } else {
        int old = uni_CharWidth(t[size_t(pos)]);
        t[size_t(pos)] = c;
        // The width stays: blanks go or come at the end (the front).
        for (; old < w; ++old) {
            if (right && pos > 0 && t.front() == u' ') {
                t.erase(0, 1);
                --pos;
            } else if (!right && int(t.size()) - 1 > pos && t.back() == u' ') {
                t.pop_back();
            } else {
                Refuse(s); // no blank left to make room
                return;
            }
        }
        for (; old > w; --old) {
            if (right) {
                t.insert(0, 1, u' ');
                ++pos;
            } else {
                t.push_back(u' ');
            }
        }
    }
    *edit.text = t;
    editPos = pos + 1;
    cursorColumn = EditCursor();
    typed = 1;
    DrawField(s, edit, true);
    PlaceCursor(s);
    bool full = mode == KOVA_INS && (right ? t.front() : t.back()) != u' ';
    if (editPos >= int(t.size()) || full)
        EnhancedKey(s, (f.sAttr & KOVA_S_ENTER) ? kCR : kAdvance, scanned);
}

void KovaTerminal::EnhancedKey(KovaSession& s, int key, bool scanned) {
    auto take = [&] {
        if (editing) return true;
        if (TakeUnderCursor(s)) return true;
        s.side->PlaySound(0);
        return false;
    };
    // Without a field and without a host cursor, the keyboard starts on
    // the page's cursor field, as outside this mode.
    if (current < 0 && !editing && !hostCursor) ChooseField(s);
    if (IsFunction(key)) {
        StoreField(s);
        SendKey(s, key, false);
        return;
    }
    if (IsCharacter(key) && key != kCR && key != kDEL) {
        if (s.kbdDisable != 0) {
            Refuse(s);
            return;
        }
        if (take()) EnhancedCharacter(s, char16_t(key), scanned);
        return;
    }
    switch (key) {
    case kLeft:
    case kRight: {
        bool left = key == kLeft;
        if (!editing) {
            cursorColumn += left ? -1 : 1;
        } else if (left ? editPos == 0 : editPos + 1 >= int(edit.text->size())) {
            // leaving the field's cells stores it
            cursorColumn = left ? edit.column - 1 : edit.column + Cells(*edit.text);
            StoreField(s);
        } else {
            editPos += left ? -1 : 1;
            cursorColumn = EditCursor();
        }
        PlaceCursor(s);
        return;
    }
    case kUp:
    case kDown:
        StoreField(s);
        cursorRow += key == kUp ? -1 : 1;
        PlaceCursor(s);
        return;
    case kDEL: {
        if (!take()) return;
        std::u16string& t = *edit.text;
        if (editPos < int(t.size())) {
            int w = uni_CharWidth(t[size_t(editPos)]);
            t.erase(size_t(editPos), 1);
            if (IsRight(edit)) {
                t.insert(0, size_t(w), u' ');
                editPos += w;
            } else {
                t.append(size_t(w), u' ');
            }
        }
        typed = 1;
        cursorColumn = EditCursor();
        DrawField(s, edit, true);
        PlaceCursor(s);
        return;
    }
    case kClear:
    case kErase: {
        if (!take()) return;
        int index = current;
        size_t from = key == kClear ? 0 : size_t(editPos);
        for (size_t i = from; i < edit.text->size(); ++i)
            (*edit.text)[i] = u' ';
        StoreField(s);
        const KovaField& f = shown->fields[size_t(index)];
        if (key == kClear) cursorColumn = f.column + (IsRight(f) ? f.length - 1 : 0);
        PlaceCursor(s);
        return;
    }
    case kCR: {
        int under = editing ? current : FieldUnderCursor(s);
        StoreField(s);
        if (under >= 0 && (shown->fields[size_t(under)].sAttr & KOVA_S_ENTER))
            SendKey(s, 0, true);
        else
            GoTo(s, Nearest(s, 1));
        return;
    }
    case kExit: {
        if (!editing) {
            s.side->PlaySound(0);
            return;
        }
        // cut at the position; storing justifies it again
        for (size_t i = size_t(editPos); i < edit.text->size(); ++i)
            (*edit.text)[i] = u' ';
        int next = Nearest(s, 1);
        GoTo(s, next);
        return;
    }
    case kAdvance:
        GoTo(s, Nearest(s, 1));
        return;
    case kBackspace:
        GoTo(s, Nearest(s, -1));
        return;
    case kHome:
        GoTo(s, Step(s, -1, 1));
        return;
    default:
        Refuse(s);
    }
}

// --- Scans ------------------------------------------------------------------------------

void KovaTerminal::Scan(KovaSession& s) {
    ScannerService* service = scanner_Service();
    std::u16string data;
    if (service) {
        uint32_t n = service->CharsWaiting();
        if (n > 160) n = 160;
        data.resize(n);
        uint32_t got = n ? service->ReadChars(data.data(), n) : 0;
        data.resize(got < n ? got : n);
    }
    if (data.empty()) return;
    bool enhanced = Enhanced(s) && !messageActive;
    if (enhanced) {
        // The field under the cursor takes the scan.
        int under = FieldUnderCursor(s);
        if (editing && under != current) StoreField(s);
        if (under < 0)
            current = -1;
        else if (!editing)
            TakeUnderCursor(s);
    } else {
        ChooseField(s);
    }
    if (!scanning || s.lockState > 0 || messageActive || current < 0) {
        Refuse(s);
        return;
    }
    const KovaField& f = shown->fields[size_t(current)];
    if ((f.sAttr & KOVA_S_NUMERIC) && (s.params.extraFlags & KOVA_EXTRA_REJECTIFALPHA))
        for (char16_t c : data)
            if (c < '0' || c > '9') {
                Refuse(s);
                return;
            }
    int r = OfferScan(s, data);
    if (r == -1) {
        s.side->PlaySound(1);
        return;
    }
    if (r == 3) {
        HandleKey(s, kFn0, true);
        return;
    }
    if (r != 0) return;
    // Typed into the current field as keys.
    scanTyping = true;
    scanRefused = false;
    scanRest = data;
    while (!scanRest.empty() && s.lockState <= 0) {
        char16_t c = scanRest[0];
        scanRest.erase(0, 1);
        if (c == kCR && !scanRest.empty() && scanRest[0] == 0x0A) scanRest.erase(0, 1);
        HandleKey(s, c, true);
    }
    scanTyping = false;
    if (s.lockState > 0) return;
    if (enhanced) {
        if (s.params.optionFlags & KOVA_OPT_APPENDENTER)
            HandleKey(s, kCR, true);
        else if (s.params.optionFlags & KOVA_OPT_APPENDF0)
            HandleKey(s, kFn0, true);
        else if (s.params.optionFlags & KOVA_OPT_CONTNEXTFIELD)
            HandleKey(s, kAdvance, true);
        return;
    }
    if (s.params.optionFlags & KOVA_OPT_APPENDF0)
        HandleKey(s, kFn0, true);
    else if (s.params.optionFlags & KOVA_OPT_APPENDENTER)
        HandleKey(s, kCR, true);
}

int KovaTerminal::OfferScan(KovaSession& s, const std::u16string& data) {
    auto scanTemplate = [](const KovaField& f) { return f.templ && f.templAttr >= 0xC0; };
    auto busy = [&](int i, const KovaField& f) {
        return (i == current && editing && typed == 1) ||
               ((f.fAttr & KOVA_F_MODIFIED) && f.text && !f.text->empty());
    };
    int found = -1;
    bool anyMatched = false;
    const KovaField& cur = shown->fields[size_t(current)];
    if (scanTemplate(cur) && (cur.templAttr & 0x10) && kova_Matches(cur.templ, data, cur.length)) {
        if ((cur.templAttr & 0x08) || !busy(current, cur))
            found = current;
        else
            return -1;
    }
    for (size_t i = 0; found < 0 && i < shown->fields.size(); ++i) {
        const KovaField& f = shown->fields[i];
        if (!Enterable(f) || !scanTemplate(f) || !kova_Matches(f.templ, data, f.length)) continue;
        anyMatched = true;
        if ((f.templAttr & 0x08) || !busy(int(i), f)) found = int(i);
    }
    if (found < 0) return anyMatched || scanTemplate(cur) ? -1 : 0;
    bool typing = editing && typed == 1;
    if (found != current && typing && !(s.params.optionFlags & KOVA_OPT_MIXEDAIAG)) return -1;
    KovaField& f = shown->fields[size_t(found)];
    std::u16string text = data;
    if ((f.templAttr & 0x01) && f.templ)
        text.erase(0, f.templ->size() < text.size() ? f.templ->size() : text.size());
    f.text = text;
    f.fAttr |= KOVA_F_MODIFIED;
    if (found == current) editing = false;
    DrawField(s, f, false);
    if (f.templAttr & 0x04) {
        for (size_t i = 0; i < shown->fields.size(); ++i) {
            const KovaField& g = shown->fields[i];
            if (int(i) != found && Enterable(g) && scanTemplate(g) && (g.templAttr & 0x04) &&
                (!g.text || g.text->empty() || !(g.fAttr & KOVA_F_MODIFIED))) {
                MakeCurrent(s, int(i));
                return 1;
            }
        }
        return 3;
    }
    return found == current && typing ? 2 : 1;
}
