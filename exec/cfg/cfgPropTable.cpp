// The rows of the properties table, in lookup order. Key patterns are
// written as text and turned into words while compiling; a word that is not
// in the key-word table stops the build.
#include "cfg/cfgKeyWords.h"
#include "cfg/cfgProperties.h"

#include <cstdint>

namespace {

// Resolves one word of a pattern by a linear search of the key-word table. The text is not cut at
// the end of the word but runs on into the rest of the pattern, so length alone tells where the
// word stops. The result is the entry's id with cfgID_KEYWORD merged in, which marks it as a word
// rather than a plain number.
consteval uint32_t KeyWordId(const char* text, int length) {
    for (const cfgKeyWord& entry : cfg_keyWordTable) {
        int i = 0;
        // The word itself holds no zero, so an entry shorter than the word differs from it at the
        // entry's own zero, and the loop stops there without reading past the entry.
        while (i < length && entry.text[i] == text[i])
            ++i;
        // Both ends must coincide. For the word "in", the entry "integer" agrees for two
        // characters but goes on with 't', so it is passed over. A mere prefix test would take
        // whichever of the two stood first in the table.
        if (i == length && entry.text[i] == '\0') return cfgID_KEYWORD | entry.id;
    }
    // A throw cannot be part of a constant expression, so reaching it makes the compiler reject
    // the row that asked; nothing is thrown at run time. "#" and "$" come through here too, as
    // neither is a digit, so they need table entries like any other word.
    throw "key pattern holds a word that is not in the key-word table";
}

// Turns a dotted text into a key, one word per part. "app.#.ansi.serial.1" gives depth 5: four ids
// from the key-word table, then the plain number 1. The same scan handles inner words and the last
// one, because the closing zero ends a word just as a dot does.
consteval cfgKey Pattern(const char* text) {
    // The braces give depth a defined start of 0, which the appending below relies on, and leave
    // no word of the array uninitialised, which a constant row could not hold.
    cfgKey key{};
    const char* word = text;
    // The loop has no condition of its own: the closing zero must still be processed as the end of
    // the last word, and only then does the break below leave.
    for (const char* p = text;; ++p) {
        if (*p != '.' && *p != '\0') continue;
        int length = int(p - word);
        // Catches a leading, trailing or doubled dot. Without this test an empty word would pass
        // as a number, since the digit loop would not run at all, and would be stored as 0.
        if (length == 0) throw "empty word in a key pattern";
        // Tested before the append, so a pattern may fill the key exactly but not overrun it. The
        // longest patterns in the table, such as "app.#.ansi.host.charset.path.48", need seven
        // words.
        if (key.depth == cfgMAX_DEPTH) throw "key pattern deeper than a key";
        // Holds until a character other than a digit turns up. "48" is therefore a number, while
        // "col80", "dot11" and "_7bit" are looked up as key words.
        bool digits = true;
        uint32_t number = 0;
        for (int i = 0; i < length; ++i) {
            digits = digits && word[i] >= '0' && word[i] <= '9';
            // Decimal accumulation: "48" gives 4, then 4 * 10 + 8 = 48. For a word with other
            // characters the sum means nothing; unsigned arithmetic lets it wrap, and it is
            // dropped below.
            number = number * 10 + uint32_t(word[i] - '0');
        }
        // Only the chosen side is evaluated, so a number is never searched for in the key-word
        // table and needs no entry there.
        key.words[key.depth++] = digits ? number : KeyWordId(word, length);
        // Leaves before the word start is moved, which would otherwise point past the closing
        // zero.
        if (*p == '\0') break;
        word = p + 1;
    }
    return key;
}

// Builds a row of any type that is stored as a 32-bit number; Bool, Int, Uint and Vlist all end
// here. Value and limits arrive as bit patterns, and the type code decides later whether the
// limits are read as signed or unsigned.
consteval cfgProperty Number(uint32_t type, const char* key, uint32_t value, uint32_t minimum,
                             uint32_t maximum, const cfgChoice* choices = nullptr,
                             uint32_t choiceCount = 0) {
    // The values follow the field order of cfgProperty, so a change of that struct must be
    // repeated here and in Data. The default is split low byte first, as cfg_readNumber expects:
    // 9999 is 0x270F and becomes 0F 27 00 00. The data pointer stays null because cfg_defaultBytes
    // takes number types from defaultNumber instead.
    return {Pattern(key),
            type,
            4,
            nullptr,
            {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)},
            minimum,
            maximum,
            choices,
            choiceCount};
}

