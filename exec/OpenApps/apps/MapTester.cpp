/*
 * Carries out the text commands of the character-set tester. Command splits the text and chooses
 * an action. Table draws a 16 x 16 grid on the calling task's screen and, unless it shows a
 * Unicode page, converts each byte to UCS-2 and back and prints what it finds. Mixed sets are
 * created, listed and released under an owner taken from the current screen, so these calls belong
 * on the same task.
 */
#include "OpenApps/apps/MapTester.h"

#include "text/mapping.h"
#include "text/uniTable.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// ASCII to EBCDIC as the dd utility converts it (conv=ebcdic).
const uint8_t kAsciiToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x25, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x1c, 0x1d, 0x1e, 0x1f,
    0x40, 0x4f, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0x4a, 0xe0, 0x5a, 0x5f, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x6a, 0xd0, 0xa1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x09, 0x0a, 0x1b,
    0x30, 0x31, 0x1a, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3a, 0x3b, 0x04, 0x14, 0x3e, 0xe1,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x80, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e,
    0x9f, 0xa0, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf, 0xda, 0xdb,
    0xdc, 0xdd, 0xde, 0xdf, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

const char* const kHelp[] = {
    " MapTest",
    "  ?                     -- Show this help screen.",
    "  list                  -- List all valid charset ids.",
    "  ascii id              -- Test the given charset id with ASCII table layout.",
    "  ebcdic id             -- Test the given charset id with EBCDIC table format.",
    "  unicode page_id       -- Test the unicode page_id.",
    "  createmixed low high  -- Create a mixed charset made up of two ids given.",
    "                           Returns the id of the new charset.",
    "  releasemixed id       -- Release a given mixed charset id.",
    "  mixedtest low high    -- Test a mixed charset made up of the two ids given.",
    "                           It is equivalent to: createmixed low high",
    "                                                test id",
    "                                                releasemixed id",
    "",
    " All ids are in hexadecimal.",
    "",
};

constexpr uint16_t kBoxSet = 8; // the screen's 8-bit set for headings

std::string Hex(const char* format, unsigned value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The owner of the calling task's mixed sets: its screen's id.
CsOwner ScreenOwner() {
    // The first character goes into the highest byte: an id of M, a, p, T gives 0x4D617054.
    // CreateMixed, List and ReleaseMixed must all pass the same value, since a mixed set is valid
    // for its owner alone.
    char id[4] = {};
    getscreenid(id);
    return CsOwner(uint8_t(id[0])) << 24 | CsOwner(uint8_t(id[1])) << 16 |
           CsOwner(uint8_t(id[2])) << 8 | CsOwner(uint8_t(id[3]));
}

// Converts bytes of one set into another: a library code, the result in out.
int Convert(uint16_t from, const uint8_t* bytes, size_t n, uint16_t to, std::vector<uint8_t>* out) {
    // The source is a writable copy, as bytes is const. The result has 64 bytes of room, ample for
    // the few bytes converted here, and is cut to the length left in dst; callers look at the
    // returned code before they use it.
    std::vector<uint8_t> source(bytes, bytes + n);
    out->assign(64, 0);
    CsBuffer src{from, uint16_t(source.size()), uint16_t(source.size()), source.data()};
    CsBuffer dst{to, uint16_t(out->size()), 0, out->data()};
    int result = cs_convert(&src, &dst, CS_MODE_KEEP);
    out->resize(dst.length);
    return result;
}

// Joins byte pairs, low byte first: 0x41 0x00 becomes 0x0041. An odd last byte is dropped by the
// division.
std::vector<char16_t> Units(const std::vector<uint8_t>& ucs2) {
    std::vector<char16_t> units(ucs2.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(ucs2[2 * i] | ucs2[2 * i + 1] << 8);
    return units;
}

std::vector<uint8_t> Bytes(char16_t c) {
    std::vector<uint8_t> bytes(2);
    bytes[0] = uint8_t(c);
    bytes[1] = uint8_t(c >> 8);
    return bytes;
}

void DrawUnicode(char16_t c) {
    // A combining mark joins the character before it, so a space gives it a base of its own;
    // otherwise it would land on the neighbouring cell of the table.
    if (uni_CombiningClass(c) != 0) scr_putwch(nullptr, u' ');
    scr_putwch(nullptr, c);
}

} // namespace

uint8_t MapTester::EbcdicOf(uint8_t byte) {
    return kAsciiToEbcdic[byte];
}

bool MapTester::IsWidePage(uint32_t page) {
    return (page >= 0x30 && page <= 0x9F) || (page >= 0xAC && page <= 0xD7) ||
           (page >= 0xF0 && page <= 0xFA) || page >= 0xFE;
}

void MapTester::Command(const std::string& args) {
    std::vector<std::string> words;
    size_t at = 0;
    // Three words at most are taken, so the two numbers below cannot overflow their array. After
    // the last word the position is npos, from which the next search finds nothing and the loop
    // ends.
    while (words.size() < 3) {
        at = args.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        size_t end = args.find_first_of(" \t", at);
        words.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    // Numbers are read while their words begin with a hexadecimal digit.
    uint32_t numbers[2] = {};
    int count = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(words[i][0]))) break;
        // Reading stops at the first character that is no hexadecimal digit, so 12xy counts as
        // 0x12. Where unsigned long has 64 bits, a larger value is held at 0xFFFFFFFF; cutting it
        // to 32 bits could make it pass for a valid id.
        unsigned long value = std::strtoul(words[i].c_str(), nullptr, 16);
        numbers[count++] = value > 0xFFFFFFFFul ? 0xFFFFFFFFu : uint32_t(value);
    }
    // Only the first character counts, so "u 4e" and "unicode 4e" are the same. An action that
    // lacks its numbers breaks out of the switch and ends at Help, as unknown ones do.
    char action = words.empty() ? '?' : words[0][0];
    switch (action) {
    case 'a':
        if (count >= 1) return Table(numbers[0], ASCII);
        break;
    case 'e':
        if (count >= 1) return Table(numbers[0], EBCDIC);
        break;
    case 'u':
        if (count >= 1) return Table(numbers[0], UNICODE_PAGE);
        break;
    case 'l': return List();
    case 'c':
        if (count >= 2) {
            CreateMixed(numbers[0], numbers[1]);
            return;
        }
        break;
    case 'r':
        if (count >= 1) return ReleaseMixed(numbers[0]);
        break;
    case 'm':
        if (count >= 2) {
            uint16_t id = CreateMixed(numbers[0], numbers[1]);
            if (id != 0) {
                Table(id, ASCII);
                ReleaseMixed(id);
            }
            return;
        }
        break;
    default: break;
    }
    Help();
}

