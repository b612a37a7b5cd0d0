// The keyboard of a real session with the real interpreter, connected to a
// TCP-direct test host: the bytes keys send, local echo and its
// suppression, password echo, and block transmission of qualified areas.
#include "ansi_support.h"

#include "OpenApps/ansi/ANSIKeyboard.h"
#include "text/mapping.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/winServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(KeySequence, EveryKeyOfTheTableIn8BitAnd7BitFormAndTheArrowsWithCursorKeyMode) {
    const struct {
        int key;
        const char* sequence; // 8-bit form
    } table[] = {
        // clang-format off
        {KEY_UP, "\x9b" "A"},     {KEY_DOWN, "\x9b" "B"},   {KEY_RIGHT, "\x9b" "C"},
        {KEY_LEFT, "\x9b" "D"},   {0xE001, "\x8f" "P"},     {0xE002, "\x8f" "Q"},
        {0xE003, "\x8f" "R"},     {0xE004, "\x8f" "S"},     {0xE005, "\x9b" "16~"},
        {0xE006, "\x9b" "17~"},   {0xE007, "\x9b" "18~"},   {0xE008, "\x9b" "19~"},
        {0xE009, "\x9b" "20~"},   {0xE00A, "\x9b" "21~"},   {0xE00B, "\x9b" "23~"},
        {0xE00C, "\x9b" "24~"},   {0xE00D, "\x9b" "25~"},   {0xE00E, "\x9b" "26~"},
        {0xE00F, "\x9b" "28~"},   {0xE010, "\x9b" "29~"},   {0xE011, "\x9b" "31~"},
        {0xE012, "\x9b" "32~"},   {0xE013, "\x9b" "33~"},   {0xE014, "\x9b" "34~"},
        {0xE015, "\x9b" "1~"},    {0xE016, "\x9b" "2~"},    {0xE017, "\x9b" "3~"},
        {0xE018, "\x9b" "4~"},    {0xE019, "\x9b" "5~"},    {0xE01A, "\x9b" "6~"},
        {0xE01B, "\x9b" "41~"},   {0xE01C, "\x9b" "42~"},   {0xE01D, "\x9b" "43~"},
        {0xE01E, "\x9b" "44~"},
        // clang-format on
    };
    auto sevenBit = [](const std::string& s) {
        return std::string("\x1b") + (uint8_t(s[0]) == 0x9B ? "[" : "O") + s.substr(1);
    };
    for (const auto& row : table) {
        char out[ANSI_KEY_SEQUENCE_BYTES];
        const bool arrow = row.key >= KEY_LEFT && row.key <= KEY_DOWN;
        for (bool cursorKeys : {false, true}) {
            std::string expected = row.sequence;
            if (arrow && cursorKeys) expected[0] = char(0x8F);
            ASSERT_TRUE(ansi_KeySequence(row.key, false, cursorKeys, out)) << std::hex << row.key;
            EXPECT_EQ(std::string(out), expected) << std::hex << row.key << " " << cursorKeys;
            ASSERT_TRUE(ansi_KeySequence(row.key, true, cursorKeys, out));
            EXPECT_EQ(std::string(out), sevenBit(expected)) << std::hex << row.key;
        }
    }
    char out[ANSI_KEY_SEQUENCE_BYTES];
    for (int key : {0xE000, 0xE01F, 0xE030, 0xE041, 0xE072, 0xE077, 0xE07B, 0xE09F})
        EXPECT_FALSE(ansi_KeySequence(key, true, false, out)) << std::hex << key;
}