// A bool takes the same four bytes as the other numbers, so a default of 1 is stored as 01 00 00
// 00.
consteval cfgProperty Bool(const char* key, uint32_t value) {
    return Number(cfgTYPE_BOOL, key, value, 0, 1);
}

// Takes signed arguments so that rows can be written with negative limits. The casts keep the
// two's complement pattern: the minimum of -25 for "peekpad.lineoffset" is kept as 0xFFFFFFE7, and
// cfg_valueFault turns it back into -25 before comparing.
consteval cfgProperty Int(const char* key, int32_t value, int32_t minimum, int32_t maximum) {
    return Number(cfgTYPE_INT, key, uint32_t(value), uint32_t(minimum), uint32_t(maximum));
}

// Limits are inclusive at both ends. A row without a real restriction gives 0 and UINT32_MAX,
// which every 32-bit value meets.
consteval cfgProperty Uint(const char* key, uint32_t value, uint32_t minimum, uint32_t maximum) {
    return Number(cfgTYPE_UINT, key, value, minimum, maximum);
}

// The array is taken by reference so that N is deduced from it and the count cannot drift from the
// list. The row keeps only a pointer to the choices, so the array must have static storage, as the
// ones at namespace scope below do.
template <uint32_t N>
consteval cfgProperty Vlist(const char* key, int32_t value, int32_t minimum, int32_t maximum,
                            const cfgChoice (&choices)[N]) {
    // A vlist value is judged by its list, not by these limits: in the "integerlist" row, 99 is
    // accepted although the maximum is 4, and 3 is refused because it is not listed.
    return Number(cfgTYPE_VLIST, key, uint32_t(value), uint32_t(minimum), uint32_t(maximum),
                  choices, N);
}

// Bytes of any other type: `data` and its length, here the whole array.
consteval cfgProperty Data(uint32_t type, const char* key, const char* data, uint32_t length,
                           const cfgChoice* choices = nullptr, uint32_t choiceCount = 0) {
    // A length of 0 forces a null pointer, which keeps the rule stated at defaultData. The bytes
    // are not copied into the row: it points at the literal or array given, which must therefore
    // live as long as the table. The number field and the limits stay zero, as they have no use
    // for these types.
    return {Pattern(key), type, length, length ? data : nullptr, {}, 0, 0, choices, choiceCount};
}

// A text default: the array with its zero, and any zero padding after it.
template <uint32_t N> consteval cfgProperty Text(const char* key, const char (&text)[N]) {
    // N counts the whole array. "/windows/default.wav" has 20 characters and gives a length of 21;
    // devattrDefault has 12 characters, its zero and three bytes of padding and gives 16. Either
    // way the last byte is zero, as cfg_valueFault demands of a text.
    return Data(cfgTYPE_ASCIISTRING, key, text, N);
}

// Deduces two sizes, N for the default text and C for the list of choices. The default is not
// compared with the list here, so whoever adds a row has to pick it from the choices.
template <uint32_t N, uint32_t C>
consteval cfgProperty Enum(const char* key, const char (&text)[N], const cfgChoice (&choices)[C]) {
    // The text's zero is counted here as it is in Choice, so the default "traffic" and its choice
    // both have length 8 and compare equal byte for byte.
    return Data(cfgTYPE_ENUM, key, text, N, choices, C);
}

// Raw bytes written as a literal, without the literal's own zero.
template <uint32_t N>
consteval cfgProperty Bytes(uint32_t type, const char* key, const char (&bytes)[N]) {
    // The length comes from the array and not from a search for a zero, so zero bytes inside the
    // value are kept. The "ipaddress" literal is an array of 5 and gives the 4 bytes that its type
    // requires; the "macaddress" literal is an array of 7 and gives 6.
    return Data(type, key, bytes, N - 1);
}

