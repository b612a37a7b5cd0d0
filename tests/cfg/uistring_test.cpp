// Values as text, both ways, for every value type, over a store in memory.
#include "DatabaseFixture.h"

#include "cfg/cfgCommand.h"
#include "cfg/cfgUIString.h"
#include "text/unistring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A 16-bit text from 8-bit text with "\uXXXX" escapes.
struct Wide {
    // The escapes are turned into 16-bit units in a new buffer, which the destructor releases, so
    // s must not be used once its Wide is gone.
    explicit Wide(const char* text) : s(uni_FromEscaped(nullptr, text)) {}
    ~Wide() { buf_Free(s); }
    // Copying is ruled out because two objects holding the same s would both free it.
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    unistring* s;
};

// The length comes from the count and not from a terminator, so a zero unit inside the text would
// still take part in a comparison.
std::u16string Units(const unistring* s) {
    return std::u16string(uni_Units(s), size_t(uni_Count(s)));
}

// The units of a 16-bit text as escaped 8-bit text, for messages.
std::string Shown(const unistring* s) {
    char* text = uni_ToEscapedAscii(nullptr, s, 0);
    std::string out = text ? text : "<none>";
    free(text);
    return out;
}

// Adds text access by key to the database fixture. Get and Put go through the functions under
// test, so one string comparison covers both the value and the status, and a failed read shows up
// as a text such as "<7>" that differs from the expected value.
class UIString : public DatabaseTest {
protected:
    // The value as text, or "<status>" when the read fails.
    std::string Get(const char* key, int radix = 10, int width = 1) {
        unistring* text = nullptr;
        oslStatus st = cfg_getUIString(key, &text, cfgUI_ACCESS_ALL, radix, width);
        if (st) return "<" + std::to_string(st) + ">";
        std::string out = Shown(text);
        buf_Free(text);
        return out;
    }
    // The 16-bit copy of the text lives until the write has returned its status, and is then freed
    // by its destructor.
    oslStatus Put(const char* key, const char* text) {
        Wide value(text);
        return cfg_putUIString(key, value.s, cfgUI_ACCESS_ALL);
    }

    // Holds what was logged since the last Clear. Tests clear it just before the call they check,
    // so that messages from their own preparation don't count.
    LogCapture log;
};

