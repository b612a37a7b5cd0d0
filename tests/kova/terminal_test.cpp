// The screen side of a KOVA session without its threads: host commands
// run through the interpreter, keys go straight to the terminal, drawing
// lands on a real screen of the window library, and packets are what the
// side was asked to transmit.
#include "host_harness.h"

#include "LogCapture.h"

#include "OpenApps/kova/KovaTerminal.h"
#include "scanner/Scanner.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "view/StatusRegion.h"
#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using kovatest::Harness;

namespace {

constexpr int CR = 0x0D, DEL = 0x7F;
constexpr int LEFT = 0xE073, RIGHT = 0xE074, UP = 0xE075, DOWN = 0xE076, CLEAR = 0xE07B;
constexpr int F0 = 0xE000;

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        h.s->params.termNo = 1;
        ASSERT_TRUE(kova_CheckParams(h.s->params, &h.s->geometry));
        h.s->params.platformDigit = '6';
        h.s->features = uint16_t(h.s->params.runFlags | KOVA_RUN_STARTED);
        h.s->screen = &term;
        ASSERT_EQ(makescreen(80, 25, "ktst", ""), 0);
        screen = getscreen();
        term.ResetPages(*h.s);
    }
    void TearDown() override {
        term.Release(*h.s);
        kova_FreeHost(*h.s);
        EXPECT_EQ(h.s->bytesHeld, 0u); // acknowledged packets are given back too
        if (screen) {
            scr_Destroy();
            setscreen(nullptr);
        }
    }
    // Runs host commands in order; the fatal text or "".
    std::string Host(const std::string& bytes) { return h.Run({{'H', bytes}}); }
    void Keys(const std::vector<int>& keys) {
        for (int k : keys)
            term.Key(*h.s, k);
    }
    void Type(const std::string& text) {
        for (char c : text)
            term.Key(*h.s, uint8_t(c));
    }
    // Scanned data as the keyboard takes it: a data event on the screen in
    // front (this test's), in UCS-2 as the presentation manager posts a
    // scan, or in the port's set as the display accessory posts its data.
    void Scan(const std::string& bytes, uint16_t charset) {
        ASSERT_EQ(setforeground("ktst"), OSL_OK);
        ASSERT_EQ(postdata(charset | uint32_t(bytes.size()) << 16, uint32_t(bytes.size()),
                           reinterpret_cast<const uint8_t*>(bytes.data())),
                  0);
        const int key = getinput();
        ASSERT_EQ(key, 0xE083);
        term.Key(*h.s, key);
    }
    void Scan(const std::u16string& text) {
        Scan(std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()), CS_ID_UCS2);
    }
    // One screen row (1-based), its cells as text.
    std::string Row(int row) { return kovatest::ScreenRow(row); }
    std::string Sent() {
        std::string all;
        for (auto& p : h.side.sent)
            all += p + "|";
        h.side.sent.clear();
        return all;
    }
    const KovaField& Fld(int i) { return term.Shown()->fields[size_t(i)]; }
    std::string Text(int i) {
        const KovaField& f = Fld(i);
        return f.text ? std::string(f.text->begin(), f.text->end()) : "<none>";
    }

    Harness h;
    KovaTerminal term;
    ScreenRecord* screen = nullptr;
};

// Definitions and attribute changes as the screen shows them.
TEST_F(Terminal, FieldsAreDrawnAsDefined) {
    struct Case {
        std::string commands;
        int row;
        std::string shown;
    } cases[] = {
        {"f0555HELLO", 6, "     HELLO"},
        // a display field is cut at the last column
        {std::string("f05") + char(0x30 + 79) + "5ABCDE", 6, std::string(79, ' ') + "A"},
        // an entry field without text shows the fill character
        {"i022304", 3, "  ...."},
        // right-justified: the free cells come first
        {"i022C04u02AB", 3, "    AB"},
        {"i022C04", 3, "  ...."},
        // a password shows one '*' per character
        {"i022;04u03XYZ", 3, "  ***"},
        // hidden by '+': blanked
        {"i022304u02AB+032", 3, ""},
        // 'e' undefines and blanks
        {"f0555HELLOe0", 6, ""},
        // 'E' clears the whole page
        {"f0555HELLOf1333BYEE", 4, ""},
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        EXPECT_EQ(Host(c.commands), "") << c.commands;
        EXPECT_EQ(Row(c.row), c.shown) << c.commands;
    }
    EXPECT_EQ(Fld(0).eAttr, 0); // after 'E' nothing is defined
}

TEST_F(Terminal, FieldCommandFaults) {
    struct Case {
        std::string commands;
        const char* fatal;
    } cases[] = {
        {"f0I51X", "xy#"}, // row 25 lies below the page and the message line
        {std::string("i05530") + char(0x30 + 96), "size 96"}, // wider than the screen
        {"u01X", "nofind 0"},                                 // text for an undefined field
        {"s@", "page 16"},
        {"S02AB", "ERROR: Softkey label number out of range (1-30).\n"},
        {"SO2AB", "ERROR: Softkey label number out of range (1-30).\n"},
        {"i055304@1", "move_curs 1"}, // cursor onto an undefined field
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        EXPECT_EQ(Host(c.commands), c.fatal) << c.commands;
        kova_FreeHost(*h.s);
        kova_InitHost(*h.s);
    }
}

// '+' and 'b' keep the bits the host cannot set, and draw only what shows.
TEST_F(Terminal, AttributeChanges) {
    struct Case {
        std::string commands;
        std::string row3; // what row 3 shows after
        uint8_t f, e;     // f- and e-attr of field 0 of the shown page
    } cases[] = {
        {"i020306u02AB+0C0", "    AB", 0x00, 0x80}, // right-justified now
        {"i020306u02AB+032", "", 0x02, 0x80},       // hidden: blanked
        {"i020306u02AB+032+030", "AB", 0x00, 0x80}, // shown again
        {"i020306u02AB+03\xF1", "AB", 0x00, 0x80},  // f's bits 0, 6, 7 stay the field's
        {"f0205HELLOb01", "HELLO", 0x00, 0x81},     // marked, copied as it is redrawn
        {"f0205HELLOb0\xF1", "HELLO", 0x00, 0x81},  // e's bits 6, 7 are not the host's
        {"i020306b01", "......", 0x00, 0x81},       // an entry field is not marked for copy
        {"i020306b0\xF0", "......", 0x00, 0x80},
        // a page that is not shown is not drawn; shown, its hidden field stays blank
        {"i020306u02ABs1i020306u02CD+032", "AB", 0x00, 0x80},
        {"i020306u02ABs1i020306u02CD+032d1", "", 0x02, 0x80},
    };
    // no serial port here: the copy is marked and dropped at the drawing
    h.s->params.runFlags &= uint32_t(~KOVA_RUN_SERIAL_OUT);
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(c.commands), "") << c.commands;
        EXPECT_EQ(Row(3), c.row3) << c.commands;
        EXPECT_EQ(Fld(0).fAttr, c.f) << c.commands;
        EXPECT_EQ(Fld(0).eAttr, c.e) << c.commands;
    }
    // a typed field stays modified through '+'
    term.ResetPages(*h.s);
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    ASSERT_EQ(Host("i020306o0"), "");
    Keys({'A', CR});
    ASSERT_EQ(Host("+030"), "");
    EXPECT_EQ(Fld(0).fAttr, KOVA_F_MODIFIED);
}

