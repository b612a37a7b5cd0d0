// Text output: control characters, wrap, scroll, insert, tabs, bell,
// wide characters, erasing, cells by position, formatted output, and the
// stamps of exactly the lines that changed.
#include "text/mapping.h"
#include "win/scrStamp.h"
#include "win/winServices.h"
#include "win_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

namespace {

using wintest::F;
using wintest::kWide;
using wintest::kWide2;
using wintest::ScreenTest;

std::atomic<int> soundsPlayed{0};
std::atomic<int> lastSound{-1};

oslStatus RecordSound(int sound) {
    ++soundsPlayed;
    lastSound = sound;
    return OSL_OK;
}

class Text : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        previousPlayer = win_SetSoundPlayer(&RecordSound);
        soundsPlayed = 0;
    }
    void TearDown() override {
        win_SetSoundPlayer(previousPlayer);
        ScreenTest::TearDown();
    }
    // 8-bit text through the UTF-8 set (ASCII stands for itself).
    void UseUtf8() {
        wintest::LogCapture quiet; // no data file here: only UTF-8 is registered
        ini_chs();
        ASSERT_EQ(selectcharset(CS_ID_UTF8), 0);
    }
    std::vector<uint32_t> Stamps() const {
        std::vector<uint32_t> s;
        for (int r = 0; r < Active()->innerRows; ++r)
            s.push_back(Row(r)->stamp);
        return s;
    }
    // The rows whose stamps changed since `before`.
    std::vector<int> Changed(const std::vector<uint32_t>& before) const {
        std::vector<int> rows;
        for (int r = 0; r < Active()->innerRows; ++r)
            if (Row(r)->stamp != before[size_t(r)]) rows.push_back(r);
        return rows;
    }
    winSoundPlayer previousPlayer = nullptr;
};

TEST_F(Text, ReturnAloneReturnsLineFeedAloneDoesNot) {
    for (char c : std::string("P\rQ\nR"))
        ASSERT_EQ(putch(c), 0);
    EXPECT_EQ(RowText(0), u"Q");
    EXPECT_EQ(RowText(1), std::u16string(u"\0R", 2));
    EXPECT_EQ(cursorcolumn(), 3);
    EXPECT_EQ(cursorrow(), 2);
}

TEST_F(Text, ControlsWithTheirBitOff) {
    ASSERT_EQ(settextbits2(0), 0);
    ASSERT_EQ(putch(10), 0); // written as a character
    EXPECT_EQ(RowText(0), u"\n");
    UseUtf8();
    ASSERT_EQ(putchs("\n\t\a\x7f", 4), 0); // dropped
    EXPECT_EQ(RowText(0), u"\n");
    EXPECT_EQ(cursorcolumn(), 2);
    EXPECT_EQ(soundsPlayed.load(), 0);
}

TEST_F(Text, PutchsLineFeedAlsoReturns) {
    UseUtf8();
    Puts("ab\ncd\r\nef");
    EXPECT_EQ(RowText(0), u"ab");
    EXPECT_EQ(RowText(1), u"cd");
    EXPECT_EQ(RowText(2), u"ef");
}

TEST_F(Text, Tabs) {
    const int stops[] = {9, 17, 25};
    for (int stop : stops) {
        ASSERT_EQ(putch(9), 0);
        EXPECT_EQ(cursorcolumn(), stop);
    }
    ASSERT_EQ(movecursor(79, 1), 0);
    ASSERT_EQ(putch(9), 0);
    EXPECT_EQ(cursorcolumn(), 80);
    ASSERT_EQ(putch(9), 0);
    EXPECT_EQ(cursorcolumn(), 80);
}

TEST_F(Text, BellAndDelete) {
    ASSERT_EQ(settextbits2(WIN_BITS2_DEFAULT | WIN_BITS2_BELL | WIN_BITS2_DEL), 0);
    Write(u"ab");
    ASSERT_EQ(putch(7), 0);
    EXPECT_EQ(soundsPlayed.load(), 1);
    EXPECT_EQ(lastSound.load(), WIN_SOUND_NORMAL);
    EXPECT_EQ(RowText(0), u"ab");
    ASSERT_EQ(putch(127), 0); // destructive backspace
    EXPECT_EQ(RowText(0), u"a");
    EXPECT_EQ(cursorcolumn(), 2);
    ASSERT_EQ(movecursor(1, 1), 0);
    ASSERT_EQ(putch(127), 0); // nothing left of column 1
    EXPECT_EQ(RowText(0), u"a");
    EXPECT_EQ(beep(), 0);
    EXPECT_EQ(soundsPlayed.load(), 2);
}