TEST_F(UIString, EveryTypeReadsInItsTextForm) {
    ASSERT_EQ(PutInt("peekpad.lineoffset", -5), OSL_OK);
    // The smallest int has no positive counterpart in 32 bits. Its hexadecimal form must still
    // come out as a sign and a magnitude, "-0x80000000".
    ASSERT_EQ(PutInt("cfgdbtest.1.integer", INT32_MIN), OSL_OK);
    ASSERT_EQ(PutUint("cfgdbtest.1.unsigned", 0), OSL_OK);
    ASSERT_EQ(PutUint("cfgdbtest.2.unsigned", UINT32_MAX), OSL_OK);
    // Width is the least number of digits, counted without sign or prefix: 24 in radix 16 with
    // width 4 gives "0x0018", and -5 in radix 8 with width 3 gives "-", the prefix "0" and "005".
    // Radix and width count for the numeric types; the bool row asks for radix 16 and width 4 and
    // still reads "0".
    struct {
        const char* key;
        int radix, width;
        std::string text;
    } cases[] = {
        {"app.97.ansi.screen.rownum", 10, 1, "24"},     // uint
        {"app.97.ansi.screen.rownum", 16, 4, "0x0018"}, //
        {"app.97.ansi.screen.rownum", 8, 1, "030"},     //
        {"cfgdbtest.1.unsigned", 8, 1, "00"},           // "0", then the digit
        {"cfgdbtest.1.unsigned", 16, 0, "0x0"},         //
        {"cfgdbtest.2.unsigned", 10, 1, "4294967295"},  //
        {"cfgdbtest.2.unsigned", 16, 99,
         "0x" + std::string(24, '0') + "ffffffff"},                    // width cut to 32
        {"peekpad.lineoffset", 10, 1, "-5"},                           // int
        {"peekpad.lineoffset", 16, 2, "-0x05"},                        //
        {"peekpad.lineoffset", 8, 3, "-0005"},                         //
        {"cfgdbtest.1.integer", 16, 1, "-0x80000000"},                 //
        {"cfgdbtest.1.integerlist", 10, 1, "2"},                       // vlist
        {"cfgdbtest.1.integerlist", 16, 2, "0x02"},                    //
        {"cfgdbtest.1.boolean", 10, 1, "1"},                           // bool
        {"viewmgr.increment.use", 16, 4, "0"},                         //
        {"cfgdbtest.1.binary", 10, 1, "1b,04"},                        // binary
        {"cfgdbtest.1.enumerated", 10, 1, "traffic"},                  // enum
        {"cfgdbtest.1.string", 10, 1, "It&#039s in 3 inch lengths."},  // asciistring
        {"app.97.ansi.xmitmode.devattr", 10, 1, "\\u001b[?62;1;2;6c"}, // up to its zero
        {"cfgdbtest.1.macaddress", 10, 1, "00:00:00:a8:00:00"},        // MAC
        {"cfgdbtest.1.ipaddress", 10, 1, "10.128.0.134"},              // IP
        {"app.97.ansi.screen.label.1", 10, 1, ""},                     // unistring
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.key, c.radix, c.width), c.text) << c.key << " radix " << c.radix;
    // Checked once after the whole table, so not one of the successful reads may log a line.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(UIString, ReadErrorsAreReported) {
    // Shared by the failing calls below and never reset, so the check after the loop shows that
    // none of them stored a pointer here.
    unistring* text = nullptr;
    // Each row spoils one thing: the key pointer, the output pointer, the radix, or the key
    // itself. The radix row uses a key that is otherwise good, so its error can't come from the
    // key.
    struct {
        const char* key;
        unistring** out;
        int radix;
        oslStatus status;
        const char* line;
    } cases[] = {
        {nullptr, &text, 10, OSL_BAD_PARAMETER, "### cfg_getUIString: Illegal call\n"},
        {"app.1.name", nullptr, 10, OSL_BAD_PARAMETER, "### cfg_getUIString: Illegal call\n"},
        {"app.1.name", &text, 2, OSL_BAD_PARAMETER, "### cfg_getUIString: Illegal radix 2\n"},
        {"app.name", &text, 10, OSL_NOT_FOUND, "### cfg_getUIString: Bad key \"app.name\".\n"},
        {"hidden.security.5.level", &text, 10, OSL_NOT_FOUND,
         "### cfg_getUIString: Bad key \"hidden.security.5.level\".\n"},
    };
    for (const auto& c : cases) {
        // Without this, lines from earlier rows would pile up and the exact comparison below would
        // fail from the second row on.
        log.Clear();
        EXPECT_EQ(cfg_getUIString(c.key, c.out, cfgUI_ACCESS_ALL, c.radix, 1), c.status);
        EXPECT_EQ(log.Text(), c.line);
    }
    EXPECT_EQ(text, nullptr);

    // A read's own error comes back unchanged.
    store.Seed("cfgdbtest.1.macaddress", "1234567"); // longer than a MAC
    // The text has seven characters where a MAC has six bytes. The helper wraps the status it
    // gets, here 7, in angle brackets.
    EXPECT_EQ(Get("cfgdbtest.1.macaddress"), "<7>");

    // The trace line at level 2.
    cfg_setDebugLevel(2);
    log.Clear();
    Get("app.1.name");
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix. What follows the "$" is left open.
    EXPECT_EQ(log.Text().rfind("::: cfg_getUIString(\"app.1.name\",$", 0), 0u) << log.Text();
}