class Keyboard : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        // The session's own interpreter and keyboard.
        ansi_SetInterpreterFactory(nullptr);
        ansi_SetKeyboardFactory(nullptr);
        // Typed text waits 500 ms after the last key, so that a slow
        // machine still sends one burst.
        Put("app.97.ansi.xmitmode.xmitwait", 5);
    }

    // Connects and waits until the host thread has cleared the screen.
    void Start() {
        Connect();
        Host("S");
        ASSERT_TRUE(WaitRow(1, "S"));
        Host("\x1b[2J\x1b[H");
        ASSERT_TRUE(WaitRow(1, ""));
    }
    void Host(const std::string& bytes) { ASSERT_TRUE(direct->SendH(B(bytes))); }
    void Keys(const std::vector<uint16_t>& keys) {
        ASSERT_EQ(scr_putkeys(keys.data(), int(keys.size()), term->Screen()), 1);
    }
    void Type(const std::string& text) { Keys(std::vector<uint16_t>(text.begin(), text.end())); }
    std::string Row(int row) {
        return UnderScreen([&](ScreenRecord& s) {
            const TextLine& line = s.active->lines[row - 1];
            std::string text;
            for (uint32_t i = 0; i < line.used; ++i)
                text.push_back(line.text[i] == 0 ? ' ' : char(line.text[i]));
            return text;
        });
    }
    bool WaitRow(int row, const std::string& text) {
        return WaitUntil([&] { return Row(row) == text; }, 10000);
    }
    std::string Sent(int ms = 5000) {
        Bytes payload;
        if (!direct->NextR(&payload, ms)) return "<nothing>";
        return std::string(payload.begin(), payload.end());
    }
    std::pair<int, int> Cursor() {
        return UnderScreen([&](ScreenRecord& s) {
            return std::make_pair(s.active->cursorRow + 1, s.active->cursorColumn + 1);
        });
    }
};

TEST_F(Keyboard, KeysSendTheirSequencesInTheModesTheHostSets) {
    Start();
    const struct {
        const char* host; // sets the modes first
        std::vector<uint16_t> keys;
        const char* sent;
    } cases[] = {
        {"", {KEY_UP}, "\x1b[A"},
        {"\x1b[?1h", {KEY_UP}, "\x1bOA"},
        {"\x1b[?1l\x1b G",
         {0xE005},
         "\x9b"
         "16~"},
        {"",
         {KEY_LEFT},
         "\x9b"
         "D"},
        // A key without a sequence sends nothing: the next frame is F1's.
        {"\x1b F", {0xE030, 0xE001}, "\x1bOP"},
        {"\x1b[20h", {'\r'}, "\r\n"},
        {"\x1b[20l", {'\r'}, "\r"},
        // A control goes at once, without waiting for the pause.
        {"", {0x03}, "\x03"},
    };
    for (const auto& c : cases) {
        Host(std::string(c.host) + "\x1b[H*");
        ASSERT_TRUE(WaitRow(1, "*"));
        Host("\x1b[2J\x1b[H");
        ASSERT_TRUE(WaitRow(1, ""));
        Keys(c.keys);
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(Keyboard, TypedTextIsEchoedAndLeavesInOneSendAfterThePause) {
    Start();
    Type("hello");
    EXPECT_EQ(Sent(), "hello");
    EXPECT_EQ(Row(1), "hello");
}

std::atomic<int> sounds{0};
oslStatus CountSound(int) {
    ++sounds;
    return OSL_OK;
}

// Keys the host's lock (KAM) drops beep, a scan once; none reaches the host.
TEST_F(Keyboard, KeysTheLockedKeyboardDropsBeep) {
    const winSoundPlayer previous = win_SetSoundPlayer(&CountSound);
    sounds = 0;
    Start();
    Host("\x1b[2h\x1b[5n");
    ASSERT_EQ(Sent(), "\x1b[0n");
    Type("ab");
    Keys({KEY_ENTER, KEY_F30}); // F30 too: no form is shown
    uint8_t* scan = static_cast<uint8_t*>(std::malloc(3));
    std::memcpy(scan, "123", 3);
    ASSERT_EQ(inq_PostData(&term->Screen()->input, 3u << 16 | CS_ID_UTF8, scan, 3), OSL_OK);
    EXPECT_TRUE(WaitUntil([] { return sounds == 5; }, 10000)) << sounds;
    Host("\x1b[2l\x1b[5n");
    ASSERT_EQ(Sent(), "\x1b[0n");
    Type("c");
    EXPECT_EQ(Sent(), "c");
    EXPECT_EQ(sounds, 5);
    win_SetSoundPlayer(previous);
}

TEST_F(Keyboard, TheHostsEchoIsSwallowedAndAWrongEchoUndoesTheLocalOne) {
    Start();
    Host("\x1b[2;1H~~~~\x1b[1;1H");
    ASSERT_TRUE(WaitRow(2, "~~~~"));
    // Typed over cells that held text, so the undo has something to put
    // back.
    Host("\x1b[2;1H");
    ASSERT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(2, 1); }));
    Type("ab");
    EXPECT_EQ(Sent(), "ab");
    ASSERT_TRUE(WaitRow(2, "ab~~"));
    Host("ab");
    Type("cd");
    EXPECT_EQ(Sent(), "cd");
    ASSERT_TRUE(WaitRow(2, "abcd"));
    // 'c' is the host's echo; 'x' is not: the local 'd' goes and the
    // interpreter draws "x" where it was.
    Host("cx");
    EXPECT_TRUE(WaitRow(2, "abcx"));
    EXPECT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(2, 5); }));
    // The queue is empty again: the host's text is drawn as it comes.
    Host("yz");
    EXPECT_TRUE(WaitRow(2, "abcxyz"));
}