// Each page has its own soft-key labels; the shown page's are the
// screen's.
TEST_F(Terminal, SoftKeyLabelsFollowTheShownPage) {
    auto label = [&](int k) {
        char16_t text[INQ_LABEL_CELLS];
        if (!softkey_label(screen, uint16_t(0xE000 + k), text)) return std::string("<none>");
        std::string out;
        for (int i = 0; i < INQ_LABEL_CELLS && text[i]; ++i)
            out += char(text[i]);
        return out;
    };
    ASSERT_EQ(Host("s1S15Pick1S25Pick2d1"), "");
    EXPECT_EQ(label(1), "Pick1");
    EXPECT_EQ(label(2), "Pick2");
    ASSERT_EQ(Host("s0S35Page0d0"), "");
    EXPECT_EQ(label(1), "<none>");
    EXPECT_EQ(label(3), "Page0");
    // a label of the shown page changes at once; another page's waits
    ASSERT_EQ(Host("S34Next"), "");
    EXPECT_EQ(label(3), "Next");
    ASSERT_EQ(Host("s1S13Newd1"), "");
    EXPECT_EQ(label(1), "New");
    EXPECT_EQ(label(2), "Pick2");
    EXPECT_EQ(label(3), "<none>");
}

TEST_F(Terminal, CopyingAFieldOntoItselfKeepsIt) {
    ASSERT_EQ(Host("f0555HELLOk00"), "");
    EXPECT_EQ(Text(0), "HELLO");
    EXPECT_EQ(Row(6), "     HELLO");
    ASSERT_EQ(Host("f1333BYEk10"), "");
    EXPECT_EQ(Text(0), "BYE");
    EXPECT_EQ(Fld(0).row, 5); // the copy stays where it was
}

TEST_F(Terminal, TextsTemplatesAndTheMatchCharacters) {
    h.s->params.hMatchChar = '~';
    h.s->params.vMatchChar = '`';
    // on a display field the text stays as it is
    ASSERT_EQ(Host("f0555HELLOu03~##"), "");
    EXPECT_EQ(Text(0), "~##");
    // on an entry field it becomes the match template, or the default
    ASSERT_EQ(Host("i122304u13~##i232304u23`AB"), "");
    EXPECT_EQ(Text(1), "<none>");
    ASSERT_TRUE(Fld(1).templ);
    EXPECT_EQ(Fld(1).templAttr, 0x80);
    EXPECT_EQ(Text(2), "AB");
    EXPECT_EQ(Row(4), "  AB");
    // 'c' drops the default text
    ASSERT_EQ(Host("c2"), "");
    EXPECT_EQ(Text(2), "<none>");
    EXPECT_EQ(Row(4), "  ....");
}

TEST_F(Terminal, TemplateMatching) {
    struct Case {
        const char16_t* templ;
        const char16_t* text;
        int length;
        bool match;
    } cases[] = {
        {u"###", u"123", 3, true},  {u"###", u"12a", 3, false}, {u"^_&", u"Abc", 3, true},
        {u"^_&", u"aBc", 3, false}, {u"|\"", u"a ", 2, true},   {u"??", u"$%", 2, true},
        {u"??", u"a%", 2, false},   {u"''", u"~~", 2, true},    {u"AB", u"AB", 2, true},
        {u"AB", u"AC", 2, false},   {u"#;", u"12345", 5, true}, {u"#;", u"123x", 5, false},
        {u":", u"abc", 3, true},    {u":", u"ab", 3, false},    {u";", u"", 3, true},
        {u"##", u"12abc", 5, true}, // a text longer than its template
        {u"####", u"12", 4, true},  // the text ends first
    };
    for (const Case& c : cases)
        EXPECT_EQ(kova_Matches(std::u16string(c.templ), std::u16string(c.text), c.length), c.match)
            << std::string(c.templ, c.templ + std::char_traits<char16_t>::length(c.templ)) << " / "
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_TRUE(kova_Matches(std::nullopt, std::nullopt, 3));
    EXPECT_FALSE(kova_Matches(std::u16string(u"#"), std::nullopt, 3));
}

TEST_F(Terminal, ClockFields) {
    // 'D' at receipt: the clock offset; the fields show the time or date.
    ASSERT_EQ(Host("i000205i110B03i220:09i330R05"), "");
    h.Feed({"D26Dec190705"});
    EXPECT_EQ(Text(0), "07:05");
    EXPECT_EQ(Text(1), ":05"); // right-justified and shorter: the last characters
    EXPECT_EQ(Text(2), "19-Dec-26");
    EXPECT_EQ(Row(1), "07:05");
    EXPECT_EQ(Text(3), "<none>"); // numeric kind 2 is neither
    struct Month {
        const char* name;
        const char* shown;
    } months[] = {{"Apr", "Apr"}, {"Aug", "Aug"}, {"Jan", "Jan"}, {"Jun", "Jun"},
                  {"Jul", "Jul"}, {"Mar", "Mar"}, {"May", "May"}, {"Xyz", "Jan"}};
    for (const Month& m : months) {
        h.Feed({std::string("D26") + m.name + "100705"});
        EXPECT_EQ(Text(2), std::string("10-") + m.shown + "-26") << m.name;
    }
}