TEST_F(UIString, EveryTypeIsWrittenFromItsTextForm) {
    // Rows run in order on one store and build on each other: "-010" leaves -8, which the refused
    // "3x" after it must not change. A text that can't be parsed gives OSL_BAD_DATA_TYPE and a log
    // line; one that parses but is not allowed for the key, such as "-30", gives OSL_BAD_DATA and
    // no line. An entity needs three digits, so "&#38" stays as typed and its ampersand reads back
    // encoded, as "&#038#38".
    struct {
        const char* key;
        const char* text;
        oslStatus status;
        const char* readBack; // on success; on failure the value stays as it was
        const char* line;     // the error line, if any
    } cases[] = {
        // int: sign, radix prefixes, surrounding white space, limits.
        {"peekpad.lineoffset", "  -3  ", OSL_OK, "-3", ""},
        {"peekpad.lineoffset", "+0x10", OSL_OK, "16", ""},
        {"peekpad.lineoffset", "-010", OSL_OK, "-8", ""},
        {"peekpad.lineoffset", "3x", OSL_BAD_DATA_TYPE, "", "Can't translate int \"3x\""},
        {"peekpad.lineoffset", "08", OSL_BAD_DATA_TYPE, "", "Can't translate int \"08\""},
        {"peekpad.lineoffset", "", OSL_BAD_DATA_TYPE, "", "Can't translate int \"\""},
        {"peekpad.lineoffset", "-30", OSL_BAD_DATA, "", ""},
        {"cfgdbtest.1.integer", "2147483648", OSL_BAD_DATA_TYPE, "",
         "Can't translate int \"2147483648\""},
        {"cfgdbtest.1.integer", "-2147483648", OSL_OK, "-2147483648", ""},
        // vlist: a number among the choices.
        {"cfgdbtest.1.integerlist", "99", OSL_OK, "99", ""},
        {"cfgdbtest.1.integerlist", "3", OSL_BAD_DATA, "", ""},
        // uint: no sign wraps round to a huge number.
        {"app.1.type", "0x10", OSL_OK, "16", ""},
        {"app.1.type", "4294967295 ", OSL_OK, "4294967295", ""},
        {"app.1.type", "-1", OSL_BAD_DATA_TYPE, "", "Can't translate unsigned \"-1\""},
        {"app.1.type", "4294967296", OSL_BAD_DATA_TYPE, "",
         "Can't translate unsigned \"4294967296\""},
        {"app.1.type", "", OSL_BAD_DATA_TYPE, "", "Can't translate unsigned \"\""},
        // bool: words in any case.
        {"cfgdbtest.1.boolean", "OFF", OSL_OK, "0", ""},
        {"cfgdbtest.1.boolean", "ON", OSL_OK, "1", ""},
        {"cfgdbtest.1.boolean", "0", OSL_OK, "0", ""},
        {"cfgdbtest.1.boolean", "yes", OSL_BAD_DATA_TYPE, "", "Can't translate bool \"yes\""},
        // binary: pairs of either case; the empty text is no bytes.
        {"cfgdbtest.1.binary", "1b,04,FF", OSL_OK, "1b,04,ff", ""},
        {"cfgdbtest.1.binary", "", OSL_OK, "", ""},
        {"cfgdbtest.1.binary", "1B,4", OSL_BAD_DATA_TYPE, "", "Can't translate binary \"1B,4\""},
        // enum: one of the choices, exactly.
        {"cfgdbtest.1.enumerated", "lights", OSL_OK, "lights", ""},
        {"cfgdbtest.1.enumerated", "Traffic", OSL_BAD_DATA, "", ""},
        // asciistring: entities decoded, the rest kept.
        {"app.97.host.addr", "a\"b", OSL_OK, "a&#034b", ""},
        {"app.1.name", "&#060x&#062 & &#38 &#999 &#000", OSL_OK,
         "&#060x&#062 &#038 &#038#38 &#038#999 &#038#000", ""},
        // MAC: one or two hex digits each.
        {"cfgdbtest.1.macaddress", " 0:1a:2B:3c:4d:5e ", OSL_OK, "00:1a:2b:3c:4d:5e", ""},
        {"cfgdbtest.1.macaddress", "00:11:22:33:44", OSL_BAD_DATA_TYPE, "",
         "Can't translate MAC \"00:11:22:33:44\""},
        {"cfgdbtest.1.macaddress", "001:1:2:3:4:5", OSL_BAD_DATA_TYPE, "",
         "Can't translate MAC \"001:1:2:3:4:5\""},
        // IP: four numbers of 0 to 255.
        {"cfgdbtest.1.ipaddress", "192.168.0.1 ", OSL_OK, "192.168.0.1", ""},
        {"cfgdbtest.1.ipaddress", "10.1.2", OSL_BAD_DATA_TYPE, "", "Can't translate IP \"10.1.2\""},
        {"cfgdbtest.1.ipaddress", "10.0.0.256", OSL_BAD_DATA_TYPE, "",
         "Can't translate IP \"10.0.0.256\""},
        {"cfgdbtest.1.ipaddress", "1.2.3.4.5", OSL_BAD_DATA_TYPE, "",
         "Can't translate IP \"1.2.3.4.5\""},
        // unistring: the text itself, escapes shown as the library writes them.
        {"app.97.ansi.screen.label.1", "\\u00e9t\\u00e9 &#060", OSL_OK, "\\u00e9t\\u00e9 &#060",
         ""},
        // A unit the 8-bit form cannot hold reaches the parsers escaped.
        {"peekpad.lineoffset", "\\u0661", OSL_BAD_DATA_TYPE, "", "Can't translate int \"\\u0661\""},
    };
    for (const auto& c : cases) {
        // Read anew for each row, because earlier rows may have changed the same key.
        std::string before = Get(c.key);
        log.Clear();
        EXPECT_EQ(Put(c.key, c.text), c.status) << c.key << " <- " << c.text;
        // Reading back uses radix 10 and width 1, which is why "0x10" is expected as "16".
        EXPECT_EQ(Get(c.key), c.status == OSL_OK ? std::string(c.readBack) : before)
            << c.key << " <- " << c.text;
        std::string line = *c.line ? std::string("### cfg_putUIString: ") + c.line + ".\n" : "";
        // The log is compared after the read back, so that read must be silent too.
        EXPECT_EQ(log.Text(), line) << c.key << " <- " << c.text;
    }
}