void MapTester::Help() {
    for (const char* line : kHelp)
        Print(line);
}

void MapTester::Table(uint32_t id, Layout layout) {
    // Kept before id is replaced by the UCS-2 set, for the range check, the heading and the code
    // points still need the page.
    uint32_t page = id;
    if (layout == UNICODE_PAGE) id = CS_ID_UCS2;
    // An id beyond 16 bits must not select the set it would alias.
    bool outside = layout == UNICODE_PAGE ? page > 0xFF : id > 0xFFFF;
    if (outside || selectcharset(uint16_t(id)) != 0) {
        Print(Hex("Map number 0x%04x is invalid.", layout == UNICODE_PAGE ? page : id));
        Print("");
        return;
    }
    if (id == CS_ID_UCS2 && layout != UNICODE_PAGE) return UnicodeTest();

    CharsetEntry* entry = getcharset();
    // The id of the set now in force is noted, because the headings need kBoxSet and the test must
    // then return to it.
    uint16_t tested = entry != nullptr ? entry->charset : uint16_t(id);
    selectcharset(kBoxSet);
    clearwin();
    movecursor(1, 1);
    bool wide = layout == UNICODE_PAGE && IsWidePage(page);
    if (layout == UNICODE_PAGE) {
        char text[40];
        std::snprintf(text, sizeof text, "Range 0x%02x00-0x%02xff:", unsigned(page), unsigned(page));
        putstr(text);
    } else {
        putstr(Hex("Map number 0x%04x:", tested).c_str());
        Print("");
        Print(Hex("Map number 0x%04x to Unicode:", tested));
        Print("");
    }
    // The grid starts at column 4, row 5, with the high digit running across and the low digit
    // down. On a wide page a space follows each digit but the last, so that the digits stand above
    // characters of two cells.
    movecursor(4, 3);
    for (int c = 0; c < 16; ++c) {
        putstr(Hex("%x", unsigned(c)).c_str());
        if (wide && c < 15) putstr(" ");
    }
    for (int r = 0; r < 16; ++r)
        putxystr(2, 5 + r, Hex("%x", unsigned(r)).c_str());

    selectcharset(tested);
    for (unsigned v = 0; v < 256; ++v) {
        if (layout == UNICODE_PAGE) {
            // A Unicode page is drawn a row at a time, so just the sixteen values of v that start
            // a row are used. Page 0x4E with v 0x30 gives row 3, whose column 2 is 0x4E23.
            if (v % 16 != 0) continue;
            movecursor(4, 5 + int(v / 16));
            for (unsigned c = 0; c < 16; ++c)
                DrawUnicode(char16_t(page * 256 + v / 16 + 16 * c));
            continue;
        }
        uint8_t byte = uint8_t(v);
        std::vector<uint8_t> ucs2;
        std::string line = Hex("  Character 0x%02x converts to Unicode ", v);
        // A byte without a conversion gets an error line and leaves its cell empty.
        if (Convert(tested, &byte, 1, CS_ID_UCS2, &ucs2) != CS_OK || ucs2.empty()) {
            Print(line + "** Error **");
            continue;
        }
        for (char16_t u : Units(ucs2))
            line += Hex("\\u%04x", u);
        Print(line);

        // The layout moves the cell, not the byte drawn: in ASCII layout 0x41 goes to column 8,
        // row 6, while in EBCDIC layout the position comes from the translated code. putch still
        // gets the byte itself, in the tested set.
        uint8_t cell = layout == EBCDIC ? EbcdicOf(byte) : byte;
        movecursor(4 + cell / 16, 5 + cell % 16);
        putch(int(v));

        std::vector<uint8_t> back;
        // The way back must give exactly the one byte that was sent; a different byte, several or
        // none are reported.
        if (Convert(CS_ID_UCS2, ucs2.data(), ucs2.size(), tested, &back) != CS_OK) {
            Print("*** Reverse conversion returns an error ***");
        } else if (back.size() != 1 || back[0] != byte) {
            std::string text = "*** Reverse conversion results in 0x";
            for (uint8_t b : back)
                text += Hex("%02x", b);
            Print(text + " ***");
        }
    }
    Print("");
    Print("");
}