// The clock timer runs to the next minute and is armed again only by its
// own expiry, or after an arming that failed.
TEST_F(Terminal, TheClockTimerIsArmedForTheNextMinute) {
    std::vector<uint32_t>& armed = h.side.clockArmings;
    ASSERT_EQ(Host("i000205i130306o1"), ""); // the unlock rewrites the clock
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_GE(armed[0], 1000u);
    EXPECT_LE(armed[0], 60000u);
    EXPECT_EQ(armed[0] % 1000, 0u);
    Keys({F0});
    ASSERT_EQ(Host("o1"), "");
    h.Feed({"D26Dec190705"});
    EXPECT_EQ(armed.size(), 1u);
    term.ClockTimeout(*h.s);
    EXPECT_EQ(armed.size(), 2u);
    h.side.clockTimerWorks = false;
    term.ClockTimeout(*h.s);
    EXPECT_EQ(armed.size(), 3u);
    h.side.clockTimerWorks = true;
    h.Feed({"D26Dec190706"}); // retried
    h.Feed({"D26Dec190707"});
    EXPECT_EQ(armed.size(), 4u);
    EXPECT_EQ(Text(0), "07:07");
}

// The test autoreply starts again at every unlock: a fixed interval, or a
// random one around the configured seconds, or none.
TEST_F(Terminal, TheAutoreplyTimerRestartsAtUnlock) {
    ASSERT_EQ(Host("i020306o0"), "");
    EXPECT_TRUE(h.side.autoReplyIntervals.empty()); // not configured
    h.s->replyTicks = 500;
    Keys({F0});
    ASSERT_EQ(Host("o0"), "");
    EXPECT_EQ(h.side.autoReplyIntervals, std::vector<uint32_t>{500});
    h.s->replyTicks = 0;
    h.s->autoRepTO = 1;
    for (int i = 0; i < 20; ++i) {
        Keys({F0});
        ASSERT_EQ(Host("o0"), "");
        uint32_t ms = h.side.autoReplyIntervals.back();
        EXPECT_GE(ms, 33u);
        EXPECT_LT(ms, 2000u);
    }
    EXPECT_EQ(h.side.autoReplyIntervals.size(), 21u);
}

// The view follows the cursor when asked to; the margin row holds the
// status line while it shows.
TEST_F(Terminal, MoveRequestsAndTheMarginRow) {
    h.s->params.optionFlags &= uint16_t(~(KOVA_OPT_SCROLL_ORIGIN | KOVA_OPT_SCROLL_FIELD));
    struct Case {
        uint16_t options;
        bool h, v;
    } cases[] = {
        {0, false, false},
        {KOVA_OPT_SCROLL_ORIGIN, true, true}, // at unlock
        {KOVA_OPT_SCROLL_FIELD, true, false}, // when a field becomes current
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        h.s->params.optionFlags = uint16_t((h.s->params.optionFlags & ~0x90) | c.options);
        screen->hMoveRequest = screen->vMoveRequest = false;
        ASSERT_EQ(Host("i020306o0"), "");
        Keys({'A'});
        EXPECT_EQ(screen->hMoveRequest, c.h) << c.options;
        EXPECT_EQ(screen->vMoveRequest, c.v) << c.options;
    }

    ASSERT_EQ(setmargin(1), OSL_OK);
    term.ResetPages(*h.s);
    term.DrawStatusLine(*h.s); // locked: the status line shows
    EXPECT_TRUE(screen->marginOn);
    EXPECT_EQ(Row(25).substr(0, 5), "V6.5 ");
    ASSERT_EQ(Host("i020306o0"), "");
    EXPECT_FALSE(screen->marginOn);
    Keys({0x13}); // always on
    EXPECT_TRUE(screen->marginOn);
    Keys({0x17}); // never
    EXPECT_FALSE(screen->marginOn);
    Keys({F0});
    term.DrawStatusLine(*h.s);
    EXPECT_FALSE(screen->marginOn);
    EXPECT_EQ(Row(25), "");
}

TEST_F(Terminal, ThePageDumpHidesPasswords) {
    ASSERT_EQ(Host("f0555HELLOi122;04u13XYZi232304"), "");
    term.DumpPage(*h.s, 0);
    EXPECT_EQ(h.side.console, "f0 r5.c5 s01.f00.e80 5\"HELLO\"\n"
                              "f1 r2.c2 s0B.f00.e80 4\"***\"\n"
                              "f2 r3.c2 s03.f00.e80 4<NULL>\n");
    LogCapture log;
    term.DumpPage(*h.s, 16);
    term.DumpPage(*h.s, 3);
    std::string all = log.Text();
    EXPECT_NE(all.find("Bad page#"), std::string::npos);
    EXPECT_NE(all.find("Page not allocated"), std::string::npos);
}

// Keys in, field text and edit position out.
TEST_F(Terminal, EntryModesAndEditingKeys) {
    struct Case {
        int ctrl; // the entry-mode key
        const char* start;
        std::vector<int> keys;
        const char* text; // after Enter
    } cases[] = {
        {0x06, "HELLO", {'A', 'B'}, "AB"},            // fld replaces the field
        {0x06, "HELLO", {LEFT, 'A'}, "A"},            // left refused in fld
        {0x12, "HELLO", {'A', 'B'}, "ABLLO"},         // rep overwrites
        {0x09, "HELLO", {RIGHT, 'A'}, "HAELLO"},      // ins inserts
        {0x09, "HELLO", {RIGHT, RIGHT, CLEAR}, "HE"}, // clear to the end
        {0x12, "HELLO", {RIGHT, DEL}, "HLLO"},        // delete at the position
        {0x09, "AB", {RIGHT, RIGHT, DEL}, "A"},       // at the end: the one before
        {0x06, "", {'1', '2', '3', '4', '5', '6', '7', '8'}, "123456"}, // a full field refuses
        {0x09, "HELLO", {RIGHT, 'A', 'B'}, "HAELLO"},                   // ins: no free cell for 'B'
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
        std::string cmd = "i020306";
        if (*c.start) cmd += "u0" + std::string(1, char('0' + std::strlen(c.start))) + c.start;
        ASSERT_EQ(Host(cmd + "o0"), "");
        Keys({c.ctrl});
        Keys(c.keys);
        Keys({CR});
        EXPECT_EQ(Text(0), c.text) << c.ctrl << " " << c.start;
    }
}