TEST_F(Text, WrapAndItsAbsence) {
    Write(std::u16string(81, u'x'));
    EXPECT_EQ(RowText(0), std::u16string(80, u'x'));
    EXPECT_EQ(RowText(1), u"x");

    // A wide character at the last column: the rest of the row goes and
    // the character starts the next row.
    ASSERT_EQ(movecursor(80, 3), 0);
    Write(u"q");
    ASSERT_EQ(movecursor(80, 3), 0);
    Write(std::u16string(1, kWide));
    EXPECT_EQ(RowText(2), u"");
    EXPECT_EQ(RowText(3), std::u16string(1, kWide) + F);
    EXPECT_EQ(cursorcolumn(), 3);
    EXPECT_EQ(cursorrow(), 4);

    // Without wrap the last column takes every further character.
    ASSERT_EQ(settextbits1(0), 0);
    ASSERT_EQ(movecursor(80, 6), 0);
    Write(u"abc");
    EXPECT_EQ(RowText(5), std::u16string(79, 0) + u"c");
    EXPECT_EQ(cursorcolumn(), 80);
    ASSERT_EQ(movecursor(79, 7), 0);
    Write(std::u16string(2, kWide));
    EXPECT_EQ(RowText(6), std::u16string(78, 0) + kWide + F);
    EXPECT_EQ(cursorcolumn(), 79); // on the wide character's first cell
}

TEST_F(Text, ScrollingMovesOnlyTheRegionAndStampsItsLines) {
    for (int r = 0; r < 25; ++r)
        Row(r)->text[0] = char16_t('A' + r), Row(r)->used = 1;
    ASSERT_EQ(setscrollregion(5, 10), 0);
    ASSERT_EQ(movecursor(3, 10), 0);
    std::vector<uint32_t> before = Stamps();
    UseUtf8();
    Puts("\n");
    EXPECT_EQ(cursorrow(), 10);
    EXPECT_EQ(cursorcolumn(), 1);
    EXPECT_EQ(RowText(3), u"D");
    EXPECT_EQ(RowText(4), u"F"); // row 5 now shows what row 6 held
    EXPECT_EQ(RowText(8), u"J");
    EXPECT_EQ(RowText(9), u""); // the cleared line at the region's bottom
    EXPECT_EQ(RowText(10), u"K");
    EXPECT_EQ(Changed(before), (std::vector<int>{4, 5, 6, 7, 8, 9}));

    // Scrolling off: a new line from the last row goes to the active top.
    ASSERT_EQ(settextbits1(WIN_BITS1_WRAP), 0);
    ASSERT_EQ(movecursor(1, 25), 0);
    Puts("\n");
    EXPECT_EQ(cursorrow(), 1);
    // Scrolling on, the cursor below the scroll region: it stops at the
    // last row.
    ASSERT_EQ(settextbits1(WIN_BITS1_DEFAULT), 0);
    ASSERT_EQ(movecursor(1, 25), 0);
    Puts("\n");
    EXPECT_EQ(cursorrow(), 25);
}

TEST_F(Text, WritingOnTheLastRowScrollsTheWindow) {
    ASSERT_EQ(movecursor(1, 1), 0);
    Write(u"top");
    ASSERT_EQ(movecursor(78, 25), 0);
    Write(u"abcd");
    EXPECT_EQ(RowText(0), u""); // "top" scrolled away
    EXPECT_EQ(RowText(23), std::u16string(77, 0) + u"abc");
    EXPECT_EQ(RowText(24), u"d");
}

