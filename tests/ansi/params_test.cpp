// The session's settings read from the real repository, and what their
// changes do while the session runs.
#include "ansi_support.h"

#include "win/ScreenRecord.h"
#include "win/input.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// Writes settings to the repository and checks what a session makes of them. Keys put before
// Connect() show what a new session reads; keys put after it show how a running one follows a
// change. Changes arrive asynchronously, so the tests wait for a first visible effect before they
// check the rest. Current() gives the values the session runs with, while the terminal's
// Template() takes up a new size at once, ahead of the rebuild that applies it.
class Params : public SessionWorld {
protected:
};

TEST_F(Params, DefaultsComeFromThePropertiesTable) {
    Connect();
    const ANSIParameters p = Current();
    EXPECT_EQ(p.modeBits, ANSI_MODE_TTM | ANSI_MODE_SATM | ANSI_MODE_7BIT);
    EXPECT_EQ(p.rows, 24);
    EXPECT_EQ(p.columns, 80);
    EXPECT_EQ(p.pages, 4);
    EXPECT_EQ(p.xmitCount, 99);
    EXPECT_EQ(p.xmitWait, 1);
    EXPECT_EQ(p.echoMode, 2);
    EXPECT_EQ(p.editExtent, 2);
    EXPECT_STREQ(p.devAttr, "\x1b[?62;1;2;6c");
    EXPECT_EQ(p.flags2, ANSI_FLAG2_XMITENTER);
    EXPECT_EQ(p.defaultFont, 0); // the key's default, not the built-in block's 8
    EXPECT_EQ(p.videoBlink, 64);
    EXPECT_EQ(p.videoReverse, 32);
    EXPECT_EQ(p.videoUnderline, 128);
    EXPECT_EQ(p.hostCharset, 97);
    EXPECT_EQ(p.nationalSet, ANSI_NO_NATIONAL_SET);
    // The field holds the digit's character code, not its number: platform type 3 would be stored
    // as '3', which is 51.
    EXPECT_EQ(p.platformDigit, uint32_t('0' + osl_PlatformType()));
    EXPECT_FALSE(log->Contains("Error Reading")) << log->Text();
}

TEST_F(Params, EveryKindOfKeyReachesItsField) {
    // Where the defaults test pins a default, the value here differs from it, so a key that never
    // reached its field fails its check: pages go from 4 to 2, and the TTM bit, on by default, is
    // switched off.
    struct Case {
        const char* key;
        uint32_t value;
        std::function<bool(const ANSIParameters&)> check;
    } cases[] = {
        {"screen.pagenum", 2, [](const ANSIParameters& p) { return p.pages == 2; }},
        {"screen.colnum", 132, [](const ANSIParameters& p) { return p.columns == 132; }},
        {"screen.video.bold", 8, [](const ANSIParameters& p) { return p.videoBold == 8; }},
        {"xmitmode._7bit", 0,
         [](const ANSIParameters& p) { return !(p.modeBits & ANSI_MODE_7BIT); }},
        {"xmitmode.blockmode.gatm", 1,
         [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_GATM; }},
        {"xmitmode.blockmode.ttm", 0,
         [](const ANSIParameters& p) { return !(p.modeBits & ANSI_MODE_TTM); }},
        {"kbdmode.insert", 1, [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_IRM; }},
        {"kbdmode.newline", 1, [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_LNM; }},
        {"kbdmode.disablekbd", 1,
         [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_KAM; }},
        {"kbdmode.xmitenter", 0,
         [](const ANSIParameters& p) { return !(p.flags2 & ANSI_FLAG2_XMITENTER); }},
        {"kbdmode.delkey", 8, [](const ANSIParameters& p) { return p.delKey == 8; }},
        {"editmode.erasuremode", 1,
         [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_ERM; }},
        {"editmode.tabstopmode", 1,
         [](const ANSIParameters& p) { return p.modeBits & ANSI_MODE_TSM; }},
        {"editmode.editextent", 3, [](const ANSIParameters& p) { return p.editExtent == 3; }},
        {"serial.asyncin", 1,
         [](const ANSIParameters& p) { return p.flags2 & ANSI_FLAG2_ASYNCIN; }},
        {"serial.start", 2, [](const ANSIParameters& p) { return p.asyncStart == 2; }},
        {"serial.2", 4, [](const ANSIParameters& p) { return p.printPort2 == 4; }},
        {"host.charset", 8, [](const ANSIParameters& p) { return p.hostCharset == 8; }},
        {"anchorview.origin.y", 5, [](const ANSIParameters& p) { return p.anchorY == 5; }},
    };
    // Everything is stored before Connect(), so a single session reads all the keys together.
    for (const Case& c : cases)
        Put(std::string("app.97.ansi.") + c.key, c.value);
    PutText("app.97.ansi.xmitmode.devattr", "\x1b[?1;2;3;4;5;6;7c"); // 17 bytes
    PutUni("app.97.ansi.xmitmode.autoanswer", u"héllo");
    PutUni("app.97.ansi.xmitmode.blockmode.eolchars", u"0123456789");
    PutUni("app.97.ansi.screen.label.3", u"twelve chars");
    Connect();
    const ANSIParameters p = Current();
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(p)) << c.key;
    EXPECT_STREQ(p.devAttr, "\x1b[?1;2;3;4;5;6;"); // cut to 15 bytes
    EXPECT_EQ(std::u16string(p.answerback), u"héllo");
    // Ten characters were stored and seven are kept. The comparison reads up to the terminator, so
    // the cut text must still end in a zero.
    EXPECT_EQ(std::u16string(p.eolChars), u"0123456");
    // Label keys count from 1 and the array from 0, so screen.label.3 lands in labels[2]. Its
    // twelve characters are cut to nine.
    EXPECT_EQ(std::u16string(p.labels[2]), u"twelve ch");
    char16_t label[INQ_LABEL_CELLS] = {};
    // Key 0xE003 finds the label stored as number 3. No text was put for a fourth label, so 0xE004
    // below must report that there is none.
    ASSERT_TRUE(softkey_label(term->Screen(), 0xE003, label));
    EXPECT_EQ(std::u16string(label), u"twelve ch");
    EXPECT_FALSE(softkey_label(term->Screen(), 0xE004, label));
}

