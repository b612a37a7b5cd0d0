/*
 * Checks the property table and the lookups over it: which row of propTable a key falls to, what
 * default and type that row gives, and whether the rows obey the rules of their types. A key text
 * is parsed into a cfgKey, cfg_findProperty picks the row, and its distance from propTable is the
 * row number that the cases expect. Those numbers depend on the order of the table, so inserting
 * or moving a row shifts them. The last test needs no cases: it walks the table itself and looks
 * up each row by its own key.
 */
#include "cfg/cfgProperties.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

cfgKey Parse(const char* text) {
    cfgKey key;
    cfg_stringToKey(&key, text);
    return key;
}

int RowOf(const char* text) {
    cfgKey key = Parse(text);
    const cfgProperty* row = cfg_findProperty(&key);
    return row ? int(row - propTable) : -1;
}

std::string RowText(const cfgProperty& row) {
    char text[cfgKEY_TEXT_SIZE];
    return cfg_keyToString(&row.key, text, sizeof text);
}

TEST(PropertyLookup, ExactRowsWinThenFewestWildcardsThenEarlierRows) {
    // A number position is written # and a word position $. app.1.name and app.20.name share row
    // 13, and app.#.name finds it too, while app.guest.name has a word where a number belongs and
    // finds none. path.48 under app.97 has its own row 74; path.49 falls to row 75, the one that
    // path.# finds under app.5.
    struct Case {
        const char* key;
        int row;
    } cases[] = {
        {"serial.1.mode", 141},
        {"serial.2.mode", 142},
        {"app.97.ansi.host.charset.path.48", 74},
        {"app.97.ansi.host.charset.path.49", 75},
        {"serial.3.charset.path.49", 145},
        {"serial.3.charset.path.50", 146},
        {"hidden.security.user.level", 18},
        {"hidden.security.users.level", 24},
        {"hidden.security.guest.level", 24}, // not a key word: cfgID_NULL
        {"hidden.security.5.level", -1},     // a number is no key word
        {"app.1.name", 13},
        {"app.20.name", 13},
        {"app.name", -1},
        {"app.maxnumapps", 12},
        {"terminal.model", 200},
        {"system.sound.wavefile.scanreject", 218},
        {"system.sound.wavefile.lowbattery", -1},
        {"", -1},
        // Wildcards in the key itself.
        {"app.#.name", 13},
        {"hidden.security.$.level", 24},
        {"hidden.$.user.level", 18},
        {"app.5.ansi.host.charset.path.#", 75},
        {"app.guest.name", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowOf(c.key), c.row) << c.key;
}

TEST(PropertyLookup, DefaultsAndTypes) {
    struct Case {
        const char* key;
        uint32_t type;
        // Numbers lie with the low byte first, so 02 00 00 00 is 2, while an address keeps its
        // octets in reading order. Text counts its terminating zero: the 23 characters of the
        // string case make 24. Lengths are spelled out because std::string would otherwise stop at
        // the first zero.
        std::string bytes;
    } cases[] = {
        {"serial.1.mode", cfgTYPE_UINT, std::string("\x02\x00\x00\x00", 4)},
        {"serial.2.mode", cfgTYPE_UINT, std::string(4, '\0')},
        {"app.97.ansi.host.charset.path.48", cfgTYPE_UINT, std::string("\x01\x00\x00\x00", 4)},
        {"app.1.kova.screen.appparameter", cfgTYPE_INT, std::string("\x00\x00\x00\x00", 4)},
        {"app.97.host.port", cfgTYPE_UINT, std::string("\x0f\x27\x00\x00", 4)},
        {"cfgdbtest.1.integerlist", cfgTYPE_VLIST, std::string("\x02\x00\x00\x00", 4)},
        {"cfgdbtest.1.boolean", cfgTYPE_BOOL, std::string("\x01\x00\x00\x00", 4)},
        {"cfgdbtest.1.string", cfgTYPE_ASCIISTRING, std::string("It's in 3 inch lengths.", 24)},
        {"app.97.ansi.xmitmode.devattr", cfgTYPE_ASCIISTRING,
         std::string("\x1b[?62;1;2;6c\0\0\0\0", 16)},
        {"viewmgr.splitscreen.viewids", cfgTYPE_ASCIISTRING, std::string(9, '\0')},
        {"app.3.name", cfgTYPE_ASCIISTRING, std::string(1, '\0')},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string("traffic", 8)},
        {"cfgdbtest.1.binary", cfgTYPE_BINARY, std::string("\x1b\x04", 2)},
        {"cfgdbtest.1.macaddress", cfgTYPE_MAC, std::string("\0\0\0\xa8\0\0", 6)},
        {"cfgdbtest.1.ipaddress", cfgTYPE_IP, std::string("\x0a\x80\x00\x86", 4)},
        {"cfgdbtest.1.unistring", cfgTYPE_UNISTRING, std::string()},
    };
    for (const Case& c : cases) {
        cfgKey key = Parse(c.key);
        const uint8_t* value = nullptr;
        // 99 is neither a type nor a length in the cases, so an output left unwritten shows up,
        // even where the expected length is 0.
        uint32_t length = 99, type = 99;
        ASSERT_EQ(cfg_getDefault(&key, &value, &length, &type), OSL_OK) << c.key;
        EXPECT_EQ(type, c.type) << c.key;
        // Stops here on a mismatch, because the comparison below reads that many bytes from value;
        // an empty default is not read, as it may come without a pointer.
        ASSERT_EQ(length, c.bytes.size()) << c.key;
        if (length) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), c.bytes);
        }
        uint32_t rowType = 0;
        EXPECT_EQ(cfg_getType(&key, &rowType), OSL_OK);
        EXPECT_EQ(rowType, c.type);
        EXPECT_EQ(cfg_checkKey(&key), OSL_OK);
    }
}

