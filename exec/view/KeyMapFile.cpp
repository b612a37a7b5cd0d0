#include "view/KeyMapFile.h"

#include "lib/util.h"
#include "osl/oslLog.h"
#include "text/unistring.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t MAX_LINE = 126; // characters, besides the line end
constexpr size_t MAX_LABEL = 10; // units

// A 16-bit value may be written signed or unsigned; anything outside that
// would be cut to some other key.
constexpr long MIN_CODE = -32768;
constexpr long MAX_CODE = 0xFFFF;

// Keeps only the lines that can apply, so a long file never costs memory.
class Reader {
public:
    Reader(FILE* f, const char* p, KeyMapSink* s) : file(f), path(p), sink(s) {}
    void Run();

private:
    enum class Line { Text, Empty, TooLong, HasNul, End };
    Line ReadLine();
    void Parse(char* text);
    void ParseRule(char* text);
    void ParseKeyword(char* first, char* second);
    void AddLabel(int value, const char* keyword, const char* word);
    void Skip(const char* why, const char* word);

    FILE* file;
    const char* path;
    KeyMapSink* sink;
    char line[MAX_LINE + 1];
    int number = 0;
    bool seenRule[0x10000] = {};
    bool seenLabel[3] = {};
};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char* SkipSpace(char* p) {
    while (*p && IsSpace(*p))
        ++p;
    return p;
}

// Cuts the word at p off the rest (at its first white space) and returns
// where the next text starts.
char* EndWord(char* p) {
    while (*p && !IsSpace(*p))
        ++p;
    if (*p) *p++ = 0;
    return p;
}