TEST_F(UIString, EightBitTextsKeepEveryByteTheyWereRead) {
    // What a read widened comes back byte for byte: the escape character of
    // the device attributes, a Latin-1 letter; a unit above 255 stays in
    // the library's escaped form.
    ASSERT_EQ(Put("app.97.ansi.xmitmode.devattr", "\\u001b[c\\u00e9\\u0101"), OSL_OK);
    // Ascii shows the stored bytes: the letter é is the single byte E9, while the unit 0101 has
    // become the six characters of its escape.
    EXPECT_EQ(Ascii("app.97.ansi.xmitmode.devattr"), "\x1b[c\xe9\\u0101");
    unistring* text = nullptr;
    ASSERT_EQ(cfg_getUIString("app.97.ansi.xmitmode.devattr", &text, 255, 10, 1), OSL_OK);
    // The escape for 0101 comes back as six plain units and is not folded into one again. Writing
    // that same text back must therefore leave the stored bytes as they were.
    EXPECT_EQ(Units(text), u"\x1b[c\xe9\\u0101");
    ASSERT_EQ(cfg_putUIString("app.97.ansi.xmitmode.devattr", text, 255), OSL_OK);
    buf_Free(text);
    EXPECT_EQ(Ascii("app.97.ansi.xmitmode.devattr"), "\x1b[c\xe9\\u0101");
    // A stored text with a terminating zero only.
    ASSERT_EQ(Put("app.97.host.addr", "a\"b"), OSL_OK);
    cfgKey key = Key("app.97.host.addr");
    // Three characters and the zero. The quote reads back as the entity "&#034", so a length of 4
    // also shows that the decoded form is what is stored.
    EXPECT_EQ(cfg_getLength(&key), 4);
}

TEST_F(UIString, WriteErrorsAreReported) {
    // Valid in itself, so the errors below come from the null arguments and the bad key.
    Wide text("1");
    EXPECT_EQ(cfg_putUIString(nullptr, text.s, 255), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_putUIString("app.1.name", nullptr, 255), OSL_BAD_PARAMETER);
    // The log is not cleared between the two calls, so each must have added exactly one line.
    EXPECT_EQ(log.Text(),
              "### cfg_putUIString: Illegal call.\n### cfg_putUIString: Illegal call.\n");
    log.Clear();
    EXPECT_EQ(cfg_putUIString("app.name", text.s, 255), OSL_NOT_FOUND);
    EXPECT_EQ(log.Text(), "### cfg_putUIString: Bad key \"app.name\".\n");
}