// A wide character typed at the last column is echoed at the start of the
// next row, and that is where a wrong echo from the host undoes it.
TEST_F(Keyboard, AWideCharacterTypedAtTheLastColumnIsEchoedAndUndoneOnTheNextRow) {
    Put("app.97.ansi.host.charset", 83); // EUC-KR
    Start();
    Host("\x1b[?7h\x1b[1;80H");
    ASSERT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(1, 80); }));
    Keys({0xC5B4});
    EXPECT_EQ(Sent(), "\xBE\xEE");
    const auto cells = [&](int row) {
        return UnderScreen([&](ScreenRecord& s) {
            const TextLine& line = s.active->lines[row - 1];
            return std::u16string(line.text, line.used);
        });
    };
    EXPECT_EQ(cells(2), u"\xC5B4\xFEFF");
    EXPECT_EQ(Cursor(), std::make_pair(2, 3));
    Host("x");
    EXPECT_TRUE(WaitRow(2, "x"));
    EXPECT_EQ(cells(1), u"");
}

TEST_F(Keyboard, EntriesTheHostDropsAreNotUndone) {
    Start();
    Type("ab");
    EXPECT_EQ(Sent(), "ab");
    ASSERT_TRUE(WaitRow(1, "ab"));
    Host("\x90s2\x9cxy");
    EXPECT_TRUE(WaitRow(1, "abxy"));
}

TEST_F(Keyboard, AFullEchoQueueSendsTheCharacterButDoesNotDrawIt) {
    Start();
    Type(std::string(26, 'q'));
    EXPECT_EQ(Sent(), std::string(26, 'q'));
    EXPECT_EQ(Row(1), std::string(25, 'q'));
}

TEST_F(Keyboard, WithoutSuppressionTheHostsEchoIsDrawnToo) {
    Start();
    Host("\x1b[12l");
    Host("*");
    ASSERT_TRUE(WaitRow(1, "*"));
    Type("ab");
    EXPECT_EQ(Sent(), "ab");
    Host("ab");
    EXPECT_TRUE(WaitRow(1, "*abab"));
}

TEST_F(Keyboard, PasswordEchoShowsStarsKeepsTheTraceSecretAndOnlyEnterEndsIt) {
    // Plain local echo: a host that does not echo the password leaves the
    // stars on the screen.
    Put("app.97.ansi.kbdmode.echomode", 0);
    Start();
    ASSERT_EQ(console->DispatchLine("ansi d1"), OSL_OK);
    ASSERT_TRUE(WaitUntil([&] { return term->TraceBits() == 1; }));
    Keys({KEY_ANSI_PASSWORD});
    ASSERT_TRUE(WaitUntil([&] { return term->PasswordEcho(); }));
    EXPECT_TRUE(UnderScreen([](ScreenRecord& s) { return s.input.secretInput; }));
    Type("abc");
    EXPECT_EQ(Sent(), "abc");
    EXPECT_EQ(Row(1), "***");
    EXPECT_TRUE(WaitUntil([&] { return log->Contains("XMT(3): '***'"); }));
    EXPECT_FALSE(log->Contains("abc"));
    // A host report in the middle of the password leaves the echo on.
    Host("\x1b[c");
    EXPECT_EQ(Sent(), "\x1b[?62;1;2;6c");
    Type("d");
    EXPECT_EQ(Sent(), "d");
    EXPECT_EQ(Row(1), "****");
    Type("\r");
    EXPECT_EQ(Sent(), "\r");
    EXPECT_TRUE(WaitUntil([&] { return !term->PasswordEcho(); }));
    EXPECT_FALSE(UnderScreen([](ScreenRecord& s) { return s.input.secretInput; }));
    Type("e");
    EXPECT_EQ(Sent(), "e");
    EXPECT_TRUE(WaitUntil([&] { return log->Contains("XMT(1): 'e'"); }));
}

