// The Peek-Pad over a pseudo-terminal as its port, with the real
// presentation manager delivering its keys and scans to the screen in
// front ("Test").
#include "../view/presentation_support.h"

#include "scanner/PeekPad.h"
#include "scanner/Scanner.h"
#include "view/view.h"
#include "win/keycodes.h"
#include "win/textOutput.h"

#include <chrono>
#include <future>
#include <thread>

namespace pmgrtest {

namespace {

std::string Command(const std::string& body) {
    return "\x1b" + body + "\x7f";
}
std::string Text(const std::string& both) {
    return Command("S@" + both);
}

} // namespace

// The accessory of the given model on COM2 (UTF-8); `anchorColumn` set
// when not negative.
class PeekPad : public PresentationTest {
protected:
    // flow 2: the accessory may stop the terminal's output with XOFF.
    void Configure(uint32_t version, int anchorColumn, uint32_t flow = 0,
                   uint32_t outputTimeout = 2000) {
        ASSERT_EQ(cfg_putFmt(cfgTYPE_UINT, &version, 4, "%s", "peekpad.version"), OSL_OK);
        if (anchorColumn >= 0) {
            uint32_t column = uint32_t(anchorColumn);
            ASSERT_EQ(cfg_putFmt(cfgTYPE_UINT, &column, 4, "%s", "peekpad.anchorcolumn"),
                      OSL_OK);
        }
        setenv("ORVALIS_COM2", pad.path.c_str(), 1);
        oslStatus st = OSL_OK;
        oslSerialPort* port =
            oslSerialPort::Create(2, 12, 2, 0, 0, flow, 20, outputTimeout, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
        task = new PeekPadTask(&st, port, CS_ID_UTF8);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(task->Start(), OSL_OK);
        view.screen = getscreen();
        ASSERT_EQ(setforeground("Test"), OSL_OK);
    }
    void TearDown() override {
        delete task;
        // The link sees the port go.
        for (int i = 0; i < 100 && peekpad_LinkState() != 1; ++i) Step();
        unsetenv("ORVALIS_COM2");
        scanner_SetDisabled(0);
        PresentationTest::TearDown();
    }
    // One redraw of the focused view, some time after the last.
    int Step() {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        return peekpad_Step(&view);
    }
    // Steps until the link mirrors the view.
    void LinkUp() {
        for (int i = 0; i < 200 && peekpad_LinkState() != 8; ++i) Step();
        ASSERT_EQ(peekpad_LinkState(), 8);
    }
    // The link up on an empty screen: only its start went out. Input sent
    // before the port is open would meet the terminal's line discipline.
    void Connected(uint32_t version) {
        LinkUp();
        const std::string start = (version == 2 ? "" : Command("B3")) + Text("Orvalis") +
                                  Command("H0") + Command("C");
        EXPECT_EQ(Wire(start.size()), start);
    }
    std::string Wire(size_t count) { return Pty::Receive(pad.master, count); }
    // The data event in front, as text.
    static std::u16string TakeData() {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!inputpending() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (getinput() != KEY_DATA) return u"(no data)";
        unistring* text = buf_Create(&buf_TextPolicy, 0);
        eventdatatext(text);
        std::u16string got(reinterpret_cast<const char16_t*>(buf_Data(text)),
                           buf_Length(text) / 2);
        buf_Free(text);
        return got;
    }

    Pty pad;
    PeekPadTask* task = nullptr;
    ViewEntry view{};
};

// The link start of each model, then the mirror of the cursor's row: a
// character beyond 8 bits shows as '*'; an unchanged screen sends nothing
// and one changed character sends both lines again.
TEST_F(PeekPad, LinkStartOfModelZeroAndMirror) {
    Configure(0, 5); // lines of 10; the cursor's column shows in column 5
    ASSERT_EQ(scr_putwchs(getscreen(), u"He\u0142lo", 5), 0);
    LinkUp();
    Step();
    const std::string start = Command("B3") + Text("Orvalis") + Command("H0") + Command("C");
    const std::string mirror = Text(std::string(10, ' ') + "He*lo     ");
    EXPECT_EQ(Wire(start.size() + mirror.size()), start + mirror);

    Step(); // unchanged
    ASSERT_EQ(movecursor(1, 1), 0);
    ASSERT_EQ(scr_putwchs(getscreen(), u"J", 1), 0); // the cursor stays in column 1
    Step();
    const std::string moved = Text(std::string(10, ' ') + "    Je*lo ");
    EXPECT_EQ(Wire(moved.size()), moved);
}

TEST_F(PeekPad, LinkStartOfModelTwoHasNoBrightness) {
    Configure(2, -1); // lines of 20, the cursor's column in column 19
    ASSERT_EQ(scr_putwchs(getscreen(), u"Hello", 5), 0);
    LinkUp();
    Step();
    const std::string expected = Text("Orvalis") + Command("H0") + Command("C") +
                                 Text(std::string(20, ' ') + std::string(14, ' ') + "Hello ");
    EXPECT_EQ(Wire(expected.size()), expected);
}

// The 'U' key and a new brightness send the brightness command to models
// 0 and 1 only; model 2 has none.
class PeekPadBrightness : public PeekPad {
protected:
    void Check(uint32_t version, const std::string& expected) {
        Configure(version, -1);
        Connected(version);
        // Each message's data shows the key before it was taken.
        const std::string end = version == 0 ? "C" : "\x17";
        pad.Send("U" "\x02" "1" + end); // 3 + 1
        EXPECT_EQ(TakeData(), u"1");
        peekpad_SetBrightness(1);
        pad.Send("\x02" "2" + end);
        EXPECT_EQ(TakeData(), u"2");
        EXPECT_EQ(Wire(expected.size()), expected);
    }
};

TEST_F(PeekPadBrightness, ModelZero) {
    Check(0, Command("B2") + Command("G") + Command("B5") + Command("G"));
}

TEST_F(PeekPadBrightness, ModelTwoHasNone) {
    Check(2, Command("G") + Command("G"));
}

// While the accessory holds the output off, screens that newer ones
// replace are dropped: when it lets go it gets the acknowledgement that
// waited and the latest screen, once.
TEST_F(PeekPad, StaleScreensAreDroppedWhileTheOutputIsHeld) {
    Configure(2, -1, 2, 30);
    Connected(2);
    pad.Send("\x13"); // XOFF, taken before the message that follows
    pad.Send("\x02" "1\x17");
    EXPECT_EQ(TakeData(), u"1");
    for (const char16_t* text : {u"A", u"B", u"C"}) {
        ASSERT_EQ(scr_putwchs(getscreen(), text, 1), 0);
        Step();
    }
    pad.Send("\x11"); // XON
    pad.Send("\x02" "2\x17");
    EXPECT_EQ(TakeData(), u"2");
    const std::string expected = Command("G") +
                                 Text(std::string(20, ' ') + std::string(16, ' ') + "ABC ") +
                                 Command("G");
    EXPECT_EQ(Wire(expected.size()), expected);
}

// An accessory that holds the output off holds up no redraw, whatever the
// port's output time-out: each step comes back at once, and when the
// accessory lets go the newest screen goes out by itself, once.
TEST_F(PeekPad, RedrawsGoOnWhileTheOutputIsHeldAndTheNewestScreenFollowsWhenLetGo) {
    Configure(2, -1, 2, 60000); // a write that waited would wait a minute
    Connected(2);
    pad.Send("\x13" "E"); // XOFF; the key after it shows it was taken
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!inputpending() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(getinput(), KEY_ENTER);
    bool letGo = false;
    for (const char16_t* text : {u"A", u"B", u"C"}) {
        ASSERT_EQ(scr_putwchs(getscreen(), text, 1), 0);
        auto step = std::async(std::launch::async, [this] { return Step(); });
        const bool back = step.wait_for(kDeadline) == std::future_status::ready;
        EXPECT_TRUE(back) << "the redraw waited for the held-off port";
        if (!back && !letGo) {
            pad.Send("\x11"); // so that the waiting write ends
            letGo = true;
        }
    }
    if (!letGo) pad.Send("\x11");
    const std::string newest = Text(std::string(20, ' ') + std::string(16, ' ') + "ABC ");
    EXPECT_EQ(Wire(newest.size()), newest);
}

// The mirror shows a C1 control as '*'; past the window's last column or
// row it shows the last one.
TEST_F(PeekPad, MirrorClampsToTheWindowAndStarsC1Controls) {
    Configure(0, 5); // lines of 10; the cursor's column shows in column 5
    const std::u16string row = u"0123456789abcdefghijABCDEFGHIJklmno\u0085qrst";
    ASSERT_EQ(row.size(), 40u);
    ASSERT_EQ(scr_putwchs(getscreen(), row.data(), int(row.size())), 0);
    ASSERT_EQ(movecursor(40, 1), 0);
    Connected(0);
    Step();
    const std::string columns = Text(std::string(10, ' ') + "o*qrsttttt");
    EXPECT_EQ(Wire(columns.size()), columns);

    // Display line 0 on the cursor's row, the last: line 1 shows it too.
    uint32_t line = 0;
    ASSERT_EQ(cfg_putFmt(cfgTYPE_UINT, &line, 4, "%s", "peekpad.anchorline"), OSL_OK);
    peekpad_ReadSettings();
    ASSERT_EQ(movecursor(1, 10), 0);
    ASSERT_EQ(scr_putwchs(getscreen(), u"Z", 1), 0);
    Step();
    const std::string rows = Text("    Z         Z     ");
    EXPECT_EQ(Wire(rows.size()), rows);
}

// A data message is acknowledged and typed into the screen in front.
TEST_F(PeekPad, DataMessageIsAcknowledgedAndTyped) {
    Configure(2, -1);
    Connected(2);
    pad.Send("\x02" "a123\x17");
    EXPECT_EQ(Wire(3), "\x1bG\x7f");
    EXPECT_EQ(TakeData(), u"123");

    // Cut over two deliveries, with a second STX inside.
    pad.Send("\x02" "45");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pad.Send("\x02" "b6\x17");
    EXPECT_EQ(Wire(3), "\x1bG\x7f");
    EXPECT_EQ(TakeData(), u"456");
}

// Model 0 ends a message with 0x43 only when it is the last byte received.
TEST_F(PeekPad, ModelZeroEndsAMessageWithTheLastByteC) {
    Configure(0, -1);
    Connected(0);
    pad.Send("\x02" "1C2C");
    EXPECT_EQ(Wire(3), "\x1bG\x7f");
    EXPECT_EQ(TakeData(), u"1C2");
}

// While the scanners are off and after an overlong message nothing is
// acknowledged nor typed; the next message is taken again.
TEST_F(PeekPad, DroppedMessages) {
    Configure(2, -1);
    Connected(2);
    scanner_SetDisabled(1);
    pad.Send("\x02" "999\x17");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    scanner_SetDisabled(0);
    pad.Send("\x02" + std::string(PEEKPAD_MESSAGE_LIMIT + 200, '7') + "\x17");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pad.Send("\x02" "42\x17");
    EXPECT_EQ(Wire(3), "\x1bG\x7f");
    EXPECT_EQ(TakeData(), u"42");
    EXPECT_FALSE(inputpending());
}

// The accessory's keys reach the screen in front without mapping.
TEST_F(PeekPad, KeysReachTheScreenInFront) {
    Configure(2, -1);
    Connected(2);
    pad.Send("ECF2x");
    std::vector<uint16_t> keys;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (keys.size() < 4 && std::chrono::steady_clock::now() < end) {
        for (uint16_t k : TakeKeys())
            keys.push_back(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(keys, (std::vector<uint16_t>{13, 127, 0xE002, 'x'}));
}

} // namespace pmgrtest