TEST_F(Text, InsertMode) {
    Write(u"PQR");
    ASSERT_EQ(settextbits1(WIN_BITS1_DEFAULT | WIN_BITS1_INSERT), 0);
    ASSERT_EQ(movecursor(1, 1), 0);
    Write(u"X");
    EXPECT_EQ(RowText(0), u"XPQR");
    // In a full row the last character falls off.
    ASSERT_EQ(movecursor(1, 2), 0);
    ASSERT_EQ(settextbits1(WIN_BITS1_DEFAULT), 0);
    std::u16string full;
    for (int i = 0; i < 80; ++i)
        full += char16_t('a' + i % 26);
    Write(full);
    ASSERT_EQ(settextbits1(WIN_BITS1_DEFAULT | WIN_BITS1_INSERT), 0);
    ASSERT_EQ(movecursor(1, 2), 0);
    Write(u"Z");
    EXPECT_EQ(RowText(1), u"Z" + full.substr(0, 79));
    // Deleting in insert mode pulls the rest left.
    ASSERT_EQ(movecursor(1, 1), 0);
    ASSERT_EQ(delch(), 0);
    EXPECT_EQ(RowText(0), u"PQR");
}

TEST_F(Text, DeleteKeepsTheAttributeEraseDoesNot) {
    ASSERT_EQ(setattr(0x20), 0);
    Write(u"abc");
    ASSERT_EQ(movecursor(2, 1), 0);
    ASSERT_EQ(delch(), 0);
    EXPECT_EQ(RowText(0), std::u16string(u"a\0c", 3));
    EXPECT_EQ(Row(0)->attributes[1], 0x20);
    ASSERT_EQ(movecursor(3, 1), 0);
    ASSERT_EQ(erasech(), 0);
    EXPECT_EQ(RowText(0), std::u16string(u"a\0", 2));
    EXPECT_EQ(Row(0)->attributes[2], 0);
    ASSERT_EQ(movecursor(1, 1), 0);
    ASSERT_EQ(delchs(5), 0);
    EXPECT_EQ(Row(0)->used, 2u); // attributes kept the cells
    uint8_t a = 0;
    ASSERT_EQ(getxyattr(1, 1, &a), 0);
    EXPECT_EQ(a, 0x20);
    EXPECT_EQ(isemptyxy(1, 1), 0);
    EXPECT_EQ(isemptyxy(3, 1), 1);
    EXPECT_EQ(isemptyxy(90, 1), 1);
}

TEST_F(Text, CursorMoves) {
    uint32_t sequence = screen->sequence;
    EXPECT_EQ(movecursor(0, 1), WIN_BAD_ARGUMENT);
    EXPECT_EQ(movecursor(81, 1), WIN_BAD_ARGUMENT);
    EXPECT_EQ(movecursor(1, 26), WIN_BAD_ARGUMENT);
    EXPECT_EQ(cursorcolumn(), 1);
    EXPECT_EQ(screen->sequence, sequence);

    Write(std::u16string(u"a") + kWide + u"b");
    ASSERT_EQ(movecursor(3, 1), 0); // the wide character's second cell
    EXPECT_EQ(cursorcolumn(), 2);
    ASSERT_EQ(cursorright(), 0); // over the second cell
    EXPECT_EQ(cursorcolumn(), 4);
    ASSERT_EQ(cursorleft(), 0);
    EXPECT_EQ(cursorcolumn(), 2);
    ASSERT_EQ(movecursor(1, 1), 0);
    ASSERT_EQ(cursorleft(), 0); // wraps to the last column
    EXPECT_EQ(cursorcolumn(), 80);
    ASSERT_EQ(cursorright(), 0);
    EXPECT_EQ(cursorcolumn(), 1);
    ASSERT_EQ(cursorup(), 0); // wraps to the last row
    EXPECT_EQ(cursorrow(), 25);
    ASSERT_EQ(cursordown(), 0);
    EXPECT_EQ(cursorrow(), 1);
    ASSERT_EQ(movecursor(3, 2), 0);
    ASSERT_EQ(cursorup(), 0); // onto the second cell: back to the first
    EXPECT_EQ(cursorcolumn(), 2);
    EXPECT_GT(screen->sequence, sequence);
}

TEST_F(Text, TheFillerItselfTakesNoRoom) {
    Write(u"ab");
    ASSERT_EQ(movecursor(2, 1), 0);
    Write(std::u16string(1, F));
    EXPECT_EQ(RowText(0), std::u16string(u"a") + F);
    EXPECT_EQ(cursorcolumn(), 2);
}