// A field of ten cells on row 2, fenced by a protected area after it.
class BlockMode : public Keyboard {
protected:
    void Field(const char* define) {
        Host(std::string("\x1b[2;1H\x1b[2K") + define + "\x1b[2;11H\x1b[1o\x1b[2;1H*\x1b[2;1H");
        ASSERT_TRUE(WaitRow(2, "*"));
        Host("\x1b[2;1H\x1b[K");
        ASSERT_TRUE(WaitRow(2, ""));
    }
};

TEST_F(BlockMode, ANumericFieldRefusesLettersAndSendsOnlyTheCellsBeforeTheCursor) {
    Put("app.97.ansi.xmitmode.blockmode.satm", 0);
    Put("app.97.ansi.xmitmode.blockmode.ttm", 0);
    Put("app.97.ansi.xmitmode.blockmode.xmitkey", 1);
    Start();
    Field("\x1b[3o");
    Type("x5$7");
    ASSERT_TRUE(WaitRow(2, "5$7"));
    Keys({KEY_LEFT, 0xE001});
    EXPECT_EQ(Sent(), "5$\x1bOP");
}

TEST_F(BlockMode, AFullAutoEnterFieldTransmitsWithEnterAndTheEndOfBlock) {
    Put("app.97.ansi.xmitmode.blockmode.satm", 0);
    Put("app.97.ansi.xmitmode.blockmode.xmitkey", 1);
    PutUni("app.97.ansi.xmitmode.blockmode.eobchars", u"#");
    Start();
    Host("\x1b[2;1H\x1b[>20o\x1b[2;4H\x1b[1o\x1b[2;1H");
    ASSERT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(2, 1); }));
    Type("12");
    ASSERT_TRUE(WaitRow(2, "12"));
    Type("3");
    EXPECT_EQ(Sent(), "123\r#");
}

TEST_F(BlockMode, ScannedDataFillsTheFieldAndTransmitsAtItsEndButNotWhileTheKeyboardIsLocked) {
    Put("app.97.ansi.xmitmode.blockmode.satm", 0);
    Put("app.97.ansi.xmitmode.blockmode.xmitkey", 1);
    Start();
    Field("\x1b[>20o");
    auto scan = [&](const std::string& data) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(data.size()));
        std::memcpy(copy, data.data(), data.size());
        ASSERT_EQ(inq_PostData(&term->Screen()->input, uint32_t(data.size()) << 16 | CS_ID_UTF8,
                               copy, uint16_t(data.size())),
                  OSL_OK);
    };
    Host("\x1b[2h\x1b[5n");
    ASSERT_EQ(Sent(), "\x1b[0n");
    Type("9");
    scan("11");
    Host("\x1b[2l\x1b[5n");
    ASSERT_EQ(Sent(), "\x1b[0n");
    scan("4711");
    // The whole field: its empty cells send nothing but a tab at the stop
    // in column 9.
    EXPECT_EQ(Sent(), "4711\t\r");
    EXPECT_EQ(Row(2), "4711");
}

// Fields A (2,1)-(2,5), B (2,11)-(2,15) and C (4,3)-(4,6), protected areas
// between them; row 1 lies in no area.
class FieldMoves : public BlockMode {
protected:
    void Layout() {
        Host("\x1b[2;1H\x1b[0o\x1b[2;6H\x1b[1o\x1b[2;11H\x1b[0o\x1b[2;16H\x1b[1o"
             "\x1b[4;3H\x1b[0o\x1b[4;7H\x1b[1o\x1b[5n");
        ASSERT_EQ(Sent(), "\x1b[0n");
    }
    void From(int row, int column) {
        Host("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H\x1b[5n");
        ASSERT_EQ(Sent(), "\x1b[0n");
    }
};