TEST_F(UIString, ChoicesAsText) {
    cfgList* list = nullptr;
    ASSERT_EQ(cfg_getUIList("cfgdbtest.1.enumerated", &list, 255, 10, 1), OSL_OK);
    // Stops the test here if the count is wrong, before the items are compared one by one.
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(list->itemType, uint32_t(cfgTYPE_UNISTRING));
    // The index of the stored value among the choices, counted from zero: "traffic" is the third
    // item.
    EXPECT_EQ(list->current, 2);
    std::vector<std::string> texts;
    for (int i = 0; i < list->count; ++i)
        texts.push_back(Shown(list->items[i].uniText));
    EXPECT_EQ(texts, (std::vector<std::string>{"I", "like", "traffic", "lights"}));
    // The list belongs to the caller and must be released before the pointer is reused for the
    // next call.
    cfg_freeList(list);

    // Selects the last choice, so that the current index must move to 3 in the list read next.
    ASSERT_EQ(Put("cfgdbtest.1.integerlist", "100"), OSL_OK);
    ASSERT_EQ(cfg_getUIList("cfgdbtest.1.integerlist", &list, 255, 16, 2), OSL_OK);
    texts.clear();
    for (int i = 0; i < list->count; ++i)
        texts.push_back(Shown(list->items[i].uniText));
    // The choices are 1, 2, 99 and 100; radix and width apply to each item just as in a single
    // read, so 99 becomes "0x63".
    EXPECT_EQ(texts, (std::vector<std::string>{"0x01", "0x02", "0x63", "0x64"}));
    EXPECT_EQ(list->current, 3);
    cfg_freeList(list);

    log.Clear();
    // Drops the pointer to the freed list, so that the final check can show that neither failing
    // call stored anything.
    list = nullptr;
    // This key holds free text and has no choices to list.
    EXPECT_EQ(cfg_getUIList("app.1.name", &list, 255, 10, 1), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(log.Text(), "### cfg_getUIList: Failed to list key \"app.1.name\"\n");
    log.Clear();
    // The enumerated key can be listed, as shown above, so the radix alone is what fails here.
    EXPECT_EQ(cfg_getUIList("cfgdbtest.1.enumerated", &list, 255, 7, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(log.Text(), "### cfg_getUIList: Illegal radix 7\n");
    EXPECT_EQ(list, nullptr);
}

TEST_F(UIString, Ordinal) {
    uint32_t value = 0;
    EXPECT_EQ(cfg_getUIOrdinal("app.97.ansi.screen.rownum", &value, 3), OSL_OK);
    EXPECT_EQ(value, 24u);
    EXPECT_EQ(cfg_getUIOrdinal("app.name", &value, 3), OSL_NOT_FOUND);
    // A key that isn't found is logged as denied access although the status is OSL_NOT_FOUND. As
    // this is the sole line, the successful read before it logged nothing.
    EXPECT_EQ(log.Text(), "### cfg_getUIOrdinal: Access on level 3. to \"app.name\" denied\n");
    EXPECT_EQ(cfg_getUIOrdinal(nullptr, &value, 3), OSL_BAD_PARAMETER);
}

TEST_F(UIString, APageIsWrittenWholeOrNotAtAll) {
    Wide rows("30"), cols("100"), bad("3x"), name("Host");
    // The results start at 99, so finding OSL_OK afterwards proves that the call filled them in.
    cfgUIPageItem good[] = {
        {"app.97.ansi.screen.rownum", rows.s, 99},
        {"app.97.ansi.screen.colnum", cols.s, 99},
    };
    EXPECT_EQ(cfg_putUIPage(2, good, 255), OSL_OK);
    EXPECT_EQ(good[0].result, OSL_OK);
    EXPECT_EQ(good[1].result, OSL_OK);
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 30u);

    // The second write fails: the first key gets its old value back.
    cfgUIPageItem failing[] = {
        {"app.97.name", name.s, 0},
        {"app.97.ansi.screen.rownum", bad.s, 0},
        {"app.97.ansi.screen.colnum", rows.s, 0},
    };
    log.Clear();
    // The call as a whole returns the general OSL_ERROR; the cause is found in the result of the
    // item that failed.
    EXPECT_EQ(cfg_putUIPage(3, failing, 255), OSL_ERROR);
    EXPECT_EQ(failing[0].result, OSL_OK);
    EXPECT_EQ(failing[1].result, OSL_BAD_DATA_TYPE);
    EXPECT_EQ(failing[2].result, OSL_OK);
    // The name was accepted, as its own result says, yet it reads as empty again because the page
    // was undone.
    EXPECT_EQ(Ascii("app.97.name"), "");
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 30u);
    // Still 100 from the good page and not the 30 asked for here, so the item after the failing
    // one has left no trace.
    EXPECT_EQ(Uint("app.97.ansi.screen.colnum"), 100u);
    // A search instead of an exact match, since the log may hold further lines, such as the one
    // from the failed write.
    EXPECT_NE(log.Text().find("### cfg_putUIPage: Submit failed.\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("Rollback failed"), std::string::npos);

    // A key without a row fails the backup: nothing is written.
    cfgUIPageItem unknown[] = {
        {"app.97.name", name.s, 0},
        {"app.name", name.s, 0},
    };
    log.Clear();
    // The first item is valid, but the backup covers all keys before any write, so the unknown
    // second key stops the page while the name is still untouched.
    EXPECT_EQ(cfg_putUIPage(2, unknown, 255), OSL_ERROR);
    EXPECT_EQ(unknown[1].result, OSL_NOT_FOUND);
    EXPECT_EQ(Ascii("app.97.name"), "");
    EXPECT_EQ(log.Text(), "### cfg_putUIPage: failed to backup all parameters.\n");
    // A page without items counts as an error, not as a success with nothing to do.
    EXPECT_EQ(cfg_putUIPage(0, unknown, 255), OSL_ERROR);
}

TEST(Entities, SixCharactersBothWays) {
    // The input holds the six characters that are encoded, and then "}" and "x", which must pass
    // through unchanged. The result is the caller's to free.
    char* encoded = cfg_encodeEntities("\"&'<>{}x");
    ASSERT_NE(encoded, nullptr);
    EXPECT_STREQ(encoded, "&#034&#038&#039&#060&#062&#123}x");
    // Compared before encoded is freed, and the returned pointer is not kept beyond this line.
    EXPECT_STREQ(cfg_decodeEntities(encoded, false), "\"&'<>{}x");
    free(encoded);
    // Exactly three digits are taken, so "&#0656" is "A" followed by "6". Codes 000 and 256 stay
    // as text, as do unfinished and named entities. With printableOnly set, 027 and 255 also stay,
    // while 126 still becomes "~".
    struct {
        const char* text;
        bool printableOnly;
        const char* decoded;
    } cases[] = {
        {"&#065&#06&#0656&", false, "A&#06A6&"}, {"&amp;&#", false, "&amp;&#"},
        {"&#027[2J&#255", false, "\x1b[2J\xff"}, {"&#027[2J&#255&#126", true, "&#027[2J&#255~"},
        {"&#000&#256", false, "&#000&#256"},
    };
    for (const auto& c : cases) {
        // The decoder needs a writable buffer, so each literal is copied first; the copy lives
        // until the comparison is done.
        std::string text = c.text;
        EXPECT_STREQ(cfg_decodeEntities(text.data(), c.printableOnly), c.decoded) << c.text;
    }
}

// The interpreters' failure paths that the real flash store does not have.
TEST_F(UIString, CommandsReportWhatFailed) {
    cfgF_SetStore(nullptr); // no store: nothing can be erased or committed
    // Runs one command line and returns just what it logged.
    auto run = [&](const char* line) {
        log.Clear();
        cfg_Command(line, strlen(line));
        return log.Text();
    };
    EXPECT_EQ(run("erase"), "=== Erasing database...\n--- Erasing cache...\n"
                            "--- Erasing flash...\n### Error erasing flash.\n");
    // Puts a value into the cache, so that the commit below has an element to write and fails on
    // it.
    ASSERT_EQ(PutUint("app.1.type", 3), OSL_OK);
    EXPECT_EQ(run("commitCache"), "=== Committing cache...\n"
                                  "### Error encountered while putting element into flash.\n"
                                  "### Error writing cache.\n");
    // A failed commit must not lose the value: it is still readable from the cache.
    EXPECT_EQ(run("get app.1.type"), ">>> app.1.type = \"3\"\n");
    log.Clear();
    cfgF_Command("b", 1);
    cfgF_Command("c", 1);
    cfgF_Command("ia", 2);
    EXPECT_EQ(log.Text(), "### Flash store not available.\n"
                          "### Flash store not available.\n"
                          "### Flash store not available.\n");
    // The text ends at a zero byte; a null text is an empty argument.
    log.Clear();
    // The length of 15 counts ten letters, the zero and "junk", so the zero lies inside the given
    // range and must end the text by itself.
    cfg_Command("debugLevel\0junk", 15);
    // The length of 4 must be ignored for a null text; the command is then empty and reported as
    // unknown.
    cfg_Command(nullptr, 4);
    EXPECT_EQ(log.Text(), "=== Debug is OFF ( 0 ).\n"
                          "### Unknown command. Type \"cfg help\" for a list of commands.\n");
}

} // namespace
