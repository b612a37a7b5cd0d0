// A session with its own interpreter connected to a TCP-direct test host:
// what the host sends shows on the session's screen, and what the
// interpreter answers reaches the host.
#include "ansi_support.h"

#include "win/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class HostScreen : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        ansi_SetInterpreterFactory(nullptr); // the session's own interpreter
    }
    bool WaitForRow(int row, const std::u16string& text) {
        return WaitUntil([&] { return Row(row) == text; });
    }
};

// A sequence cut by the end of a batch, or by the end of a host message
// with a pause after it, takes effect whole once its rest comes; the text
// around it is drawn in order.
TEST_F(HostScreen, ASequenceCutByABatchOrAMessageEndTakesEffectWhole) {
    Connect();
    // 98 bytes, then ESC [ end the first batch of 100; the rest of the
    // sequence begins the next.
    const std::string text = std::string(70, 'a') + "\x1b[2;1H" + std::string(15, 'b');
    ASSERT_TRUE(direct->SendH(B("\x1b[2J\x1b[H" + text + "\x1b[3;5HB")));
    ASSERT_TRUE(WaitForRow(3, u"    B"));
    EXPECT_EQ(Row(1), std::u16string(70, u'a'));
    EXPECT_EQ(Row(2), std::u16string(15, u'b'));

    // A message ending inside a sequence, the rest after the batch ended
    // by time.
    ASSERT_TRUE(direct->SendH(B("xy\x1b[5")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(direct->SendH(B(";7HCD")));
    ASSERT_TRUE(WaitForRow(5, u"      CD"));
    EXPECT_EQ(Row(3), u"    Bxy");
}

// A burst of three whole batches: a cursor move cut by the first batch's
// end is read on into the second, which the bytes in hand already fill; a
// repeat cut by the second's end still reaches the pre-scan, which repeats.
TEST_F(HostScreen, ASequenceCutByABatchEndWithTheNextBatchInHandTakesEffectWhole) {
    Connect();
    std::string moves1, moves3;
    for (int i = 0; i < 13; ++i)
        moves1 += "\x1b[1;1H";
    for (int i = 0; i < 14; ++i)
        moves3 += "\x1b[3;1H";
    const std::string first = "\x1b[2J\x1b[H" + std::string(10, 'a') + moves1 + "a\x1b[2;";
    const std::string second = "5H" + std::string(10, 'b') + moves3 + "x\x1b[3";
    const std::string third = "b\x1b[4;1Hf" + std::string(92, '\0');
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 100u);
    ASSERT_EQ(third.size(), 100u);
    ASSERT_TRUE(direct->SendH(B(first + second + third)));
    ASSERT_TRUE(WaitForRow(4, u"f"));
    EXPECT_EQ(Row(1), std::u16string(10, u'a'));
    EXPECT_EQ(Row(2), u"    " + std::u16string(10, u'b'));
    EXPECT_EQ(Row(3), u"xxxx");
}

// The same for an insertion cut in its numbers and a designation cut after
// its ESC (the pre-scan reads on into the next batch for both), and for a
// designation cut after its designator, which the next batch ends.
TEST_F(HostScreen, EditingAndDesignationsCutByABatchEndTakeEffectWhole) {
    Connect();
    const std::string prefix = "\x1b[2J\x1b[Habcdef\x1b[1;1H";
    const std::string first = prefix + std::string(100 - prefix.size() - 3, '\0') + "\x1b[3";
    const std::string second = "@XYZ\x1b[2;1H" + std::string(89, '\0') + "\x1b";
    const std::string third = "(0qq\x1b(B\x1b[3;1H" + std::string(85, '\0') + "\x1b(";
    const std::string fourth = "0q\x1b(B\x1b[4;1Hend" + std::string(86, '\0');
    for (const std::string* batch : {&first, &second, &third, &fourth})
        ASSERT_EQ(batch->size(), 100u);
    ASSERT_TRUE(direct->SendH(B(first + second + third + fourth)));
    ASSERT_TRUE(WaitForRow(4, u"end"));
    EXPECT_EQ(Row(1), u"XYZabcdef");
    EXPECT_EQ(Row(2), u"──");
    EXPECT_EQ(Row(3), u"─");
}

// Within one batch, a sequence that changes how the host input reads what
// follows (display-controls mode, UTF-8, a repeat, the banner begun by a
// final) takes effect on the very next byte; a media copy, which the
// pre-scan drops, is no character to repeat and breaks no banner.
TEST_F(HostScreen, ASequenceChangesHowTheRestOfItsBatchIsRead) {
    Connect();
    struct Case {
        const char* what;
        const char* host;
        int row;
        std::u16string shown;
    } cases[] = {
        {"display-controls mode shows the next sequence", "\x1b[2;1H\x1b[3h\x1b[1mab\x1b[3l",
         2, u"ESC[1mabESC[3l"},
        {"a repeat after drawing sequences", "\x1b[3;1H\x1b[0m\x1b[Kx\x1b[2b", 3, u"xxx"},
        {"UTF-8 after its designation", "\x1b[4;1H\x1b%G\xE2\x94\x80\x1b[1Cz\x1b%@", 4, u"─ z"},
        {"a repeat after a media copy repeats what came before the copy",
         "\x1b[7;1Hx\x9b" "0i\x1b[2b", 7, u"xxx"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(direct->SendH(B(c.host))) << c.what;
        EXPECT_TRUE(WaitForRow(c.row, c.shown)) << c.what;
    }
    // The banner's first character as the final of a cursor move; a media
    // copy inside the banner, which the pre-scan drops unseen.
    for (const char* banner :
         {"\x1b[5;1H\x1b[Ef000ABase Initializing!", "\x1b[6;1HEf000AB\x1b[4iase Initializing!"}) {
        ASSERT_TRUE(direct->SendH(B(banner)));
        Bytes reply;
        ASSERT_TRUE(direct->NextR(&reply)) << banner;
        EXPECT_EQ(reply.empty() ? 0 : reply[0], '!');
    }
}

TEST_F(HostScreen, TheHostsTextShowsOnTheScreen) {
    Connect();
    ASSERT_TRUE(direct->SendH(B("\x1b[2J\x1b[3;5HHello, host\r\n\x1b[7mline two")));
    ASSERT_TRUE(WaitForRow(3, u"    Hello, host"));
    ASSERT_TRUE(WaitForRow(4, u"line two"));
    EXPECT_EQ(UnderScreen([](ScreenRecord& s) { return line_GetAttr(&s.active->lines[3], 0); }),
              32);

    // A report goes back to the host.
    ASSERT_TRUE(direct->SendH(B("\x1b[6n")));
    Bytes reply;
    ASSERT_TRUE(direct->NextR(&reply));
    EXPECT_EQ(reply, B("\x1b[4;9R"));
}

TEST_F(HostScreen, AHugeRepeatCountEndsWithTheSamePage) {
    Connect();
    // Repeating 'A' four billion times would hold the host thread for
    // minutes; the page is the same after far fewer.
    ASSERT_TRUE(direct->SendH(B("\x1b[?7hA\x1b[4000000000b\x1b[1;1HZ")));
    ASSERT_TRUE(WaitForRow(1, u"Z" + std::u16string(79, u'A')));
    // 4,000,000,001 characters: the last one alone on the bottom row, as
    // after every 80th.
    EXPECT_EQ(Row(24), u"A");
    EXPECT_EQ(Row(23), std::u16string(80, u'A'));
}

TEST_F(HostScreen, AResetForgetsTheCharacterARepeatWouldRepeat) {
    Connect();
    ASSERT_TRUE(direct->SendH(B("x\x1b"
                                "c\x1b[3bok")));
    ASSERT_TRUE(WaitForRow(1, u"ok"));
}

// Batches that end inside a control sequence, inside a UTF-8 character and
// inside a line of text (each piece is a batch of its own, after a pause):
// the screen is as if the host had sent everything at once.
TEST_F(HostScreen, PiecesInBatchesOfTheirOwnDrawAsTheWholeWould) {
    Put("app.97.ansi.host.charset", 99);
    Connect();
    const char* const pieces[] = {"\x1b[2J\x1b", "[3;", "5Habc", "def \xE2\x94", "\x80 g\xF0\x9F",
                                  "\x98\x80h"};
    for (const char* piece : pieces) {
        ASSERT_TRUE(direct->SendH(B(piece)));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(WaitForRow(3, u"    abcdef ─ g\U0001F600h")) << std::string(Row(3).begin(), Row(3).end());
}

} // namespace