void MapTester::UnicodeTest() {
    Print("Testing Unicode conversions.");
    Print("");
    // The counter is wider than 16 bits, as a char16_t would wrap at 0xFFFF and never end the
    // loop. Only codes that fail or come back changed get a line.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        std::vector<uint8_t> there, back;
        std::vector<uint8_t> bytes = Bytes(char16_t(u));
        int result = Convert(CS_ID_UCS2, bytes.data(), bytes.size(), CS_ID_UCS2, &there);
        if (result == CS_OK)
            result = Convert(CS_ID_UCS2, there.data(), there.size(), CS_ID_UCS2, &back);
        if (result == CS_OK && back == bytes) continue;
        std::string line = Hex("Unicode \\u%04x converts to ", u);
        if (result != CS_OK) {
            line += "** Error **";
        } else {
            line += "0x";
            for (uint8_t b : back)
                line += Hex("%02x", b);
        }
        Print(line);
    }
    Print("All done!");
    Print("");
}

void MapTester::List() {
    Print("Valid character set ids are:");
    CsOwner owner = ScreenOwner();
    std::string line;
    int onLine = 0;
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        // Loaded sets keep their slot for the whole run, so selecting every
        // id would use up the slots of all screens: registered sets are
        // asked for their class, and only mixed sets (loaded already) are
        // selected, since they are valid for their owner alone.
        bool mixed = id >= CS_ID_MIXED && id < CS_ID_MIXED + CS_MIXED_COUNT;
        CharsetEntry probe;
        bool valid = id == CS_ID_UCS2 ||
                     (mixed ? cs_select(uint16_t(id), owner, &probe) == CS_OK
                            : cs_class(uint16_t(id)) != CS_CLASS_NONE);
        if (!valid) continue;
        // A full line is printed only when another id follows, so the last line keeps at least one
        // id for the closing full stop.
        if (onLine == 8) {
            Print(line);
            line.clear();
            onLine = 0;
        }
        line += Hex("  0x%04x", id);
        ++onLine;
    }
    Print(line + ".");
    Print("");
}

uint16_t MapTester::CreateMixed(uint32_t low, uint32_t high) {
    uint16_t id = 0;
    // The range is tested before the casts, which would otherwise turn 0x10008 into 0x0008.
    if (low > 0xFFFF || high > 0xFFFF ||
        cs_createmixed(uint16_t(low), uint16_t(high), &id, ScreenOwner()) != CS_OK) {
        Print(" Failed to create mixed charset!");
        Print("");
        return 0;
    }
    Print(Hex(" New mixed charset = 0x%04x", id));
    Print("");
    return id;
}

void MapTester::ReleaseMixed(uint32_t id) {
    // Table leaves the tested set selected, so the screen is moved to the box set before a set it
    // may be using is released.
    selectcharset(kBoxSet);
    if (id <= 0xFFFF && cs_releasemixed(uint16_t(id), ScreenOwner()) == CS_OK) {
        Print(" Released mixed charset.");
    } else {
        Print(" Failed to release mixed charset!");
    }
    Print("");
}