TEST_F(Text, ClearingAndStampsOfExactlyTheChangedLines) {
    ASSERT_EQ(movecursor(1, 3), 0);
    std::vector<uint32_t> before = Stamps();
    uint32_t sequence = screen->sequence;
    Write(u"hello");
    EXPECT_EQ(Changed(before), std::vector<int>{2});
    EXPECT_GT(screen->sequence, sequence);

    before = Stamps();
    ASSERT_EQ(movecursor(3, 3), 0);
    ASSERT_EQ(clreol(), 0);
    EXPECT_EQ(RowText(2), u"he");
    EXPECT_EQ(Changed(before), std::vector<int>{2});

    before = Stamps();
    ASSERT_EQ(clearwin(), 0); // lines already empty keep their stamps
    EXPECT_EQ(Changed(before), std::vector<int>{2});
    EXPECT_EQ(RowText(2), u"");
    EXPECT_EQ(cursorcolumn(), 1);
    EXPECT_EQ(cursorrow(), 1);
}

TEST_F(Text, EightBitAndConversions) {
    UseUtf8();
    Puts("\xc3\xa9\xe2\x82\xac!");
    EXPECT_EQ(RowText(0), u"\u00e9\u20ac!");
    // A failed conversion writes nothing.
    EXPECT_EQ(putchs("ok\xff", 3), 1);
    EXPECT_EQ(RowText(0), u"\u00e9\u20ac!");
    EXPECT_EQ(putchs("\xe2\x82", 2), 1); // cut at the end
    EXPECT_EQ(putch(0xe9), WIN_FAILURE); // a lone UTF-8 lead byte
    putstr("xy");
    EXPECT_EQ(RowText(0), u"\u00e9\u20ac!xy");
    EXPECT_EQ(putxystr(0, 1, "z"), WIN_BAD_ARGUMENT);
    ASSERT_EQ(putxystr(1, 2, "z"), 0);
    EXPECT_EQ(RowText(1), u"z");
}

TEST_F(Text, LongTextIsConvertedWhole) {
    UseUtf8();
    std::string text(70000, 'x'); // far beyond a text buffer's 16-bit lengths
    text += 'E';
    Puts(text);
    EXPECT_EQ(RowText(23), std::u16string(80, u'x'));
    EXPECT_EQ(RowText(24), u"E");
}

TEST_F(Text, FormattedOutput) {
    ASSERT_EQ(scrprintf("%d-%s|", 42, "ab"), 6);
    const char16_t wide[] = {u'w', 0x4E00, 0};
    ASSERT_EQ(wscrprintf("%S.", wide), 3);
    EXPECT_EQ(RowText(0), std::u16string(u"42-ab|w") + kWide + F + u".");
}

TEST_F(Text, RepeatedCharactersAndCellsByPosition) {
    ASSERT_EQ(scr_putwchn(nullptr, u'=', 90), 0);
    EXPECT_EQ(RowText(0), std::u16string(80, u'='));
    EXPECT_EQ(RowText(1), std::u16string(10, u'='));
    EXPECT_EQ(scr_putwchn(nullptr, u'=', 0), 0);

    // Written in place: neither the cursor nor the attributes change.
    int column = cursorcolumn();
    ASSERT_EQ(setxyattr(5, 4, 0x07), 0);
    char16_t units[] = {u'h', u'i'};
    CsBuffer in{CS_ID_UCS2, 4, 4, reinterpret_cast<uint8_t*>(units)};
    ASSERT_EQ(putxychs(5, 4, &in), 0);
    EXPECT_EQ(RowText(3).substr(4), u"hi");
    EXPECT_EQ(Row(3)->attributes[4], 0x07);
    EXPECT_EQ(cursorcolumn(), column);
    EXPECT_EQ(putxychs(5, 4, nullptr), WIN_BAD_ARGUMENT);
    EXPECT_EQ(putxychs(80, 4, &in), WIN_BAD_ARGUMENT);

    UseUtf8();
    uint8_t bytes[8] = {};
    CsBuffer out{CS_ID_UTF8, sizeof bytes, 0, bytes};
    ASSERT_EQ(getxychs(5, 4, 2, &out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), out.length), "hi");
}

