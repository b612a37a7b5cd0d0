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

// Keeps only the lines that can apply, so a long file never costs memory.
class Reader {
public:
    Reader(FILE* f, const char* p, KeyMapSink* s) : file(f), path(p), sink(s) {}
    void Run();

private:
    enum class Line { Text, Empty, TooLong, End };
    Line ReadLine();
    void Parse(char* text);
    bool ParseRule(const char* text);
    void ParseKeyword(char* first, char* second);
    void AddLabel(int value, const char* keyword, const char* word);
    void Skip(const char* why, const char* word);
    void Note(const char* what, const char* word);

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

// One integer in the usual notation at p: an optional sign, then 0x and
// hexadecimal digits, a leading 0 and octal digits, or decimal digits; it
// ends at the first character that is not a digit of its base. The value
// is cut to 16 bits (*cut tells whether that lost anything beyond a
// 16-bit sign). Returns where the number ends, or none when p holds none.
const char* ReadCode(const char* p, uint16_t* code, bool* cut) {
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (DigitValue(*p, base) < 0) return nullptr;
    uint32_t low = 0;   // the value modulo 2^16
    uint32_t exact = 0; // the value, held at 0x10000 once beyond it
    for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
        low = (low * uint32_t(base) + uint32_t(d)) & 0xFFFF;
        exact = exact > 0xFFFF ? exact : exact * uint32_t(base) + uint32_t(d);
    }
    *code = uint16_t(negative ? (0x10000 - low) & 0xFFFF : low);
    *cut = exact > (negative ? 0x8000u : 0xFFFFu);
    return p;
}

bool StartsLikeNumber(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

// The first n characters of text, for a log line.
struct Piece {
    Piece(const char* text, size_t n) {
        n = n < MAX_LINE ? n : MAX_LINE;
        memcpy(chars, text, n);
        chars[n] = 0;
    }
    char chars[MAX_LINE + 1];
};

void Reader::Run() {
    for (;;) {
        ++number;
        const Line kind = ReadLine();
        if (kind == Line::End) return;
        if (kind == Line::TooLong)
            Skip("longer than 126 characters", nullptr);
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
    // The text of a line ends at a NUL; a line that starts with one is an
    // empty read.
    if (nul && line[0] == 0) {
        Skip("starts with a NUL byte", nullptr);
        return Line::Empty;
    }
    if (nul) Note("text after a NUL byte ignored", line);
    return length == 0 ? Line::Empty : Line::Text;
}

void Reader::Parse(char* text) {
    char* p = SkipSpace(text);
    if (ParseRule(p)) return;
    char* first = p;
    p = SkipSpace(EndWord(p));
    char* second = p;
    EndWord(p);
    if (*first == 0 || *first == '#') return; // comment or blank
    if (StartsLikeNumber(first)) return Skip("a rule needs two key codes", first);
    ParseKeyword(first, second);
}

// A line that starts with two integers is a rule; whatever follows them is
// a comment.
bool Reader::ParseRule(const char* text) {
    uint16_t source, replacement;
    bool cutSource, cutReplacement;
    const char* sourceEnd = ReadCode(text, &source, &cutSource);
    if (!sourceEnd) return false;
    const char* second = sourceEnd;
    while (*second && IsSpace(*second))
        ++second;
    const char* end = ReadCode(second, &replacement, &cutReplacement);
    if (!end) return false;
    if (cutSource || cutReplacement)
        Note("key code cut to 16 bits in", Piece(text, size_t(end - text)).chars);
    if (seenRule[source]) {
        Skip("second rule for key", Piece(text, size_t(sourceEnd - text)).chars);
        return true;
    }
    seenRule[source] = true;
    sink->Rule(source, replacement);
    return true;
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

// The label is the word's first 10 characters, in which \uXXXX then stands
// for one unit.
void Reader::AddLabel(int value, const char* keyword, const char* word) {
    if (*word == 0) return Skip("no label after", keyword);
    if (seenLabel[value]) return Skip("second label for its keyword", word);
    char cut[MAX_LABEL + 1];
    const size_t length = strnlen(word, MAX_LABEL);
    memcpy(cut, word, length);
    cut[length] = 0;
    if (word[length]) Note("label cut to 10 characters:", cut);
    unistring* text = uni_FromEscaped(nullptr, cut);
    if (text == nullptr) return Skip("out of memory for the label", word);
    const int n = uni_Count(text);
    const char16_t* all = uni_Units(text);
    char16_t units[MAX_LABEL + 1];
    bool ok = n > 0 && n <= int(MAX_LABEL);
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

void Reader::Note(const char* what, const char* word) {
    char shown[4 * MAX_LINE + 8];
    Printable(word, shown, sizeof shown);
    osl_Log("V> KeyboardMgr: %s line %d: %s \"%s\"\n", path, number, what, shown);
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