TEST(PropertyLookup, KeysWithoutARowReportNotFound) {
    cfgKey key = Parse("app.name");
    LogCapture log;
    uint32_t type = 77;
    EXPECT_EQ(cfg_checkKey(&key), OSL_NOT_FOUND);
    // The outputs are null here, and the log check that follows shows that neither this call nor
    // the one before says anything; cfg_getType alone logs the miss and leaves its output at 77.
    EXPECT_EQ(cfg_getDefault(&key, nullptr, nullptr, nullptr), OSL_NOT_FOUND);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(cfg_getType(&key, &type), OSL_NOT_FOUND);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(log.Text(), "### Failed to find a type for app.name\n");
}

TEST(PropertyLookup, TypeNames) {
    // 5 falls in the gap between 4 and 17, and 23 lies just past the last type.
    struct Case {
        uint32_t type;
        const char* name;
    } cases[] = {{0, "none"},    {1, "bool"},       {2, "int"},          {3, "uint"},
                 {4, "binary"},  {17, "enum"},      {18, "MAC"},         {19, "vlist"},
                 {20, "IP"},     {21, "unistring"}, {22, "asciistring"}, {5, "unknown"},
                 {23, "unknown"}};
    for (const Case& c : cases)
        EXPECT_STREQ(cfg_typeName(c.type), c.name) << c.type;
}

int32_t Signed(const uint8_t* b) {
    // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 would run
    // into the sign bit of an int. ff ff ff ff gives -1.
    return int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
}
uint32_t Unsigned(const uint8_t* b) {
    return uint32_t(Signed(b));
}