TEST_F(FieldMoves, MovementKeysGoFromFieldToField) {
    Start();
    Layout();
    const struct {
        int row, column;
        std::vector<uint16_t> keys;
        int toRow, toColumn;
    } cases[] = {
        {2, 5, {KEY_RIGHT}, 2, 11},
        {2, 11, {KEY_LEFT}, 2, 5},
        {2, 15, {KEY_RIGHT}, 4, 3},
        // Nothing before (2,1) is in an area: the cursor stays.
        {2, 1, {KEY_LEFT, KEY_RIGHT}, 2, 2},
        {2, 4, {KEY_DOWN}, 4, 4},
        {4, 4, {KEY_UP}, 2, 4},
        {2, 3, {KEY_SHIFT_RIGHT}, 2, 11},
        {4, 4, {KEY_SHIFT_LEFT}, 2, 11},
        {2, 12, {KEY_SHIFT_DOWN}, 4, 3},
        {4, 5, {KEY_SHIFT_UP}, 2, 1},
    };
    for (const auto& c : cases) {
        From(c.row, c.column);
        Keys(c.keys);
        EXPECT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(c.toRow, c.toColumn); }))
            << c.row << "," << c.column << " -> " << Cursor().first << "," << Cursor().second;
    }
}

TEST_F(FieldMoves, BackspaceBlanksTheCellBeforeOrTheFullFieldsLast) {
    Start();
    Layout();
    From(2, 1);
    Type("abc\b");
    ASSERT_TRUE(WaitRow(2, "ab"));
    Type("xyz");
    ASSERT_TRUE(WaitRow(2, "abxyz"));
    // On the last cell, which holds a character: that cell goes, the
    // cursor stays; then the one before goes.
    Type("\b");
    EXPECT_TRUE(WaitRow(2, "abxy"));
    EXPECT_EQ(Cursor(), std::make_pair(2, 5));
    Type("\b");
    EXPECT_TRUE(WaitRow(2, "abx"));
    EXPECT_EQ(Cursor(), std::make_pair(2, 4));
}

TEST_F(BlockMode, FieldExitJustifiesAndFills) {
    Start();
    const struct {
        const char* define;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"\x1b[9o", "ab", "ab        "},
        {"\x1b[6;5o", "12", "0000000012"},
        {"\x1b[0o", "ab", "ab"},
    };
    for (const auto& c : cases) {
        Field(c.define);
        Type(c.typed);
        ASSERT_TRUE(WaitRow(2, c.typed));
        // Next field: the field is left.
        Keys({KEY_SHIFT_RIGHT});
        EXPECT_TRUE(WaitRow(2, c.shown)) << Row(2);
        Host("\x1b[>2J");
    }
}

TEST_F(BlockMode, TheTransferModesChooseTheRanges) {
    Start();
    // Areas of four cells holding "abc" at (1,1) and "def" at (2,1), each
    // fenced by a protected area; the cursor on 'f'.
    Host("\x1b[1;1H\x1b[0o\x1b[1;5H\x1b[1o\x1b[2;1H\x1b[0o\x1b[2;5H\x1b[1o"
         "\x1b[1;1Habc\x1b[2;1Hdef\x1b[2;3H");
    ASSERT_TRUE(WaitRow(2, "def"));
    const std::string tabs(9, '\t');
    const struct {
        const char* modes;
        std::string sent;
    } cases[] = {
        {"\x1b[15;16;17l", "de"},
        {"\x1b[16h", "def"},
        {"\x1b[15h", "abc\ndef"},
        {"\x1b[16l", "abc\nde"},
        {"\x1b[15l\x1b[17h", "abc" + tabs + "\nde"},
        {"\x1b[14h", "abcde"},
    };
    for (const auto& c : cases) {
        Host(std::string(c.modes) + "\x1b[2;3H\x1b[5n");
        ASSERT_EQ(Sent(), "\x1b[0n");
        Keys({0xE001});
        EXPECT_EQ(Sent(), c.sent) << c.sent;
    }
}

} // namespace