TEST_F(Text, SavedImagesAndMovedText) {
    Write(u"keep me");
    WindowImage* image = nullptr;
    ASSERT_EQ(scr_saveimage(&image), 0);
    ASSERT_EQ(clearwin(), 0);
    ASSERT_EQ(scr_restoreimage(image), 0);
    EXPECT_EQ(RowText(0), u"keep me");
    scr_freeimage(image);

    ASSERT_EQ(scr_movetext(1, 1, 4, 1, 3, 2), 0);
    EXPECT_EQ(RowText(1), std::u16string(u"\0\0keep", 6));
    EXPECT_EQ(scr_movetext(0, 1, 4, 1, 3, 2), WIN_BAD_ARGUMENT);
}

TEST_F(Text, NoWindowNoOutput) {
    ASSERT_EQ(win_DestroyAll(nullptr), OSL_OK);
    EXPECT_EQ(putch('a'), WIN_FAILURE);
    EXPECT_EQ(putchs("a", 1), OSL_NOT_FOUND);
    EXPECT_EQ(scr_putwch(nullptr, u'a'), WIN_FAILURE);
    EXPECT_EQ(scr_putwchs(nullptr, u"a", 1), OSL_NOT_FOUND);
    EXPECT_EQ(movecursor(1, 1), WIN_FAILURE);
    EXPECT_EQ(cursorcolumn(), 0);
    EXPECT_EQ(scrprintf("x"), WIN_FAILURE);
}

} // namespace

// --- Runs ---------------------------------------------------------------------

// A window written by runs ends exactly as one written a character at a
// time: cells, used lengths and cursor, over small windows where wrap,
// scroll, wide characters at the last column, the filler, character 0 and
// insert mode meet often.
class Runs : public ScreenTest {
protected:
    struct State {
        std::vector<std::u16string> rows;
        std::vector<std::vector<uint8_t>> attributes;
        int column, row;
        bool operator==(const State&) const = default;
        friend void PrintTo(const State& s, std::ostream* out) {
            *out << "cursor (" << s.column << ", " << s.row << ")";
            for (size_t r = 0; r < s.rows.size(); ++r) {
                *out << "\n  |";
                for (size_t i = 0; i < s.rows[r].size(); ++i)
                    *out << std::hex << unsigned(s.rows[r][i]) << "/"
                         << unsigned(s.attributes[r][i]) << std::dec << " ";
            }
        }
    };
    static State Of(const WindowRecord* w) {
        State s{{}, {}, w->cursorColumn, w->cursorRow};
        for (int r = 0; r < w->innerRows; ++r) {
            const TextLine* line = &w->lines[r];
            s.rows.push_back(wintest::Text(line));
            s.attributes.emplace_back(line->attributes, line->attributes + line->used);
        }
        return s;
    }
    // Two windows of the same size, rows and cursor; the second one's id.
    WindowRecord* Twin(uint32_t id, int columns, int rows, uint32_t bits1, uint32_t seed) {
        WindowRecord* w = win_Open(1, 1, columns, rows, nullptr, id, 0, true); // now active
        if (w == nullptr || settextbits1(bits1) != 0 || setattr(0x40) != 0 ||
            setscrollregion(2, rows - 1) != 0) // a scroll region inside the window
            return nullptr;
        uint32_t r = seed;
        auto next = [&r](uint32_t n) {
            r = r * 1103515245u + 12345u;
            return (r >> 16) % n;
        };
        for (int row = 0; row < rows; ++row) {
            std::u16string text;
            while (int(text.size()) < columns - 1 && next(4) != 0)
                text += next(3) == 0 ? std::u16string{kWide, F} : std::u16string(1, u'p');
            wintest::Fill(&w->lines[row], text, 0x07);
        }
        w->cursorRow = int(next(uint32_t(rows)));
        w->cursorColumn = int(next(uint32_t(columns)));
        return w;
    }
    static std::u16string Text(uint32_t seed, size_t n) {
        const char16_t alphabet[] = {u'a', u'b', u'c', u'd', kWide, kWide2, 0, F};
        std::u16string text;
        uint32_t r = seed * 7919u + 1;
        for (size_t i = 0; i < n; ++i) {
            r = r * 1103515245u + 12345u;
            uint32_t k = (r >> 16) % 32;
            text += alphabet[k < 24 ? k % 4 : 4 + k % 4]; // mostly narrow
        }
        return text;
    }
};