// Walks every row: its words are known, it is reached by its own pattern,
// and its default is of its type, within its limits and among its choices.
TEST(PropertyTable, EveryRowIsConsistent) {
    ASSERT_EQ(propTableSize, 219);
    for (int i = 0; i < propTableSize; ++i) {
        const cfgProperty& row = propTable[i];
        const std::string name = std::to_string(i) + " " + RowText(row);
        SCOPED_TRACE(name);

        // Rows are shallower than a key can be, so a key cut at 10 words
        // matches none.
        ASSERT_GE(row.key.depth, 1);
        ASSERT_LT(row.key.depth, cfgMAX_DEPTH);
        EXPECT_EQ(row.key.reserved, 0u);
        for (int w = 0; w < row.key.depth; ++w) {
            uint32_t word = row.key.words[w];
            if (cfg_isKeyWord(word)) {
                EXPECT_NE(cfg_idToWord(word), nullptr) << "word " << w;
            }
        }
        for (int w = row.key.depth; w < cfgMAX_DEPTH; ++w)
            EXPECT_EQ(row.key.words[w], 0u);
        // The row's own pattern, wildcards included, is looked up; a second row with the same
        // pattern would yield the earlier address and fail.
        EXPECT_EQ(cfg_findProperty(&row.key), &row) << "shadowed by an earlier row";
        EXPECT_STRNE(cfg_typeName(row.type), "unknown");
        EXPECT_NE(row.type, cfgTYPE_NONE);

        const uint8_t* value = cfg_defaultBytes(&row);
        const bool choiceType = row.type == cfgTYPE_ENUM || row.type == cfgTYPE_VLIST;
        if (!choiceType) {
            EXPECT_EQ(row.choices, nullptr);
        }
        EXPECT_EQ(row.choices == nullptr, row.choiceCount == 0);
        if (cfg_isNumberType(row.type)) {
            ASSERT_EQ(row.defaultLength, 4u);
        } else {
            EXPECT_EQ(row.defaultData == nullptr, row.defaultLength == 0);
        }

        switch (row.type) {
        case cfgTYPE_BOOL:
            EXPECT_LE(Unsigned(value), 1u);
            EXPECT_EQ(row.minimum, 0u);
            EXPECT_EQ(row.maximum, 1u);
            break;
        case cfgTYPE_INT:
            // The limits are held unsigned and turned back here: a minimum of -5 is held as
            // 4294967291, and compared unsigned it would lie above a default of 10.
            EXPECT_LE(int32_t(row.minimum), Signed(value));
            EXPECT_LE(Signed(value), int32_t(row.maximum));
            break;
        case cfgTYPE_UINT:
            EXPECT_LE(row.minimum, Unsigned(value));
            EXPECT_LE(Unsigned(value), row.maximum);
            break;
        case cfgTYPE_VLIST: {
            bool among = false;
            for (uint32_t c = 0; c < row.choiceCount; ++c) {
                EXPECT_EQ(row.choices[c].length, 4u);
                among = among || row.choices[c].number == Signed(value);
            }
            EXPECT_TRUE(among) << "default is not a choice";
            break;
        }
        case cfgTYPE_ENUM:
        case cfgTYPE_ASCIISTRING: {
            ASSERT_GT(row.defaultLength, 0u);
            const char* text = row.defaultData;
            // Bounded by the length, so a default without a zero gives textLength equal to
            // defaultLength and stops at the next line, before strcmp could run past its end.
            size_t textLength = strnlen(text, row.defaultLength);
            ASSERT_LT(textLength, row.defaultLength) << "no terminating zero";
            // Padding must be zero too: the 16 bytes of app.97.ansi.xmitmode.devattr are 12 of
            // text, so bytes 12 to 15 are checked.
            for (size_t b = textLength; b < row.defaultLength; ++b)
                EXPECT_EQ(text[b], '\0');
            if (row.type == cfgTYPE_ENUM) {
                ASSERT_GT(row.choiceCount, 0u);
                bool among = false;
                for (uint32_t c = 0; c < row.choiceCount; ++c) {
                    // A choice counts its terminating zero, so traffic has length 8.
                    EXPECT_EQ(row.choices[c].length, strlen(row.choices[c].text) + 1);
                    among = among || strcmp(row.choices[c].text, text) == 0;
                }
                EXPECT_TRUE(among) << "default is not a choice";
            }
            break;
        }
        case cfgTYPE_MAC:
            EXPECT_EQ(row.defaultLength, 6u);
            break;
        case cfgTYPE_IP:
            EXPECT_EQ(row.defaultLength, 4u);
            break;
        case cfgTYPE_UNISTRING:
            EXPECT_EQ(row.defaultLength % 2, 0u);
            break;
        case cfgTYPE_BINARY:
            break;
        default:
            ADD_FAILURE() << "type " << row.type;
        }
    }
}

} // namespace