TEST_F(Terminal, CursorMovesBetweenFields) {
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    // three fields: two on row 2, one on row 4
    ASSERT_EQ(Host("i020304i12:304i240304o0"), "");
    struct Case {
        int ctrl;
        std::vector<int> keys;
        int current;
    } cases[] = {
        {0x06, {CR}, 1},     {0x06, {CR, CR, CR}, 0},
        {0x06, {UP}, 2},     {0x06, {DOWN, DOWN}, 2},
        {0x15, {RIGHT}, 1},  {0x15, {LEFT}, 2},
        {0x15, {DOWN}, 2},   {0x15, {DOWN, UP}, 0},
        {0x06, {0xE07A}, 2}, {0x06, {0xE07A, 0xE079}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Host("o0"), "");
        Keys({c.ctrl});
        Keys(c.keys);
        EXPECT_EQ(term.Current(), c.current) << c.ctrl << " " << c.keys.size();
    }
}

TEST_F(Terminal, ControlKeysAndRefusals) {
    ASSERT_EQ(Host("i020306o0"), "");
    h.side.sounds.clear();
    Keys({0x09});
    EXPECT_EQ(term.Mode(), KOVA_INS);
    Keys({0x15});
    EXPECT_EQ(term.Mode(), KOVA_FLC);
    Keys({0x01}); // other controls are refused
    Keys({0x02});
    EXPECT_EQ(h.side.sounds, (std::vector<int>{0, 0}));
    // three Ctrl-C reset the session
    Keys({0x03, 0x03});
    try {
        Keys({0x03});
        ADD_FAILURE() << "no reset";
    } catch (const kovatest::Fatal& f) {
        EXPECT_EQ(f.text, "User request");
    }
}

TEST_F(Terminal, CharactersTheHostCannotTakeAreRefusedWhenTyped) {
    ASSERT_EQ(Host("i020306o0"), "");
    h.side.sounds.clear();
    Keys({'A', 0x20AC, 'B', CR}); // the euro sign has no code in the host set
    EXPECT_EQ(h.side.sounds, std::vector<int>{0});
    EXPECT_EQ(Sent(), "F00=02AB|");
}

TEST_F(Terminal, NumericBarcodeOnlyAndMatchTemplates) {
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    ASSERT_EQ(Host("i020S06i130344i240306w22##o0"), "");
    Type("1a2");
    Keys({CR});
    EXPECT_EQ(Text(0), "12");
    Type("XY"); // barcode only: keys refused
    Keys({CR});
    EXPECT_EQ(Text(1), "<none>");
    EXPECT_EQ(term.Current(), 2);
    h.side.sounds.clear();
    Type("1x");
    Keys({CR});
    EXPECT_EQ(h.side.sounds.back(), 1); // does not match: stays
    EXPECT_EQ(term.Current(), 2);
    EXPECT_EQ(Text(2), "<none>");
    Keys({0x06});
    Type("42");
    Keys({CR});
    EXPECT_EQ(Text(2), "42");
}

// Keys and host replies in, packets out.
TEST_F(Terminal, PacketsAndTheSendQueue) {
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    struct Case {
        const char* commands;
        std::vector<int> keys;
        const char* sent;
    } cases[] = {
        {"!", {}, "!6qo_Xl@0|"},
        {"i020306o0", {0xE005}, "F50|"}, // no modified field
        {"i020306o0", {'A', 'B', F0}, "F00=02AB|"},
        {"i020706o0", {'A', 'B', CR}, "%0=02AB|"},          // s-attr 0x04: the Enter packet
        {"M5HELLOi020306o0", {'X', F0}, "N5HELLOF00=01X|"}, // pending text first
        {"i020306u02ABr0", {}, "R=02AB|"},
        {"f0555HELLOi120306u12ABi230306R", {}, "R=12AB=20|"},
        {"i020306i130306u12XYo0m", {}, "M|"},
        {"i020306i130306o0", {'A', 0xE006}, "F60=01A|"},
        {"h34Name", {'Z', 'Q', CR}, "?2ZQ|"},
    };
    for (const Case& c : cases) {
        term.Release(*h.s);
        term.ResetPages(*h.s);
        Sent();
        ASSERT_EQ(Host(c.commands), "") << c.commands;
        Keys(c.keys);
        while (term.Queued())
            term.Acknowledge(*h.s);
        EXPECT_EQ(Sent(), c.sent) << c.commands;
    }
}

TEST_F(Terminal, OnePacketIsOnTheWayAtATime) {
    ASSERT_EQ(Host("i020306u02ABo0"), "");
    Keys({0xE002});
    EXPECT_EQ(h.s->lockState, 1);
    ASSERT_EQ(Host("r0"), "");
    EXPECT_EQ(Sent(), "F20|"); // the reply waits for the acknowledgement
    term.Acknowledge(*h.s);
    EXPECT_EQ(h.s->lockState, 2);
    EXPECT_EQ(Sent(), "R=02AB|");
    term.Acknowledge(*h.s);
    EXPECT_EQ(term.Queued(), 0u);
    EXPECT_EQ(h.s->lockState, 2); // replies do not change the lock
}

TEST_F(Terminal, LockStatesAndTheTurnedKeys) {
    ASSERT_EQ(Host("i020306o0"), "");
    EXPECT_EQ(scanner_IsDisabled(), 0);
    Keys({'A', F0});
    EXPECT_EQ(h.s->lockState, 1);
    EXPECT_FALSE(term.ScanningEnabled());
    EXPECT_EQ(scanner_IsDisabled(), 1); // the scanner service is told
    term.Acknowledge(*h.s);
    EXPECT_EQ(h.s->lockState, 2);
    Sent();
    h.side.sounds.clear();
    // locked: characters and most keys are refused; 0xE01E and 0xE088 pass
    Keys({'B', 0xE001, 0xE08B, 0xE01E, 0xE088});
    while (term.Queued())
        term.Acknowledge(*h.s);
    EXPECT_EQ(Sent(), "FN/|Fo/|");
    EXPECT_EQ(h.side.sounds, (std::vector<int>{0, 0, 0}));
    // the host rejects: the sent field is modified again, alert sound
    h.side.sounds.clear();
    ASSERT_EQ(Host("O3BAD"), "");
    EXPECT_EQ(h.s->lockState, 0);
    EXPECT_TRUE(term.ScanningEnabled());
    EXPECT_EQ(scanner_IsDisabled(), 0);
    EXPECT_EQ(h.side.sounds, std::vector<int>{1});
    EXPECT_TRUE(Fld(0).fAttr & KOVA_F_MODIFIED);
    Keys({F0});
    while (term.Queued())
        term.Acknowledge(*h.s);
    EXPECT_EQ(Sent(), "N3BADF00=01A|");
}