int DigitValue(char c, int base) {
    int d = 99;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// A whole word in the usual integer notation: an optional sign, then 0x and
// hexadecimal digits, a leading 0 and octal digits, or decimal digits. False
// for anything else, trailing characters included, and for values outside
// the 16-bit range.
bool ParseCode(const char* word, uint16_t* code) {
    const char* p = word;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (*p == 0) return false;
    long value = 0;
    for (; *p; ++p) {
        const int d = DigitValue(*p, base);
        if (d < 0) return false;
        value = value * base + d;
        if (value > MAX_CODE + 1) return false; // also keeps the sum small
    }
    if (negative) value = -value;
    if (value < MIN_CODE || value > MAX_CODE) return false;
    *code = static_cast<uint16_t>(value);
    return true;
}

bool StartsLikeNumber(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

void Reader::Run() {
    for (;;) {
        const Line kind = ReadLine();
        if (kind == Line::End) return;
        ++number;
        if (kind == Line::TooLong)
            Skip("longer than 126 characters", nullptr);
        else if (kind == Line::HasNul)
            Skip("holds a NUL byte", nullptr);
        else if (kind == Line::Text)
            Parse(line);
    }
}

// Reads one line; a line end is LF, or CR LF (the CR never counts towards
// the length). Bytes past the limit are read and dropped.
Reader::Line Reader::ReadLine() {
    size_t length = 0;
    bool tooLong = false;
    bool nul = false;
    bool pendingCr = false;
    int c;
    while ((c = getc(file)) != EOF && c != '\n') {
        if (pendingCr) { // a CR inside the line is an ordinary character
            if (length < MAX_LINE)
                line[length++] = '\r';
            else
                tooLong = true;
            pendingCr = false;
        }
        if (c == '\r') {
            pendingCr = true;
            continue;
        }
        if (c == 0) nul = true;
        if (length < MAX_LINE)
            line[length++] = static_cast<char>(c);
        else
            tooLong = true;
    }
    if (c == EOF && length == 0 && !pendingCr && !tooLong && !nul) return Line::End;
    line[length] = 0;
    if (tooLong) return Line::TooLong;
    if (nul) return Line::HasNul;
    return length == 0 ? Line::Empty : Line::Text;
}

void Reader::Parse(char* text) {
    char* p = SkipSpace(text);
    if (StartsLikeNumber(p)) {
        ParseRule(p);
        return;
    }
    char* first = p;
    p = SkipSpace(EndWord(p));
    char* second = p;
    EndWord(p);
    if (*first == 0 || *first == '#') return; // comment or blank
    ParseKeyword(first, second);
}

void Reader::ParseRule(char* text) {
    char* first = text;
    char* p = SkipSpace(EndWord(first));
    char* second = p;
    EndWord(p);
    uint16_t source, replacement;
    if (!ParseCode(first, &source)) return Skip("bad key code", first);
    if (*second == 0) return Skip("a rule needs two key codes", nullptr);
    if (!ParseCode(second, &replacement)) return Skip("bad key code", second);
    if (seenRule[source]) return Skip("second rule for key", first);
    seenRule[source] = true;
    sink->Rule(source, replacement);
}

void Reader::ParseKeyword(char* first, char* second) {
    if (stricmp_ascii(first, "OnIndicator") == 0) {
        AddLabel(KEYMAP_LABEL_ON, "OnIndicator", second);
    } else if (stricmp_ascii(first, "OffIndicator") == 0) {
        AddLabel(KEYMAP_LABEL_OFF, "OffIndicator", second);
    } else if (stricmp_ascii(first, "ToggleOn") == 0) {
        sink->Toggle(true);
    } else if (stricmp_ascii(first, "ToggleOff") == 0) {
        sink->Toggle(false);
    } else {
        Skip("unknown keyword", first);
    }
}

// The label is the word's first 10 characters, an escape counting as the
// one unit it stands for (a surrogate pair is never split).
void Reader::AddLabel(int value, const char* keyword, const char* word) {
    if (*word == 0) return Skip("no label after", keyword);
    if (seenLabel[value]) return Skip("second label for its keyword", word);
    unistring* text = uni_FromEscaped(nullptr, word);
    if (text == nullptr) return Skip("out of memory for the label", word);
    int n = uni_Count(text);
    const char16_t* all = uni_Units(text);
    if (n > int(MAX_LABEL)) {
        n = int(MAX_LABEL);
        if (all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) --n;
    }
    char16_t units[MAX_LABEL + 1];
    bool ok = n > 0;
    for (int i = 0; ok && i < n; ++i) {
        units[i] = all[i];
        ok = units[i] != 0; // the label is kept zero-terminated
    }
    buf_Free(text);
    if (!ok) return Skip("bad label", word);
    units[n] = 0;
    seenLabel[value] = true;
    sink->Label(value, units);
}

// The word as the log shows it: bytes outside 0x20-0x7E as \xNN.
void Printable(const char* word, char* out, size_t size) {
    size_t at = 0;
    for (const char* p = word; *p && at + 5 < size; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c <= 0x7E)
            out[at++] = static_cast<char>(c);
        else
            at += static_cast<size_t>(snprintf(out + at, size - at, "\\x%02X", c));
    }
    out[at] = 0;
}

void Reader::Skip(const char* why, const char* word) {
    if (word) {
        char shown[4 * MAX_LINE + 8];
        Printable(word, shown, sizeof shown);
        osl_Log("V> KeyboardMgr: %s line %d: %s \"%s\", line ignored\n", path, number, why, shown);
    } else {
        osl_Log("V> KeyboardMgr: %s line %d: %s, line ignored\n", path, number, why);
    }
}

} // namespace

bool keymap_Read(const char* path, KeyMapSink* sink) {
    if (path == nullptr || sink == nullptr) return false;
    FILE* file = fopen(path, "r");
    if (file == nullptr) return false;
    Reader* reader = new (std::nothrow) Reader(file, path, sink);
    if (reader) {
        reader->Run();
        delete reader;
    } else {
        osl_Log("V> KeyboardMgr: %s: out of memory, file not read\n", path);
    }
    fclose(file);
    return true;
}
