/*
 * Checks how a configuration key travels between dotted text and a record of 32-bit words, and how
 * such records are ordered, matched as prefixes, built and copied. A word with its top bit set is
 * a key word from a table, while one without it is a plain number. Parse and Text carry keys
 * through the two conversions, so the tests can compare strings, and Words exposes the used part
 * of a record where the exact values matter. The later tests check the table itself and the
 * records that the library allocates.
 */
#include "cfg/cfgKey.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t APP = 0x80000064, NAME = 0x8000001F, ERROR_WORD = 0x80000265;

// Copies only the first depth words, so whatever the record holds behind them does not affect a
// comparison.
std::vector<uint32_t> Words(const cfgKey& key) {
    return std::vector<uint32_t>(key.words, key.words + key.depth);
}

cfgKey Parse(const char* text) {
    cfgKey key;
    cfg_stringToKey(&key, text);
    return key;
}

// The buffer is one byte larger than the size passed on, and that last 'X' must survive the call.
// The size must be at least 1: with 0 nothing is written, and the returned string would be read
// from unterminated memory.
std::string Text(const cfgKey& key, size_t size = cfgKEY_TEXT_SIZE) {
    std::vector<char> buffer(size + 1, 'X');
    cfg_keyToString(&key, buffer.data(), size);
    EXPECT_EQ(buffer[size], 'X') << "wrote past the buffer";
    return buffer.data();
}

struct ParseCase {
    const char* text;
    std::vector<uint32_t> words;
};