TEST_F(Terminal, NextStatesWithTheNextExtension) {
    h.s->params.optionFlags |= KOVA_OPT_NEXTX;
    ASSERT_EQ(Host("i020306o0"), "");
    Keys({F0});
    EXPECT_EQ(h.side.nextTimerStarts, 1);
    ASSERT_EQ(Host("o0"), ""); // the host unlocks while the timer runs
    EXPECT_EQ(h.s->lockState, -1);
    EXPECT_EQ(scanner_IsDisabled(), 1); // NEXT still keeps the scanners off
    term.Acknowledge(*h.s);
    EXPECT_EQ(h.s->lockState, -2);
    Keys({'A'}); // a typed key ends NEXT
    EXPECT_EQ(h.s->lockState, 0);
    Keys({F0});
    ASSERT_EQ(Host("o0"), "");
    EXPECT_EQ(h.s->lockState, -1);
    term.NextTimeout(*h.s);
    EXPECT_EQ(h.s->lockState, 0);
}

// A status region that notes the indicators made, installed before the
// terminal is made.
class RecordingRegion : public StatusRegionServices {
public:
    StatusRegionTask* MakeStatusRegion(PresentationMgr*, oslStatus* st) override {
        *st = OSL_NO_MEMORY;
        return nullptr;
    }
    StatusIndicator* MakeIndicator(const char16_t* label, uint8_t, oslStatus* st) override {
        made.emplace_back(label);
        *st = OSL_NO_MEMORY;
        return nullptr;
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* st) override {
        *st = OSL_NO_MEMORY;
        return nullptr;
    }
    void ShowAll() override {}
    void HideAll() override {}
    std::vector<std::u16string> made;
};

class TerminalAndRegion : public Terminal {
protected:
    void SetUp() override {
        before = pmgr_SetStatusRegion(&region);
        Terminal::SetUp();
    }
    void TearDown() override {
        Terminal::TearDown();
        pmgr_SetStatusRegion(before);
    }
    RecordingRegion region;
    StatusRegionServices* before = nullptr;
};

// The lock shows on the session's own status line, never on the status
// row that every application shares.
TEST_F(TerminalAndRegion, TheLockShowsOnTheSessionsOwnLineOnly) {
    h.s->params.optionFlags |= KOVA_OPT_NEXTX;
    ASSERT_EQ(Host("i020306o0"), "");
    Keys({F0});
    term.DrawStatusLine(*h.s); // as the keyboard loop does before it waits
    EXPECT_NE(Row(25).find("LOCK-B"), std::string::npos) << Row(25);
    term.Acknowledge(*h.s);
    ASSERT_EQ(Host("o0"), ""); // unlocked while the NEXT timer runs
    EXPECT_NE(Row(25).find("NEXT-H"), std::string::npos) << Row(25);
    EXPECT_TRUE(region.made.empty());
}

TEST_F(Terminal, MessageLine) {
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    h.s->lockState = 0;
    h.side.sounds.clear();
    ASSERT_EQ(h.Feed({"A5HELLO"}), "");
    kova_ShowNextMessage(*h.s);
    EXPECT_TRUE(term.MessageLineActive(*h.s));
    EXPECT_EQ(Row(25), "HELLO");
    EXPECT_EQ(h.side.sounds, std::vector<int>{1}); // the alert
    Keys({'x'});                                   // refused
    Keys({CR});
    EXPECT_FALSE(term.MessageLineActive(*h.s));
    EXPECT_EQ(h.s->lockState, 0); // it was free before the message
    EXPECT_EQ(Sent(), "");
    // 'h' with an input: the reply
    ASSERT_EQ(Host("h24Qty?"), "");
    EXPECT_EQ(Row(25), "Qty? ..");
    Type("12");
    Keys({CR});
    EXPECT_EQ(Sent(), "?212|");
    EXPECT_EQ(h.s->lockState, 1);
}

TEST_F(Terminal, PacketDumpsShowTheirBytesWithPasswordsHiddenAndNeverAsAFormat) {
    LogCapture log;
    h.s->debugLevel = 1;
    ASSERT_EQ(Host("i020;06i130306u14%s%no0"), "");
    Type("%s%n");
    Keys({F0});
    std::string quiet = log.Text();
    EXPECT_NE(quiet.find("Queue "), std::string::npos);
    EXPECT_NE(quiet.find("Xmit. "), std::string::npos);
    EXPECT_NE(quiet.find("^F00=04****"), std::string::npos) << quiet; // any level shows bytes
    EXPECT_EQ(quiet.find("%s%n"), std::string::npos);
    log.Clear();
    h.s->debugLevel = 255;
    term.Acknowledge(*h.s);
    ASSERT_EQ(Host("r0r1"), "");
    while (term.Queued())
        term.Acknowledge(*h.s);
    std::string loud = log.Text();
    EXPECT_NE(loud.find("R=04****"), std::string::npos) << loud; // the password
    EXPECT_NE(loud.find("R=14%s%n"), std::string::npos) << loud; // data, not a format
    EXPECT_EQ(loud.find("R=04%s"), std::string::npos) << loud;
}

// While the reset message is up packets wait; the reset then keeps only
// local-processing packets, and only when so configured.
TEST_F(Terminal, TheResetDisplayHoldsPacketsAndTheResetKeepsOnlyLocalOnes) {
    for (bool save : {true, false}) {
        term.Release(*h.s);
        term.ResetPages(*h.s);
        if (save)
            h.s->params.extraFlags |= KOVA_EXTRA_SAVEONRESET;
        else
            h.s->params.extraFlags &= uint16_t(~KOVA_EXTRA_SAVEONRESET);
        ASSERT_EQ(Host("i020306o0"), "");
        h.s->fatalLength = -1; // the reset message is up, the link closed
        h.side.transmitStatus = 7;
        Keys({F0});
        static const uint8_t local[] = {'L', 'A', 'F', '0', '/'};
        term.Queue(*h.s, seg_Make(*h.s, local, sizeof local));
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(term.Queued(), 2u);
        term.Reset(*h.s);
        EXPECT_EQ(term.Queued(), 0u);
        h.s->fatalLength = 0;
        h.side.transmitStatus = 0;
        term.ResetPages(*h.s);
        term.RequeueKept(*h.s);
        EXPECT_EQ(Sent(), save ? "LAF0/|" : "") << save;
    }
}