TEST_F(Params, RowsAndColumnsWaitForTheNextRebuild) {
    Connect();
    EXPECT_FALSE(term->RebuildPending());
    Put("app.97.ansi.screen.colnum", 100);
    EXPECT_TRUE(WaitUntil([&] { return term->RebuildPending(); }));
    Put("app.97.ansi.screen.rownum", 40);
    // The column change has already made a rebuild pending, so that flag can't show that the row
    // change arrived. The template's row count can.
    EXPECT_TRUE(
        WaitUntil([&] { return UnderSession([&] { return term->Template().rows == 40; }); }));
    // Only a rebuild gives the screen, and new sessions, the new size.
    EXPECT_EQ(UnderScreen([](ScreenRecord& s) { return s.rows; }), 24);
    EXPECT_EQ(UnderScreen([](ScreenRecord& s) { return s.columns; }), 80);
    // The session keeps 24 rows although the template already says 40.
    EXPECT_EQ(Current().rows, 24);
    EXPECT_EQ(UnderSession([&] { return term->Template().columns; }), 100);
}

TEST_F(Params, XmitwaitChangeRestartsTheTransmitTimer) {
    Put("app.97.ansi.xmitmode.xmitwait", 0);
    Connect();
    const uint16_t keys[] = {'a', 'b'};
    // The call returns 1 for two keys, so the result is not the number of keys taken.
    ASSERT_EQ(scr_putkeys(keys, 2, term->Screen()), 1);
    EXPECT_TRUE(direct->Connection().Quiet(300)); // never flushed by time
    // No further key is typed: the setting's change alone must send the two characters already
    // waiting. The quiet period before it shows that nothing had sent them earlier.
    Put("app.97.ansi.xmitmode.xmitwait", 1);
    Bytes sent;
    ASSERT_TRUE(direct->NextR(&sent));
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "ab");
}

TEST_F(Params, AutowrapAndAnchorChangesActOnTheRunningSession) {
    Connect();
    Put("app.97.ansi.editmode.autowrap", 1);
    auto sessionWraps = [&] {
        return UnderSession([&] { return (term->CurrentSession()->textBits1 & 1) != 0; });
    };
    // The wrap bit is kept twice, in the session and in the screen's active window, and the two
    // must agree.
    auto windowWraps = [&] {
        return UnderScreen(
            [](ScreenRecord& s) { return (s.active->textBits1 & WIN_BITS1_WRAP) != 0; });
    };
    EXPECT_TRUE(WaitUntil(sessionWraps));
    // The mode bits and the window are checked without waiting, so both must have changed by the
    // time the session's wrap bit is seen.
    EXPECT_TRUE(Current().modeBits & ANSI_MODE_DECAWM);
    EXPECT_TRUE(windowWraps());
    Put("app.97.ansi.editmode.autowrap", 0);
    EXPECT_TRUE(WaitUntil([&] { return !sessionWraps(); }));
    EXPECT_FALSE(windowWraps());

    // The column is stored while the anchor is still off. Once the anchor is seen on, column 3
    // must already be in place, as it is checked without another wait.
    Put("app.97.ansi.anchorview.origin.x", 3);
    Put("app.97.ansi.anchorview.enabled", 1);
    // Reads all three values in one visit to the screen, in the order on, column, row.
    auto anchor = [&] {
        return UnderScreen([](ScreenRecord& s) {
            return std::make_tuple(s.anchorOn, s.anchorColumn, s.anchorRow);
        });
    };
    EXPECT_TRUE(WaitUntil([&] { return std::get<0>(anchor()); }));
    EXPECT_EQ(std::get<1>(anchor()), 3);
    // With the anchor already on, a new row must take effect without switching it off and on
    // again.
    Put("app.97.ansi.anchorview.origin.y", 4);
    EXPECT_TRUE(WaitUntil([&] { return std::get<2>(anchor()) == 4; }));
    Put("app.97.ansi.anchorview.enabled", 0);
    EXPECT_TRUE(WaitUntil([&] { return !std::get<0>(anchor()); }));
}

} // namespace