// Rows of this type have no factory text. Their default is a valid value of length 0, so
// cfg_getDefault still reports success for them, with a null pointer that must not be read.
consteval cfgProperty Unistring(const char* key) {
    return Data(cfgTYPE_UNISTRING, key, nullptr, 0);
}

// The length includes the zero, which makes AmongChoices compare whole texts: "like" has length 5,
// so a value "likes" differs from it at the fifth byte.
template <uint32_t N> consteval cfgChoice Choice(const char (&text)[N]) {
    return {N, text, 0};
}
// Chosen by overload when the argument is a number. The length is that of the stored form, and the
// null text tells the entry apart from an enum choice.
consteval cfgChoice Choice(int32_t number) {
    return {4, nullptr, number};
}

// Rows keep the address of this list, so it has to be defined before the table and outlive every
// lookup. Order does not matter to the check, which accepts the first equal entry.
constexpr cfgChoice integerListChoices[] = {Choice(1), Choice(2), Choice(99), Choice(100)};
// Matching is by exact bytes, so the case of the letters counts: "I" is a choice and "i" is not.
constexpr cfgChoice enumeratedChoices[] = {Choice("I"), Choice("like"), Choice("traffic"),
                                           Choice("lights")};

// ESC [ ? 6 2 ; 1 ; 2 ; 6 c, stored in 16 bytes.
constexpr char devattrDefault[16] = "\x1b[?62;1;2;6c";
// Room for the split screen's view ids.
constexpr char viewidsDefault[9] = "";

} // namespace