TEST_F(Terminal, ARadioFailureIsFatal) {
    ASSERT_EQ(Host("i020306o0"), "");
    h.side.transmitStatus = 7;
    try {
        Keys({F0});
        ADD_FAILURE() << "no reset";
    } catch (const kovatest::Fatal& f) {
        EXPECT_EQ(f.text, "RMAN Failure 7");
    }
}

TEST_F(Terminal, ScansIntoFields) {
    const uint16_t ends = KOVA_OPT_ENTERTOF0 | KOVA_OPT_APPENDENTER;
    struct Case {
        const char* commands;
        const char16_t* scan;
        int field;
        const char* text;
        const char* sent;
        uint16_t options = 0; // of `ends`
        bool rejectIfAlpha = false;
        uint16_t charset = CS_ID_UCS2; // another: the accessory's data
    } cases[] = {
        // no scan templates: typed into the current field as keys
        {"i020306o0", u"AB\r\n", 0, "AB", ""},
        // a scan template that matches takes it, wherever the cursor is
        {"i020306i130306y1@3##;o0", u"12345", 1, "12345", ""},
        // bit 0x01 cuts the template's length from the front
        {"i020306y0A2##o0", u"12345", 0, "345", ""},
        // nothing matches while templates exist: refused
        {"i020306y0@2##o0", u"AB", 0, "<none>", ""},
        // bit 0x04 and none left: function key 0 is sent
        {"i020306y0D2##o0", u"12", 0, "12", "F00=0212|"},
        // barcode only takes scans
        {"i020346o0", u"99", 0, "99", ""},
        // the Enter after the scan is function key 0
        {"i020306o0", u"12", 0, "12", "F00=0212|", ends},
        {"i05:30:o0", u"12345\r", 0, "12345", "F00=0512345|", KOVA_OPT_ENTERTOF0},
        // a numeric field refuses letters with "rejectifalpha", else types the digits
        {"i020S06o0", u"12A", 0, "<none>", "", 0, true},
        {"i020S06o0", u"12A", 0, "12", "", 0, false},
        {"i020S06o0", u"12", 0, "12", "", 0, true},
        // the accessory's data, in its port's set
        {"i020346o0", u"12345", 0, "12345", "F00=0512345|", ends, false, CS_ID_UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        term.Release(*h.s);
        term.ResetPages(*h.s);
        h.s->params.optionFlags = uint16_t((h.s->params.optionFlags & ~ends) | c.options);
        h.s->params.extraFlags = uint16_t((h.s->params.extraFlags & ~KOVA_EXTRA_REJECTIFALPHA) |
                                          (c.rejectIfAlpha ? KOVA_EXTRA_REJECTIFALPHA : 0));
        ASSERT_EQ(Host(c.commands), "");
        if (c.charset == CS_ID_UCS2)
            Scan(c.scan);
        else
            Scan(std::string(c.scan, c.scan + std::char_traits<char16_t>::length(c.scan)),
                 c.charset);
        if (std::string(c.sent).empty()) Keys({CR});
        EXPECT_EQ(Text(c.field), c.text);
        while (term.Queued())
            term.Acknowledge(*h.s);
        std::string sent = Sent();
        if (*c.sent) {
            EXPECT_EQ(sent, c.sent);
        }
    }
}

} // namespace

namespace {

// The cursor moves freely; whatever field lies under it is edited in
// place, blanks filling it to its width.
TEST_F(Terminal, EnhancedEditMode) {
    h.s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    struct Case {
        const char* commands; // 'G' places the cursor
        std::vector<int> keys;
        const char* field0;
        int current;
        const char* sent;
    } cases[] = {
        {"G21", {'X', 0xE001}, " X  ", -1, "f122=04 X  |"},  // row and column, not the field
        {"G20", {'A', 'B', 'C', 'D'}, "ABCD", 1, ""},        // a full field moves on
        {"u02ABG20", {0x09, 'X', CR}, "XAB ", 1, ""},        // ins pushes the blanks out
        {"u02ABG20", {0x12, RIGHT, DEL, CR}, "A   ", 1, ""}, // DEL pulls blanks in
        {"u04ABCDG21", {0xE09D}, "A   ", 0, ""},             // erase to the end
        {"u02ABG2:", {0xE098, 'Z', 0xE099}, "Z", 1, ""},     // back to field 0, exit cuts
        {"G5:", {'X'}, "<none>", -1, ""},                    // no field under the cursor
    };
    for (const Case& c : cases) {
        term.Release(*h.s);
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(std::string("i020304i12:304") + c.commands), "") << c.commands;
        Keys({0x12}); // rep
        Keys(c.keys);
        EXPECT_EQ(Text(0), c.field0) << c.commands;
        EXPECT_EQ(term.Current(), c.current) << c.commands;
        while (term.Queued())
            term.Acknowledge(*h.s);
        EXPECT_EQ(Sent(), c.sent) << c.commands;
    }
}

// Field Exit cuts the field at the edit position and stores it: its free
// cells show the fill character, and a right-justified text ends at the
// field's last cell again.
TEST_F(Terminal, EnhancedFieldExitCutsTheField) {
    h.s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    struct Case {
        const char* commands;
        std::vector<int> keys;
        const char* sent;
        const char* shown; // row 6
    } cases[] = {
        {"i05:30:i16:30:i27:30:o0", {'A', 'B', 0xE099, 0xE001}, "f16:=02AB|",
         "          AB........"},
        // in place, the text after the position goes
        {"i05:C0:i16:30:u04ABCDG5@", {0x12, 'X', 0xE099, 0xE001}, "f16:=01X|",
         "          .........X"},
        // the host's cursor field, edited left-justified
        {"i05:C0:i16:30:u04ABCDo0", {0x12, RIGHT, 'Z', 0xE099, 0xE001}, "f16:=02AZ|",
         "          ........AZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        term.Release(*h.s);
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(c.commands), "");
        Keys(c.keys);
        EXPECT_EQ(Row(6), c.shown);
        while (term.Queued())
            term.Acknowledge(*h.s);
        EXPECT_EQ(Sent(), c.sent);
    }
}

} // namespace