TEST_F(Runs, WriteAsCharactersOneAtATime) {
    const uint32_t modes[] = {WIN_BITS1_DEFAULT, WIN_BITS1_SCROLL, WIN_BITS1_WRAP,
                              WIN_BITS1_DEFAULT | WIN_BITS1_INSERT, WIN_BITS1_INSERT};
    const int widths[] = {1, 2, 7, 10};
    for (uint32_t bits1 : modes) {
        for (int columns : widths) {
            for (uint32_t seed = 1; seed <= 40; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << "bits1 " << bits1 << ", columns " << columns << ", seed " << seed);
                WindowRecord* runs = Twin(1, columns, 5, bits1, seed);
                WindowRecord* single = Twin(2, columns, 5, bits1, seed);
                ASSERT_NE(runs, nullptr);
                ASSERT_NE(single, nullptr);
                ASSERT_EQ(Of(runs), Of(single));
                std::u16string text = Text(seed, 5 + seed * 3);
                ASSERT_EQ(win_putwchs(runs, text.data(), int(text.size())), 0);
                for (char16_t c : text)
                    ASSERT_EQ(win_putwch(single, c), 0);
                ASSERT_EQ(Of(runs), Of(single));
            }
        }
    }
}

// One call stamps each line it changed once, newer than every stamp
// before it, and the screen after them; a scroll stamps every row it
// moved, also across the counter's wrap and in windows taller than 64
// rows.
TEST_F(Runs, OneStampPerChangedLineNewerThanAllBefore) {
    struct Case {
        const char* name;
        int rows;        // of a window made for the case (0: the screen's)
        int row, column; // cursor, 0-based
        std::u16string text;
        std::vector<int> changed;
        uint32_t counter; // 0: as it stands
    };
    std::vector<int> all25, all70;
    for (int r = 0; r < 25; ++r)
        all25.push_back(r);
    for (int r = 0; r < 70; ++r)
        all70.push_back(r);
    std::u16string twoRows = std::u16string(79, u'x') + kWide + u"yz"; // wide at the end
    const Case cases[] = {
        {"three rows", 0, 2, 70, std::u16string(100, u'a'), {2, 3, 4}, 0},
        {"wide at line end", 0, 5, 0, twoRows, {5, 6}, 0},
        {"scroll", 0, 24, 0, u"abc\nd", all25, 0},
        {"tall window", 70, 69, 0, u"q\n", all70, 0},
        {"scroll across the wrap", 0, 24, 0, u"\n\n", all25, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rows > 0) { // a window taller than the screen, on top
            WindowRecord* tall = win_CreateWindow(10, c.rows, 0, 9);
            ASSERT_NE(tall, nullptr);
            win_Show(nullptr, tall);
        }
        WindowRecord* w = Active();
        w->cursorRow = c.row;
        w->cursorColumn = c.column;
        for (int r = 0; r < w->innerRows; ++r)
            wintest::Fill(&w->lines[r], u"old");
        if (c.counter != 0) scr_testing::SetStampCounter(c.counter);
        std::vector<uint32_t> before;
        for (int r = 0; r < w->innerRows; ++r)
            before.push_back(w->lines[r].stamp);
        const uint32_t last = scr_NextStamp();

        // Through putchs, as a session writes: runs and line feeds in one call.
        ASSERT_EQ(putchs(reinterpret_cast<const char*>(c.text.data()), int(c.text.size() * 2)), 0);

        std::vector<int> changed;
        std::set<uint32_t> stamps;
        for (int r = 0; r < w->innerRows; ++r) {
            uint32_t stamp = w->lines[r].stamp;
            if (stamp == before[size_t(r)]) continue;
            changed.push_back(r);
            stamps.insert(stamp);
            EXPECT_TRUE(scr_StampIsNewer(stamp, last)) << "row " << r;
            EXPECT_TRUE(scr_StampIsNewer(screen->sequence, stamp)) << "row " << r;
        }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(stamps.size(), changed.size()); // a stamp of its own each
        // Nothing else was taken: one stamp per changed line, one for the
        // screen.
        uint32_t expected = last;
        for (size_t k = 0; k < changed.size() + 2; ++k)
            if (++expected == 0) expected = 1;
        EXPECT_EQ(scr_NextStamp(), expected);
        if (c.rows > 0) {
            ASSERT_EQ(win_DestroyWindow(nullptr, 9), OSL_OK);
        }
    }
}