// clang-format off
extern const cfgProperty propTable[] = {
    /*   0 */ Int("cfgdbtest.#.integer", 10, INT32_MIN, INT32_MAX),
    /*   1 */ Int("cfgdbtest.#.rangedinteger", 8, 7, 9),
    /*   2 */ Uint("cfgdbtest.#.unsigned", 6, 0, UINT32_MAX),
    /*   3 */ Uint("cfgdbtest.#.rangedunsigned", 7, 6, 8),
    /*   4 */ Vlist("cfgdbtest.#.integerlist", 2, 0, 4, integerListChoices),
    /*   5 */ Bool("cfgdbtest.#.boolean", 1),
    /*   6 */ Bytes(cfgTYPE_BINARY, "cfgdbtest.#.binary", "\x1b\x04"),
    /*   7 */ Text("cfgdbtest.#.string", "It's in 3 inch lengths."),
    /*   8 */ Unistring("cfgdbtest.#.unistring"),
    /*   9 */ Enum("cfgdbtest.#.enumerated", "traffic", enumeratedChoices),
    /*  10 */ Bytes(cfgTYPE_MAC, "cfgdbtest.#.macaddress", "\x00\x00\x00\xa8\x00\x00"),
    /*  11 */ Bytes(cfgTYPE_IP, "cfgdbtest.#.ipaddress", "\x0a\x80\x00\x86"),
    /*  12 */ Uint("app.maxnumapps", 8, 0, 20),
    /*  13 */ Text("app.#.name", ""),
    /*  14 */ Uint("app.#.type", 0, 0, UINT32_MAX),
    /*  15 */ Uint("app.#.pid", 0, 0, UINT32_MAX),
    /*  16 */ Text("app.#.host.addr", ""),
    /*  17 */ Uint("app.#.host.port", 9999, 0, 9999),
    /*  18 */ Uint("hidden.security.user.level", 0, 0, 100),
    /*  19 */ Text("hidden.security.user.password", ""),
    /*  20 */ Uint("hidden.security.supervisor.level", 35, 0, 100),
    /*  21 */ Text("hidden.security.supervisor.password", "480713"),
    /*  22 */ Uint("hidden.security.quillmar.level", 70, 0, 100),
    /*  23 */ Text("hidden.security.quillmar.password", "562804"),
    /*  24 */ Uint("hidden.security.$.level", 0, 0, 100),
    /*  25 */ Text("hidden.security.$.password", ""),
    /*  26 */ Uint("app.#.ansi.termno", 1, 1, 1024),
    /*  27 */ Uint("app.#.ansi.screen.pagenum", 4, 1, 16),
    /*  28 */ Uint("app.#.ansi.screen.rownum", 24, 4, 60),
    /*  29 */ Uint("app.#.ansi.screen.colnum", 80, 20, 132),
    /*  30 */ Uint("app.#.ansi.screen.fontsize.default", 0, 0, UINT32_MAX),
    /*  31 */ Uint("app.#.ansi.screen.fontsize.col80", 0, 0, UINT32_MAX),
    /*  32 */ Uint("app.#.ansi.screen.fontsize.col132", 0, 0, UINT32_MAX),
    /*  33 */ Uint("app.#.ansi.screen.video.bold", 0, 0, UINT32_MAX),
    /*  34 */ Uint("app.#.ansi.screen.video.blink", 64, 0, UINT32_MAX),
    /*  35 */ Uint("app.#.ansi.screen.video.reverse", 32, 0, UINT32_MAX),
    /*  36 */ Uint("app.#.ansi.screen.video.underline", 128, 0, UINT32_MAX),
    /*  37 */ Unistring("app.#.ansi.screen.label.#"),
    /*  38 */ Bool("app.#.ansi.screen.colouroverride", 0),
    /*  39 */ Uint("app.#.ansi.screen.foreground", 0, 0, 7),
    /*  40 */ Uint("app.#.ansi.screen.background", 7, 0, 7),
    /*  41 */ Uint("app.#.ansi.xmitmode.xmitcount", 99, 0, 99),
    /*  42 */ Uint("app.#.ansi.xmitmode.xmitwait", 1, 0, 999),
    /*  43 */ Text("app.#.ansi.xmitmode.devattr", devattrDefault),
    /*  44 */ Unistring("app.#.ansi.xmitmode.autoanswer"),
    /*  45 */ Bool("app.#.ansi.xmitmode._7bit", 1),
    /*  46 */ Bool("app.#.ansi.xmitmode.blockmode.kbdlock", 0),
    /*  47 */ Bool("app.#.ansi.xmitmode.blockmode.xmitkey", 0),
    /*  48 */ Bool("app.#.ansi.xmitmode.blockmode.fetm", 0),
    /*  49 */ Bool("app.#.ansi.xmitmode.blockmode.gatm", 0),
    /*  50 */ Bool("app.#.ansi.xmitmode.blockmode.matm", 0),
    /*  51 */ Bool("app.#.ansi.xmitmode.blockmode.satm", 1),
    /*  52 */ Bool("app.#.ansi.xmitmode.blockmode.ttm", 1),
    /*  53 */ Unistring("app.#.ansi.xmitmode.blockmode.eolchars"),
    /*  54 */ Unistring("app.#.ansi.xmitmode.blockmode.eobchars"),
    /*  55 */ Uint("app.#.ansi.kbdmode.arrowmode", 0, 0, UINT32_MAX),
    /*  56 */ Uint("app.#.ansi.kbdmode.echomode", 2, 0, UINT32_MAX),
    /*  57 */ Uint("app.#.ansi.kbdmode.delkey", 127, 0, UINT32_MAX),
    /*  58 */ Uint("app.#.ansi.kbdmode.prtscrkey", 16, 1, 255),
    /*  59 */ Bool("app.#.ansi.kbdmode.xmitenter", 1),
    /*  60 */ Bool("app.#.ansi.kbdmode.insert", 0),
    /*  61 */ Bool("app.#.ansi.kbdmode.newline", 0),
    /*  62 */ Bool("app.#.ansi.kbdmode.disablekbd", 0),
    /*  63 */ Bool("app.#.ansi.editmode.autowrap", 0),
    /*  64 */ Bool("app.#.ansi.editmode.erasuremode", 0),
    /*  65 */ Bool("app.#.ansi.editmode.tabstopmode", 0),
    /*  66 */ Uint("app.#.ansi.editmode.editextent", 2, 0, UINT32_MAX),
    /*  67 */ Bool("app.#.ansi.editmode.dispcontrols", 0),
    /*  68 */ Uint("app.#.ansi.serial.1", 1, 0, 9),
    /*  69 */ Uint("app.#.ansi.serial.2", 1, 0, 9),
    /*  70 */ Bool("app.#.ansi.serial.asyncin", 0),
    /*  71 */ Uint("app.#.ansi.serial.start", 0, 0, 255),
    /*  72 */ Uint("app.#.ansi.serial.end", 0, 0, 255),
    /*  73 */ Uint("app.#.ansi.host.charset", 97, 0, UINT32_MAX),
    /*  74 */ Uint("app.#.ansi.host.charset.path.48", 1, 0, UINT32_MAX),
    /*  75 */ Uint("app.#.ansi.host.charset.path.#", 0, 0, UINT32_MAX),
    /*  76 */ Bool("app.#.ansi.anchorview.enabled", 0),
    /*  77 */ Uint("app.#.ansi.anchorview.origin.x", 1, 0, 132),
    /*  78 */ Uint("app.#.ansi.anchorview.origin.y", 1, 0, 60),
    /*  79 */ Uint("app.#.kova.termno", 1, 1, 1024),
    /*  80 */ Uint("app.#.kova.screen.colnum", 80, 20, 80),
    /*  81 */ Uint("app.#.kova.screen.rownum", 24, 4, 24),
    /*  82 */ Bool("app.#.kova.screen.scroll.origin", 0),
    /*  83 */ Bool("app.#.kova.screen.scroll.field", 0),
    /*  84 */ Uint("app.#.kova.screen.pagessaved", 16, 2, 16),
    /*  85 */ Uint("app.#.kova.screen.fieldsperpage", 80, 32, 240),
    /*  86 */ Int("app.#.kova.screen.appparameter", 0, -1, 79),
    /*  87 */ Unistring("app.#.kova.screen.label.#"),
    /*  88 */ Bool("app.#.kova.screen.colouroverride", 0),
    /*  89 */ Uint("app.#.kova.screen.foreground", 0, 0, 7),
    /*  90 */ Uint("app.#.kova.screen.background", 7, 0, 7),
    /*  91 */ Uint("app.#.kova.characters.charset", 8, 0, UINT32_MAX),
    /*  92 */ Uint("app.#.kova.characters.charset.path.48", 1, 0, UINT32_MAX),
    /*  93 */ Uint("app.#.kova.characters.charset.path.#", 0, 0, UINT32_MAX),
    /*  94 */ Uint("app.#.kova.characters.vmatchchar", 0, 0, 65535),
    /*  95 */ Uint("app.#.kova.characters.hmatchchar", 0, 0, 65535),
    /*  96 */ Uint("app.#.kova.characters.fillchar", 46, 0, 65535),
    /*  97 */ Bool("app.#.kova.characters.uppercase", 0),
    /*  98 */ Uint("app.#.kova.tests.autorepfn", 0, 0, 63),
    /*  99 */ Uint("app.#.kova.tests.autorepto", 0, 0, 255),
    /* 100 */ Bool("app.#.kova.tests.pagetest", 0),
    /* 101 */ Uint("app.#.kova.features.printer", 1, 0, 5),
    /* 102 */ Bool("app.#.kova.features.binaryprint", 0),
    /* 103 */ Bool("app.#.kova.features.queueing", 1),
    /* 104 */ Bool("app.#.kova.features.lclprocess", 1),
    /* 105 */ Bool("app.#.kova.features.lclprocess.saveonreset", 0),
    /* 106 */ Bool("app.#.kova.features.sendmile", 0),
    /* 107 */ Bool("app.#.kova.features.nextx", 0),
    /* 108 */ Bool("app.#.kova.features.kbdlocked", 0),
    /* 109 */ Uint("app.#.kova.serial.port", 1, 0, 5),
    /* 110 */ Bool("app.#.kova.serial.out", 1),
    /* 111 */ Bool("app.#.kova.serial.in", 0),
    /* 112 */ Uint("app.#.kova.serial.si.mode", 0, 0, UINT32_MAX),
    /* 113 */ Uint("app.#.kova.serial.si.prefix", 10, 0, 255),
    /* 114 */ Uint("app.#.kova.serial.si.suffix", 13, 0, 255),
    /* 115 */ Bool("app.#.kova.serial.si.crc", 0),
    /* 116 */ Uint("app.#.kova.serial.si.fkey", 0, 0, 255),
    /* 117 */ Uint("app.#.kova.serial.so.prefix", 10, 0, 255),
    /* 118 */ Uint("app.#.kova.serial.so.suffix", 13, 0, 255),
    /* 119 */ Bool("app.#.kova.serial.so.crc", 0),
    /* 120 */ Bool("app.#.kova.scanner.contnextfield", 1),
    /* 121 */ Bool("app.#.kova.scanner.appendenter", 1),
    /* 122 */ Bool("app.#.kova.scanner.appendf0", 0),
    /* 123 */ Bool("app.#.kova.scanner.mixedaiag", 0),
    /* 124 */ Bool("app.#.kova.scanner.rejectifalpha", 0),
    /* 125 */ Bool("app.#.kova.fields.fieldorder", 1),
    /* 126 */ Bool("app.#.kova.fields.entertof0", 1),
    /* 127 */ Bool("app.#.kova.fields.enteronarrow", 1),
    /* 128 */ Bool("app.#.kova.fields.video", 1),
    /* 129 */ Uint("app.#.kova.screen.video.blink", 64, 0, UINT32_MAX),
    /* 130 */ Uint("app.#.kova.screen.video.bold", 128, 0, UINT32_MAX),
    /* 131 */ Uint("app.#.kova.screen.video.reverse", 32, 0, UINT32_MAX),
    /* 132 */ Bool("app.#.kova.fields.allfieldvideo", 1),
    /* 133 */ Uint("app.#.kova.fields.fontsize.default", 0, 0, UINT32_MAX),
    /* 134 */ Uint("app.#.kova.fields.entrymode", 0, 0, UINT32_MAX),
    /* 135 */ Bool("app.#.kova.fields.openfkeyonly", 0),
    /* 136 */ Bool("app.#.kova.fields.ignorebarcodefield", 0),
    /* 137 */ Bool("app.#.kova.fields.editmode.enhanced", 0),
    /* 138 */ Bool("app.#.kova.anchorview.enabled", 0),
    /* 139 */ Uint("app.#.kova.anchorview.origin.x", 1, 0, 80),
    /* 140 */ Uint("app.#.kova.anchorview.origin.y", 1, 0, 24),
    /* 141 */ Uint("serial.1.mode", 2, 0, UINT32_MAX),
    /* 142 */ Uint("serial.#.mode", 0, 0, UINT32_MAX),
    /* 143 */ Uint("serial.#.charset", 0, 0, UINT32_MAX),
    /* 144 */ Uint("serial.#.charset.path.48", 2, 0, UINT32_MAX),
    /* 145 */ Uint("serial.#.charset.path.49", 6, 0, UINT32_MAX),
    /* 146 */ Uint("serial.#.charset.path.#", 0, 0, UINT32_MAX),
    /* 147 */ Uint("serial.#.baud", 8, 0, UINT32_MAX),
    /* 148 */ Uint("serial.#.databits", 2, 0, UINT32_MAX),
    /* 149 */ Uint("serial.#.parity", 0, 0, UINT32_MAX),
    /* 150 */ Uint("serial.#.stopbits", 0, 0, UINT32_MAX),
    /* 151 */ Uint("serial.#.flowctrl", 0, 0, UINT32_MAX),
    /* 152 */ Uint("serial.#.buffer", 512, 1, 2048),
    /* 153 */ Uint("serial.#.retries", 3, 1, 100),
    /* 154 */ Uint("serial.#.inputtmo", 2, 1, 100),
    /* 155 */ Uint("serial.#.outputtmo", 5, 1, 100),
    /* 156 */ Bool("serial.#.test", 0),
    /* 157 */ Unistring("scanner.options.in.#"),
    /* 158 */ Unistring("scanner.options.out.#"),
    /* 159 */ Bool("scanner.options.beamlockout", 0),
    /* 160 */ Uint("peekpad.anchorline", 1, 0, 1),
    /* 161 */ Uint("peekpad.anchorcolumn", 19, 0, 19),
    /* 162 */ Bool("peekpad.followcursor", 1),
    /* 163 */ Int("peekpad.lineoffset", 0, -25, 25),
    /* 164 */ Int("peekpad.columnoffset", 0, -80, 80),
    /* 165 */ Bool("peekpad.wraparound", 0),
    /* 166 */ Bool("peekpad.panning", 1),
    /* 167 */ Bool("peekpad.linescrolling", 0),
    /* 168 */ Uint("peekpad.brightness", 3, 0, 5),
    /* 169 */ Uint("peekpad.arrows", 0, 0, 2),
    /* 170 */ Uint("peekpad.version", 2, 0, 2),
    /* 171 */ Bool("viewmgr.display.shift", 1),
    /* 172 */ Bool("viewmgr.display.cursorblock", 1),
    /* 173 */ Bool("viewmgr.increment.use", 0),
    /* 174 */ Uint("viewmgr.increment.x", 5, 1, 40),
    /* 175 */ Uint("viewmgr.increment.y", 5, 1, 12),
    /* 176 */ Uint("viewmgr.splitscreen.type", 7, 0, UINT32_MAX),
    /* 177 */ Text("viewmgr.splitscreen.viewids", viewidsDefault),
    /* 178 */ Uint("viewmgr.customchar.#", 0, 0, 65535),
    /* 179 */ Uint("viewmgr.customchar.fontsize", 1, 0, 255),
    /* 180 */ Bool("viewmgr.fontsize.use", 0),
    /* 181 */ Uint("viewmgr.fontsize.0.in", 0, 0, 255),
    /* 182 */ Uint("viewmgr.fontsize.0.out", 0, 0, 255),
    /* 183 */ Uint("viewmgr.fontsize.1.in", 1, 0, 255),
    /* 184 */ Uint("viewmgr.fontsize.1.out", 1, 0, 255),
    /* 185 */ Uint("viewmgr.fontsize.2.in", 2, 0, 255),
    /* 186 */ Uint("viewmgr.fontsize.2.out", 2, 0, 255),
    /* 187 */ Uint("viewmgr.fontsize.3.in", 3, 0, 255),
    /* 188 */ Uint("viewmgr.fontsize.3.out", 3, 0, 255),
    /* 189 */ Uint("viewmgr.fontsize.4.in", 4, 0, 255),
    /* 190 */ Uint("viewmgr.fontsize.4.out", 4, 0, 255),
    /* 191 */ Uint("viewmgr.fontsize.integer", 5, 5, 5),
    /* 192 */ Unistring("system.keyboard.macros.#"),
    /* 193 */ Bool("system.keyboard.indicators", 1),
    /* 194 */ Bool("system.keyboard.softkeys", 1),
    /* 195 */ Uint("system.security.default", 0, 0, 100),
    /* 196 */ Uint("system.security.current", 0, 0, 100),
    /* 197 */ Bool("system.security.user.screenswitch", 1),
    /* 198 */ Bool("system.security.user.viewmode", 1),
    /* 199 */ Bool("system.security.user.fontchg", 1),
    /* 200 */ Int("terminal.model", 6, INT32_MIN, INT32_MAX),
    /* 201 */ Uint("app.#.host.type", 1, 0, UINT32_MAX),
    /* 202 */ Text("radio.type.company", ""),
    /* 203 */ Text("radio.type.product", ""),
    /* 204 */ Text("radio.type.info.#", ""),
    /* 205 */ Text("radio.type.macaddress", ""),
    /* 206 */ Text("radio.type.domain.#", ""),
    /* 207 */ Bool("radio.dot11.cellular802", 0),
    /* 208 */ Bool("cellular802.autoid", 0),
    /* 209 */ Uint("cellular802.radioaddr", 0, 0, 3840),
    /* 210 */ Uint("cellular802.startrtt", 100, 100, 1000),
    /* 211 */ Uint("cellular802.protocoltype", 2457, 1501, 65535),
    /* 212 */ Uint("viewmgr.foreground", 0, 0, 7),
    /* 213 */ Uint("viewmgr.background", 7, 0, 7),
    /* 214 */ Text("system.sound.wavefile.normal", "/windows/default.wav"),
    /* 215 */ Text("system.sound.wavefile.error", "/windows/default.wav"),
    /* 216 */ Text("system.sound.wavefile.keyclick", "/windows/default.wav"),
    /* 217 */ Text("system.sound.wavefile.scanaccept", "/windows/default.wav"),
    /* 218 */ Text("system.sound.wavefile.scanreject", "/windows/default.wav"),
};
// clang-format on

extern const int propTableSize = sizeof propTable / sizeof propTable[0];