namespace {

// A right-justified field is edited in place from the right; made current
// by the host or a field key, it is edited left-justified and justified
// again when it is stored.
TEST_F(Terminal, EnhancedEditOfRightJustifiedFields) {
    h.s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    struct Case {
        const char* commands;
        std::vector<int> keys;
        const char* field0;
        const char* shown = nullptr; // row 3, when not field0
    } cases[] = {
        {"u02ABG23", {0x09, 'X', CR}, " AXB"},             // ins: the text moves left
        {"u02ABG22", {DEL, CR}, "   B"},                   // DEL: blanks come in at the front
        {"u02ABo0", {'X', CR}, "  XB"},                    // the host's cursor field
        {"u04ABCDo0", {RIGHT, 'Z', 0xE099}, "AZ", "..AZ"}, // field exit cuts, then justifies
        {"u02AB+1C0G2=", {0xE098, 'Z', CR}, "  ZB"},       // back from field 1's first column
    };
    for (const Case& c : cases) {
        term.Release(*h.s);
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(std::string("i020C04i12:304") + c.commands), "") << c.commands;
        Keys({0x12}); // rep
        Keys(c.keys);
        EXPECT_EQ(Text(0), c.field0) << c.commands;
        EXPECT_EQ(Fld(0).sAttr & KOVA_S_RIGHT, KOVA_S_RIGHT) << c.commands;
        EXPECT_EQ(Fld(0).flags, 0) << c.commands;
        EXPECT_EQ(Row(3).substr(0, 4), c.shown ? c.shown : c.field0) << c.commands;
    }
    // another page shown: the field the host made right-justified stays so
    term.Release(*h.s);
    term.ResetPages(*h.s);
    ASSERT_EQ(Host("i020C04u02ABo0d1d0"), "");
    EXPECT_EQ(Fld(0).sAttr & KOVA_S_RIGHT, KOVA_S_RIGHT);
    EXPECT_EQ(Row(3), "  AB");
}

// A cursor on the second cell of a wide character edits the character
// from its first cell.
TEST_F(Terminal, EnhancedEditOfAWideCharacter) {
    h.s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    ASSERT_EQ(Host("i020304G21"), "");
    term.Shown()->fields[0].text = u"\u4E2DAB";
    Keys({0x12, 'X', 0xE001});
    EXPECT_EQ(Sent(), "f121=04XAB |"); // the cursor stands after the 'X'

    // inserted, a wide character takes two blanks, even from under the cursor
    term.Release(*h.s);
    term.ResetPages(*h.s);
    kova_SelectCharset(*h.s, 99); // a host set that carries it
    ASSERT_EQ(Host("i020304i12:304u02ABG23"), "");
    Keys({0x09, 0x4E2D});
    EXPECT_EQ(*Fld(0).text, u"AB\u4E2D");
    EXPECT_EQ(term.Current(), 1); // full: the edit moved on

    // over a narrow character of a full field there is no blank to give
    term.Release(*h.s);
    term.ResetPages(*h.s);
    ASSERT_EQ(Host("i020304u04ABCDG21"), "");
    h.side.sounds.clear();
    Keys({0x12, 0x4E2D});
    EXPECT_EQ(*Fld(0).text, u"ABCD");
    EXPECT_FALSE(h.side.sounds.empty());
}

// In a double-byte selection field text goes back to the host as the host
// wrote it: the second set's runs after SO, the host set's after SI, and
// the blank a shift shows as is that shift's own cell. 0xB0 0xA1 is a
// character of each of the three sets.
TEST_F(Terminal, DoubleByteTextGoesBackAsTheHostWroteIt) {
    const std::string SO = "\x0E", SI = "\x0F", DC1 = "\x11", C = "\xB0\xA1";
    auto count = [](const std::string& t) { return std::string(1, char('0' + t.size())); };
    struct Case {
        std::string text;    // what the host writes into the field
        std::string written; // what a reply carries of it; "" fatal
    } cases[] = {
        {SO + C, SO + C},
        {SO + C + C + SI + "AB", SO + C + C + SI + "AB"},
        {"A" + SO + C + SI + " " + SO + C, "A" + SO + C + SI + " " + SO + C},
        {"A " + SO + C + SI + "B", "A " + SO + C + SI + "B"},
        {DC1 + C, SO + C}, // no blank to stand for the SO
        {"A" + DC1 + C + "B", "A" + SO + C + SI + "B"},
        {"AB", "AB"},
        {DC1 + "\xA4", ""}, // cut short: neither set has what it reads as
    };
    for (uint16_t set : {82, 83, 90}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.text) + " in set " + std::to_string(set));
            term.Release(*h.s);
            term.ResetPages(*h.s);
            h.s->params.charset = set;
            kova_SelectCharset(*h.s, set);
            Sent();
            const std::string fatal = Host("i00030Du0" + count(c.text) + c.text + "R");
            if (c.written.empty()) {
                EXPECT_EQ(fatal, "Cvt.Unicode error");
                continue;
            }
            ASSERT_EQ(fatal, "");
            while (term.Queued())
                term.Acknowledge(*h.s);
            EXPECT_EQ(Sent(), "R=0" + count(c.written) + c.written + "|");
        }
    }
    // typed, a character of the second set goes out in a key packet
    term.Release(*h.s);
    term.ResetPages(*h.s);
    kova_SelectCharset(*h.s, 90);
    ASSERT_EQ(Host("i020306o0"), "");
    Keys({'A', 0x554A, F0});
    while (term.Queued())
        term.Acknowledge(*h.s);
    EXPECT_EQ(Sent(), "F00=04A" + SO + C + "|");
}

TEST_F(Terminal, EnhancedScansGoToTheFieldUnderTheCursor) {
    h.s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    const uint16_t ends = KOVA_OPT_APPENDENTER | KOVA_OPT_APPENDF0 | KOVA_OPT_CONTNEXTFIELD;
    struct Case {
        uint16_t end; // what follows the scan
        const char* field1;
        int current;
        const char* sent;
    } cases[] = {
        {KOVA_OPT_APPENDENTER, "AB  ", 0, ""},
        {KOVA_OPT_APPENDF0, "AB  ", -1, "f02<=14AB  |"},
        {KOVA_OPT_CONTNEXTFIELD, "AB  ", 0, ""},
        {0, "<none>", 1, ""}, // still being edited
    };
    for (const Case& c : cases) {
        term.Release(*h.s);
        term.ResetPages(*h.s);
        h.s->params.optionFlags =
            uint16_t((h.s->params.optionFlags & ~(ends | KOVA_OPT_ENTERTOF0)) | c.end);
        ASSERT_EQ(Host("i020304i12:304G2:"), "");
        Scan(u"AB");
        EXPECT_EQ(Text(1), c.field1) << c.end;
        EXPECT_EQ(Text(0), "<none>") << c.end;
        EXPECT_EQ(term.Current(), c.current) << c.end;
        while (term.Queued())
            term.Acknowledge(*h.s);
        EXPECT_EQ(Sent(), c.sent) << c.end;
    }
}