TEST(KeyText, ParsesWordsNumbersAndSeparators) {
    // These strings must outlive the table below, which keeps only their c_str() pointers. They
    // probe the length limit of one word: 31 characters still parse, 32 do not, and an overlong
    // word becomes cfgID_NULL without disturbing the word after it.
    const std::string longWord(40, 'a');
    const std::string digits31 = std::string(30, '0') + "1";
    const std::string digits32 = std::string(31, '0') + "1";
    const std::string longThenApp = longWord + ".app";
    const ParseCase cases[] = {
        {"app.1.name", {APP, 1, NAME}},
        {"app/1/name", {APP, 1, NAME}},
        {"App.1.NAME", {APP, 1, NAME}},
        {"app.1.", {APP, 1}},
        {"", {}},
        {"app..name", {APP, 0, NAME}},
        {".app", {0, APP}},
        {"007", {7}},
        {"12a", {cfgID_NULL}},
        {"-5", {cfgID_NULL}},
        {"guest", {cfgID_NULL}},
        {"error.ERROR.ErRoR", {ERROR_WORD, ERROR_WORD, ERROR_WORD}},
        {"#.$", {cfgID_ANY_NUMBER, cfgID_ANY_WORD}},
        {"_7bit._readonly", {0x80000000 + 321, 0x80000000 + 38}},
        {"2147483647", {0x7FFFFFFF}},
        // Digits that would set the key-word bit are no number ("app" + 2^31).
        {"2147483748", {cfgID_NULL}},
        {"2147483648.99999999999999999999", {cfgID_NULL, cfgID_NULL}},
        {"0.1.2.3.4.5.6.7.8.9.10.11", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"...........................", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {longWord.c_str(), {cfgID_NULL}},
        {longThenApp.c_str(), {cfgID_NULL, APP}},
        {digits31.c_str(), {1}},
        {digits32.c_str(), {cfgID_NULL}},
    };
    for (const ParseCase& c : cases) {
        cfgKey key;
        // Fills the record with junk, so the checks pass only if the parser itself sets the depth,
        // the reserved field and, for empty text, the first word.
        memset(&key, 0x5A, sizeof key);
        ASSERT_EQ(cfg_stringToKey(&key, c.text), &key);
        EXPECT_EQ(Words(key), c.words) << '"' << c.text << '"';
        EXPECT_EQ(key.reserved, 0u);
        if (key.depth == 0) {
            EXPECT_EQ(key.words[0], cfgID_NULL);
        }
    }
}

TEST(KeyText, PrintsWholeWordsThatFitTheBuffer) {
    // A word is printed whole or not at all, and the terminator counts. "app.1.name" has 10
    // characters and needs 11 bytes; with 10 the last word and its dot are dropped, leaving
    // "app.1", and with 3 not even "app" fits. A word without a text prints as its number without
    // the top bit, between question marks.
    struct Case {
        const char* text;
        size_t size;
        const char* expected;
    } cases[] = {
        {"app.1.name", 6, "app.1"},
        {"app.1.name", 11, "app.1.name"},
        {"app.1.name", 10, "app.1"},
        {"app.1.name", 3, ""},
        {"", 50, ""},
        {"error.ERROR", 50, "error.error"},
        {"#.$.7", 50, "#.$.7"},
        {"app.guest", 50, "app.?0?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Parse(c.text), c.size), c.expected) << c.text << " in " << c.size;

    cfgKey key = Parse("app.1");
    key.words[1] = 0x80000030; // 48 is not a key-word id
    EXPECT_EQ(Text(key), "app.?48?");

    char untouched[4] = "abc";
    EXPECT_EQ(cfg_keyToString(&key, untouched, 0), nullptr);
    EXPECT_EQ(cfg_keyToString(&key, nullptr, 10), nullptr);
    EXPECT_STREQ(untouched, "abc");
}

TEST(KeyText, ParsedTextPrintsBackTheSame) {
    // Holds for lower-case words, dots and numbers without leading zeros; "007", for instance,
    // would come back as "7". The last text uses all ten words a key can hold.
    for (const char* text :
         {"app.97.ansi.screen.rownum", "hidden.security.$.level", "serial.1.mode",
          "app.#.ansi.host.charset.path.48", "0.1.2.3.4.5.6.7.8.9"})
        EXPECT_EQ(Text(Parse(text)), text);
}

TEST(KeyOrder, ComparesWordsAsSignedThenShorterFirst) {
    // Read as signed, "app" (0x80000064) is -2147483548 and so sorts before 1. The result is
    // exactly -1, 0 or 1, which lets the loop check the swapped call by negating it.
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"app.maxnumapps", "app.1", -1}, // key words before numbers
        {"app", "app.1", -1},
        {"app.1", "app.1", 0},
        {"app.2", "app.1", 1},
        {"app.10", "app.9", 1},
        {"", "app", -1},
        {"", "", 0},
        {"serial.1.mode", "app.1.mode", 1}, // "serial" 400 after "app" 100
    };
    for (const Case& c : cases) {
        cfgKey a = Parse(c.a), b = Parse(c.b);
        EXPECT_EQ(cfg_compareKeys(&a, &b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(cfg_compareKeys(&b, &a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(KeyOrder, PrefixIsZeroForLeadingWords) {
    // Zero means yes here, as in a comparison. The empty key is a prefix of every key, and a key
    // is a prefix of itself.
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"", "app.1", 0},    {"app", "app.1", 0},        {"app.1", "app.1", 0},
        {"app.1", "app", 1}, {"app.2", "app.1.name", 1}, {"serial", "app.1", 1},
    };
    for (const Case& c : cases) {
        cfgKey a = Parse(c.a), b = Parse(c.b);
        EXPECT_EQ(cfg_isPrefix(&a, &b), c.result) << c.a << " prefix of " << c.b;
    }
}

TEST(KeyWords, EveryEntryHasAUniqueIdAndFindsItsText) {
    // Every id of the vocabulary and its text, by walking all ids in use.
    int found = 0;
    for (uint32_t id = 0; id < 1000; ++id) {
        const char* text = cfg_idToWord(cfgID_KEYWORD | id);
        if (!text) continue;
        ++found;
        uint32_t back = cfg_wordToId(text);
        // Lookup ignores case, so the entries "error" and "ERROR" both lead to the id of the
        // first. The case-sensitive strcmp singles out the second, whose own id can't come back.
        if (strcmp(text, "ERROR") == 0)
            EXPECT_EQ(back, ERROR_WORD) << "\"error\" comes first in the table";
        else
            EXPECT_EQ(back, cfgID_KEYWORD | id) << text;
    }
    EXPECT_EQ(found, 281);
    EXPECT_EQ(cfg_idToWord(cfgID_NULL), nullptr);
    EXPECT_EQ(cfg_idToWord(5), nullptr);
    EXPECT_EQ(cfg_idToWord(0x80000030), nullptr);
    EXPECT_STREQ(cfg_idToWord(0x80000000 + 538), "options");
    EXPECT_EQ(cfg_wordToId("nosuchword"), cfgID_NULL);
    EXPECT_EQ(cfg_wordToId(""), cfgID_NULL);
    EXPECT_EQ(cfg_wordToId(nullptr), cfgID_NULL);
}

TEST(KeyRecords, NewCopyAndBuild) {
    cfgKey* key = cfg_newKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->depth, 0);
    EXPECT_EQ(key->words[0], cfgID_NULL);
    EXPECT_EQ(key->reserved, 0u);

    ASSERT_EQ(cfg_buildKey(key, APP, 97u, NAME, cfgID_NULL), key);
    EXPECT_EQ(Words(*key), (std::vector<uint32_t>{APP, 97, NAME}));
    cfgKey* copy = cfg_copyKey(key);
    ASSERT_NE(copy, nullptr);
    // Compares the whole record, including the words behind the depth.
    EXPECT_EQ(memcmp(copy, key, sizeof *key), 0);
    cfg_freeKey(copy);

    // Zero is an ordinary word, so only cfgID_NULL ends the arguments. Ten words fill the key; the
    // eleventh below makes the call fail and leaves the key empty, but still owned by the caller.
    ASSERT_NE(cfg_buildKey(key, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, cfgID_NULL), nullptr);
    EXPECT_EQ(key->depth, 10);

    LogCapture log;
    EXPECT_EQ(cfg_buildKey(key, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, cfgID_NULL), nullptr);
    EXPECT_EQ(key->depth, 0);
    EXPECT_EQ(log.Text(), "cfg_buildKey: Maximum tree depth reached, did you forget cfgID_NULL?\n");
    cfg_freeKey(key);
}

} // namespace