// Host commands as a host written apart from the terminal drives them.

// 'F' asks for a font through the configured font-size table.
TEST_F(Terminal, TheHostChoosesTheFontSize) {
    static bool mapping = false;
    winSettingReader previous = win_SetSettingReader([](const char* key, uint32_t* value) {
        std::string k = key;
        if (k == "viewmgr.fontsize.use") *value = mapping ? 1 : 0;
        else if (k == "viewmgr.fontsize.integer") *value = 5;
        else if (k == "viewmgr.fontsize.0.in") *value = 2;
        else if (k == "viewmgr.fontsize.0.out") *value = 30;
        else *value = 255;
        return oslStatus(OSL_OK);
    });
    struct Case {
        bool mapping;
        std::string commands;
        int font;
    } cases[] = {{false, "F2", 2}, {true, "F2", 30}, {true, "F1", 1}, {true, "F/", 1}};
    for (const Case& c : cases) {
        mapping = c.mapping;
        EXPECT_EQ(Host(c.commands), "") << c.commands;
        EXPECT_EQ(screen->fontRequested, c.font) << c.commands;
    }
    win_SetSettingReader(previous);
}

// With "features.sendmile" the message reply asks the host to confirm it;
// a function key the operator sends gives that up, so the key carries no
// sequence entry and the host's next screen is not skipped.
TEST_F(Terminal, TheOperatorsFunctionKeyEndsTheWaitForTheHostsConfirmation) {
    h.s->params.optionFlags |= KOVA_OPT_SENDMILE;
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    ASSERT_EQ(Host("h24Qty?"), "");
    Type("12");
    Keys({CR});
    EXPECT_EQ(Sent(), "?212=/1E|");
    term.Acknowledge(*h.s);
    Keys({0xE01E}); // F30, which is sent while locked
    term.Acknowledge(*h.s);
    EXPECT_EQ(Sent(), "FN/|");
    ASSERT_EQ(Host("f0555HELLO"), "");
    EXPECT_EQ(Row(6), "     HELLO");
}

// Up and down in flc mode keep to a field of the row above (below) that
// spans the cursor column, before one that merely starts nearer to it.
TEST_F(Terminal, UpAndDownInFlcModePreferTheFieldUnderTheCursor) {
    struct Case {
        std::string page;
        int key;
        std::string sent;
    } cases[] = {
        // 0: row 3 columns 0-11, 1: row 3 columns 11-13, 2: row 5 columns 10-14
        {"i03030<i13;303i25:305@2o2", UP, "F00=01Z|"},
        // the same, the other way: from row 3 column 11 to row 5
        {"i05030<i15;303i23:305@2o2", DOWN, "F00=01Z|"},
        // the field spanning the column wins over one that starts right of it
        {"i03;303i13030<i25:305@2o2", UP, "F01=11Z|"},
    };
    for (const Case& c : cases) {
        term.ResetPages(*h.s);
        ASSERT_EQ(Host(c.page), "") << c.page;
        Keys({0x15, c.key}); // flc mode
        Type("Z");
        Keys({CR});
        term.Acknowledge(*h.s);
        EXPECT_EQ(Sent(), c.sent) << c.page;
    }
}

// When the host unlocks, the cursor goes at once to the field that the
// next key will go to.
TEST_F(Terminal, AHostUnlockPlacesTheCursorOnTheCursorField) {
    ASSERT_EQ(Host("f0005LABELi15:30:i26:30:@2o2"), "");
    ASSERT_NE(screen->active, nullptr);
    EXPECT_EQ(screen->active->cursorRow + 1, 7);
    EXPECT_EQ(screen->active->cursorColumn + 1, 11);
}

// The clock fields show standard time: a daylight-saving offset in force
// is not applied.
TEST_F(Terminal, ClockFieldsShowStandardTime) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    setenv("TZ", "XST5XDT,0/0,J365/25", 1); // daylight time all year
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm check{};
    localtime_r(&now, &check);
    EXPECT_EQ(check.tm_isdst, 1);
    auto standard = [] {
        std::time_t t = std::time(nullptr) - 5 * 3600;
        std::tm u{};
        gmtime_r(&t, &u);
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", u.tm_hour, u.tm_min);
        return std::string(text);
    };
    ASSERT_EQ(Host("i000205"), "");
    std::string first = standard();
    term.ClockTimeout(*h.s);
    std::string last = standard();
    EXPECT_TRUE(Text(0) == first || Text(0) == last) << Text(0) << " " << first;
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Device keys become function keys only while locked or in the enhanced
// mode: on an unlocked field they are refused.
TEST_F(Terminal, DeviceKeysOfAnUnlockedFieldAreRefused) {
    ASSERT_EQ(Host("i020306o0"), "");
    h.side.sounds.clear();
    Keys({0xE08B, 0xE088, 0xE090});
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(h.side.sounds, (std::vector<int>{0, 0, 0}));
}

// Clearing a host message locks the keyboard again as it was, without
// what a transmit's lock does: no NEXT timer, and no NEXT state after.
TEST_F(Terminal, ClearingAHostMessageOnlyLocksAgain) {
    h.s->params.optionFlags |= KOVA_OPT_NEXTX;
    h.s->params.optionFlags &= uint16_t(~KOVA_OPT_ENTERTOF0);
    ASSERT_EQ(Host("i020306o0"), "");
    Keys({F0});
    term.Acknowledge(*h.s);
    term.NextTimeout(*h.s);
    Sent();
    const int starts = h.side.nextTimerStarts;
    ASSERT_EQ(Host("A5HELLO"), "");
    ASSERT_TRUE(term.MessageLineActive(*h.s));
    Keys({CR});
    EXPECT_EQ(h.s->lockState, 2);
    EXPECT_EQ(h.side.nextTimerStarts, starts);
    ASSERT_EQ(Host("o0"), "");
    EXPECT_EQ(h.s->lockState, 0);
}

} // namespace
