// The line store: one line's cells and stamps, backing stores, cells by
// position, window images and the move of text within a window.
#include "win/TextLine.h"
#include "win/lineStore.h"
#include "win_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using wintest::F;
using wintest::Fill;
using wintest::kWide;
using wintest::kWide2;
using wintest::Text;

// Each test gets a fresh line of ten cells, so index 10 is the first one out of range and the
// error cases below are built around that width.
class Line : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(line_Init(&line, 10), OSL_OK); }
    void TearDown() override { line_Free(&line); }
    TextLine line{};
};

TEST_F(Line, InitClearAndStamps) {
    EXPECT_EQ(line.used, 0u);
    EXPECT_NE(line.stamp, 0u);
    uint32_t before = line.stamp;
    EXPECT_EQ(line_Clear(&line), OSL_OK); // empty: stamp kept
    EXPECT_EQ(line.stamp, before);
    Fill(&line, u"ab");
    EXPECT_EQ(line_Clear(&line), OSL_OK);
    // The stamp has to grow when content goes, since a reader comparing stamps would otherwise
    // take the emptied line for the old one.
    EXPECT_GT(line.stamp, before);
    EXPECT_EQ(line.used, 0u);
    EXPECT_EQ(line.text[0], 0);

    TextLine none{};
    EXPECT_EQ(line_Init(nullptr, 4), OSL_BAD_PARAMETER);
    EXPECT_EQ(line_Init(&none, 0), OSL_BAD_PARAMETER);
    // A zeroed record, with no cells, is what marks the end of a run of lines; an initialised line
    // with no text is not an end.
    EXPECT_TRUE(line_IsEnd(&none));
    EXPECT_FALSE(line_IsEnd(&line));
    EXPECT_EQ(line_Clear(&none), OSL_BAD_PARAMETER);
}

TEST_F(Line, AttributesAloneKeepCellsInUse) {
    // Index 5 plus three cells gives a used length of 8, although no character was written: a
    // nonzero attribute counts as use.
    ASSERT_EQ(line_FillAttr(&line, 5, 0x20, 3, LINE_ATTR_SET), OSL_OK);
    EXPECT_EQ(line.used, 8u);
    EXPECT_EQ(line_GetAttr(&line, 7), 0x20);
    ASSERT_EQ(line_FillAttr(&line, 5, 0x01, 3, LINE_ATTR_OR), OSL_OK);
    EXPECT_EQ(line_GetAttr(&line, 6), 0x21);
    // Cells 6 and 7 go to zero but cell 5 still holds 0x21, so the used length stops at 6.
    // Clearing cell 5 as well drops it straight to 0, because cells 0 to 4 hold neither text nor
    // attributes.
    ASSERT_EQ(line_FillAttr(&line, 6, 0x00, 2, LINE_ATTR_AND), OSL_OK);
    EXPECT_EQ(line.used, 6u); // the cleared cells at the end leave the used length
    ASSERT_EQ(line_FillAttr(&line, 5, 0x00, 1, LINE_ATTR_AND), OSL_OK);
    EXPECT_EQ(line.used, 0u);
    EXPECT_EQ(line_FillAttr(&line, 8, 1, 3, LINE_ATTR_SET), OSL_BAD_PARAMETER);
}

TEST_F(Line, CellKindsAndOutsideTheUsedLength) {
    Fill(&line, std::u16string(u"a") + kWide + F + u"b");
    EXPECT_EQ(line_CellKind(&line, 0), LINE_CELL_ORDINARY);
    EXPECT_EQ(line_CellKind(&line, 1), LINE_CELL_FIRST);
    EXPECT_EQ(line_CellKind(&line, 2), LINE_CELL_SECOND);
    EXPECT_EQ(line_CellKind(&line, 9), LINE_CELL_ORDINARY);
    EXPECT_EQ(line_GetChar(&line, 9), 0);
    EXPECT_EQ(line_SplitWide(&line, 0), OSL_BAD_DATA);
    // Named by its second cell, the wide character still loses both halves: cells 1 and 2 become 0
    // and b keeps its place.
    EXPECT_EQ(line_SplitWide(&line, 2), OSL_OK);
    // The explicit length 4 is needed because the string constructor would otherwise stop at the
    // first zero cell.
    EXPECT_EQ(Text(&line), std::u16string(u"a\0\0b", 4));
}

// Writes over and into wide characters, as a table of cases.
TEST_F(Line, WritesMendWideCharacters) {
    struct Case {
        const char* what;
        std::u16string before;
        uint32_t index;
        char16_t c;
        uint32_t count;
        bool overwrite;
        std::u16string after;
    };
    const std::u16string w = std::u16string(1, kWide) + F;
    const std::u16string v = std::u16string(1, kWide2) + F;
    // Overwriting one half of a wide character turns its other half into 0, so no half is left
    // alone. In the last case ten cells are full; the shift puts the wide character's first cell
    // at index 9 with no room for the second, so it is dropped and nine cells remain.
    const Case cases[] = {
        {"ordinary over a first cell", u"a" + w + u"b", 1, u'x', 1, true,
         std::u16string(u"ax\0b", 4)},
        {"ordinary over a second cell", u"a" + w + u"b", 2, u'x', 1, true,
         std::u16string(u"a\0xb", 4)},
        {"wide over the second half of another", u"a" + w + u"b", 2, kWide2, 1, true,
         std::u16string(u"a\0", 2) + v},
        {"wide over two ordinaries", u"abcd", 1, kWide2, 1, true, u"a" + v + u"d"},
        {"two wide copies", u"", 0, kWide, 2, true, w + w},
        {"inserted before", u"abc", 0, u'x', 2, false, u"xxabc"},
        {"inserted past the end", u"ab", 4, u'x', 1, false, std::u16string(u"ab\0\0x", 5)},
        {"insert pushes a wide character off", u"abcdefgh" + w, 0, u'x', 1, false, u"xabcdefgh"},
    };
    for (const Case& c : cases) {
        Fill(&line, c.before);
        uint32_t stamp = line.stamp;
        EXPECT_EQ(line_FillChar(&line, c.index, c.c, 7, c.count, c.overwrite), OSL_OK) << c.what;
        EXPECT_EQ(Text(&line), c.after) << c.what;
        EXPECT_GT(line.stamp, stamp) << c.what;
    }
    EXPECT_EQ(line_FillChar(&line, 9, kWide, 0, 1, true), OSL_BAD_PARAMETER);
    EXPECT_EQ(line_FillChar(&line, 8, u'x', 0, 3, true), OSL_BAD_PARAMETER);
}

// ASCII bytes leave the cells, the used length and the count as the same
// characters written as a run.
TEST_F(Line, AsciiRunsWriteWhatTheWideRunWould) {
    struct Case {
        const char* what;
        std::u16string before;
        uint32_t index;
        const char* bytes;
    };
    const std::u16string w = std::u16string(1, kWide) + F;
    const Case cases[] = {
        {"into an empty line past its end", u"ab", 5, "xy"},
        {"over the first cell of a wide character", u"a" + w + u"b", 1, "x"},
        {"over a second cell", u"a" + w + u"b", 2, "xy"},
        {"up to a wide character's first cell", u"ab" + w, 0, "xyz"},
        {"cut at the line's end", u"abcdefgh", 7, "xyzw"},
        {"the whole line", u"", 0, "0123456789"},
    };
    for (const Case& c : cases) {
        TextLine wide{};
        ASSERT_EQ(line_Init(&wide, 10), OSL_OK);
        // Both lines start with attribute 3 and both writes pass 5, so a cell that only one of
        // them touches shows up in the attribute comparison.
        Fill(&line, c.before, 3);
        Fill(&wide, c.before, 3);
        const std::string bytes = c.bytes;
        const std::u16string units(bytes.begin(), bytes.end());
        uint32_t cells = 0;
        const uint32_t expected =
            line_PutRunCells(&wide, c.index, units.data(), uint32_t(units.size()), 5, false, &cells);
        EXPECT_EQ(line_PutAsciiCells(&line, c.index, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     uint32_t(bytes.size()), 5),
                  expected)
            << c.what;
        EXPECT_EQ(Text(&line), Text(&wide)) << c.what;
        EXPECT_EQ(line.used, wide.used) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(line.attributes, line.attributes + 10),
                  std::vector<uint8_t>(wide.attributes, wide.attributes + 10))
            << c.what;
        line_Free(&wide);
    }
    EXPECT_EQ(line_PutAsciiCells(&line, 10, reinterpret_cast<const uint8_t*>("x"), 1, 0), 0u);
}

TEST_F(Line, EraseKeepsOrDeletes) {
    Fill(&line, u"abcdef", 0x10);
    // With true the two cells become 0 in place: d stays at index 3 and the attributes survive.
    ASSERT_EQ(line_Erase(&line, 1, 2, true), OSL_OK);
    EXPECT_EQ(Text(&line), std::u16string(u"a\0\0def", 6));
    EXPECT_EQ(line_GetAttr(&line, 1), 0x10);

    Fill(&line, u"abcdef", 0x10);
    // With false the tail moves left by two, and the cells it leaves at the end lose text and
    // attributes; index 5 held 0x10 before.
    ASSERT_EQ(line_Erase(&line, 1, 2, false), OSL_OK);
    EXPECT_EQ(Text(&line), u"adef");
    EXPECT_EQ(line.attributes[5], 0);

    // n is limited to the used length; a start past it does nothing.
    ASSERT_EQ(line_Erase(&line, 2, 50, false), OSL_OK);
    EXPECT_EQ(Text(&line), u"ad");
    ASSERT_EQ(line_Erase(&line, 5, 1, false), OSL_OK);

    // Erasing the first half of a wide character orphans nothing.
    Fill(&line, std::u16string(u"a") + kWide + F + u"b");
    // Deleting cell 1 slides the second half into its place; having lost its first half it becomes
    // 0, so four cells shrink to three.
    ASSERT_EQ(line_Erase(&line, 1, 1, false), OSL_OK);
    EXPECT_EQ(Text(&line), std::u16string(u"a\0b", 3));
}

TEST_F(Line, Copies) {
    TextLine other{};
    ASSERT_EQ(line_Init(&other, 10), OSL_OK);
    Fill(&other, u"0123456789");
    Fill(&line, std::u16string(u"ab") + kWide + F + u"cd");

    ASSERT_EQ(line_Copy(&other, &line), OSL_OK);
    EXPECT_EQ(Text(&other), Text(&line));
    EXPECT_EQ(other.text[7], 0); // the rest of its old cells emptied

    // From index 3: the filler that lands first becomes 0.
    ASSERT_EQ(line_CopyFrom(&other, &line, 3, 4), OSL_OK);
    EXPECT_EQ(Text(&other), std::u16string(u"\0cd", 3));
    // A wide character cut at the last cell copied becomes 0.
    ASSERT_EQ(line_CopyFrom(&other, &line, 0, 3), OSL_OK);
    // Cells 0 to 2 are a, b and the first half; once that half is 0 it no longer counts as used,
    // leaving two cells.
    EXPECT_EQ(Text(&other), u"ab");

    // A span written onto the second half of a wide character blanks it.
    Fill(&other, std::u16string(u"x") + kWide + F + u"yz");
    // The index here is the place in the target: the first two cells of line, a and b, land on
    // cells 2 and 3 of other.
    ASSERT_EQ(line_CopySpan(&other, &line, 2, 2), OSL_OK);
    EXPECT_EQ(Text(&other), std::u16string(u"x\0abz", 5));
    EXPECT_EQ(line_CopySpan(&other, &line, 9, 2), OSL_BAD_PARAMETER);

    TextLine narrow{};
    ASSERT_EQ(line_Init(&narrow, 3), OSL_OK);
    EXPECT_EQ(line_Copy(&narrow, &line), OSL_BAD_PARAMETER);
    line_Free(&narrow);
    line_Free(&other);
}

TEST_F(Line, InsertCountAndDump) {
    Fill(&line, u"abc");
    const char16_t text[] = {u'x', kWide};
    ASSERT_EQ(line_InsertChars(&line, 1, text, 3, 2), OSL_OK);
    EXPECT_EQ(Text(&line), std::u16string(u"ax") + kWide + F + u"bc");
    EXPECT_EQ(line_InsertChars(&line, 9, text, 3, 2), OSL_BAD_PARAMETER);
    // Cells 6 to 9 are blank; asking for ten stops at the line's end. A negative count walks
    // backwards from index 9 until it meets c at index 5.
    EXPECT_EQ(line_CountBlank(&line, 6, 10), 4);
    EXPECT_EQ(line_CountBlank(&line, 9, -10), 4);
    EXPECT_EQ(line_CountBlank(&line, 0, 5), 0);

    wintest::LogCapture log;
    line_Dump(&line);
    line_Dump(nullptr);
    std::string out = log.Text();
    EXPECT_NE(out.find("text("), std::string::npos);
    EXPECT_NE(out.find(")=(6)'ax(4e00)(feff)bc'"), std::string::npos) << out;
    // Both cells of the wide character carry the inserted attribute 3, hence three 03 entries for
    // two characters.
    EXPECT_NE(out.find(")=(6) 00 03 03 03 00 00 "), std::string::npos) << out;
    EXPECT_NE(out.find("    ln=NULL\n"), std::string::npos);
}

// --- Backing stores and cells by position ------------------------------------

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        window.innerColumns = 80;
        window.innerRows = 25;
        window.lines = bkst_Create(80, 25);
        ASSERT_NE(window.lines, nullptr);
    }
    void TearDown() override { EXPECT_EQ(bkst_Destroy(window.lines), OSL_OK); }
    // Window rows count from 1 and the line array from 0.
    TextLine* Row(int r) { return &window.lines[r - 1]; }
    WindowRecord window{};
};

TEST_F(Store, MadeAndEnded) {
    // The store holds one record more than its rows: index 25, after row 25, is the end mark.
    EXPECT_TRUE(line_IsEnd(&window.lines[25]));
    EXPECT_EQ(window.lines[24].length, 80u);
    EXPECT_EQ(bkst_Create(0, 5), nullptr);
    EXPECT_EQ(bkst_Destroy(nullptr), OSL_BAD_PARAMETER);
}

TEST_F(Store, CellsByPosition) {
    const char16_t hello[] = {u'h', kWide, u'i'};
    ASSERT_EQ(bkst_PutXYChars(&window, 3, 2, 3, hello), OSL_OK);
    EXPECT_EQ(Text(Row(2)), std::u16string(u"\0\0h", 3) + kWide + F + u"i");
    EXPECT_EQ(bkst_PutXYChars(&window, 79, 2, 3, hello), OSL_BAD_PARAMETER);

    // Writing onto the filler clears the wide character's first cell.
    const char16_t x[] = {u'x'};
    // Column 5 is index 4, the second half: h is at index 2 and the wide character at 3 and 4.
    ASSERT_EQ(bkst_PutXYChars(&window, 5, 2, 1, x), OSL_OK);
    EXPECT_EQ(Text(Row(2)), std::u16string(u"\0\0h\0xi", 6));

    char16_t* got = nullptr;
    uint32_t size = 0;
    // A null pointer makes the call allocate the buffer, which the caller releases with delete[].
    // The six cells run past the used length and read as 0 there.
    ASSERT_EQ(bkst_GetXYChars(&window, 3, 2, 6, &got, &size), OSL_OK);
    EXPECT_EQ(std::u16string(got, size), std::u16string(u"h\0xi\0\0", 6));
    delete[] got;
    char16_t mine[2];
    char16_t* into = mine;
    size = 2;
    // With a buffer supplied, size goes in as its capacity, so only two of the six cells come
    // back.
    ASSERT_EQ(bkst_GetXYChars(&window, 3, 2, 6, &into, &size), OSL_OK);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(mine[1], 0);
    EXPECT_EQ(bkst_GetXYChars(&window, 78, 1, 5, &into, &size), OSL_BAD_PARAMETER);

    uint8_t a = 9;
    ASSERT_EQ(bkst_SetXYAttr(&window, 10, 3, 0x44), OSL_OK);
    EXPECT_EQ(Row(3)->used, 10u);
    ASSERT_EQ(bkst_GetXYAttr(&window, 10, 3, &a), OSL_OK);
    EXPECT_EQ(a, 0x44);
    EXPECT_EQ(bkst_IsXYBlank(&window, 10, 3), 0);
    EXPECT_EQ(bkst_IsXYBlank(&window, 9, 3), 1);
    // A position outside the window counts as blank, while setting an attribute there is an error.
    EXPECT_EQ(bkst_IsXYBlank(&window, 81, 3), 1);
    EXPECT_EQ(bkst_SetXYAttr(&window, 0, 3, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(bkst_GetXYAttr(nullptr, 1, 1, &a), OSL_NOT_FOUND);
}

TEST_F(Store, ImagesSaveAndRestore) {
    Fill(Row(1), u"first", 0x11);
    Fill(Row(25), u"last");
    WindowImage* image = nullptr;
    // The null image pointer asks for a new image, which later saves may reuse or replace; hence
    // the address is passed.
    ASSERT_EQ(saveimage(&window, &image), OSL_OK);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->columns, 80);
    EXPECT_EQ(image->rows, 25);

    Fill(Row(1), u"changed");
    line_Clear(Row(25));
    ASSERT_EQ(restoreimage(&window, image), OSL_OK);
    EXPECT_EQ(Text(Row(1)), u"first");
    EXPECT_EQ(Row(1)->attributes[0], 0x11);
    EXPECT_EQ(Text(Row(25)), u"last");

    // Another size is refused and changes nothing.
    WindowRecord small{};
    small.innerColumns = 40;
    small.innerRows = 10;
    small.lines = bkst_Create(40, 10);
    Fill(&small.lines[0], u"small");
    EXPECT_EQ(restoreimage(&small, image), OSL_BAD_PARAMETER);
    EXPECT_EQ(Text(&small.lines[0]), u"small");
    // The image is reused for a window of fewer rows.
    ASSERT_EQ(saveimage(&small, &image), OSL_OK);
    EXPECT_EQ(image->rows, 10);
    ASSERT_EQ(restoreimage(&small, image), OSL_OK);
    freeimage(image);

    // An image made for narrow lines is made anew for wider ones instead of
    // failing.
    WindowRecord narrow{};
    narrow.innerColumns = 40;
    narrow.innerRows = 25;
    narrow.lines = bkst_Create(40, 25);
    image = nullptr;
    ASSERT_EQ(saveimage(&narrow, &image), OSL_OK);
    // The image keeps its own lines, so the window's store can go before the image is used again.
    bkst_Destroy(narrow.lines);
    // Sixty cells do not fit the image's 40-cell lines. Both windows have 25 rows, so the row
    // count alone does not show that the image is too small.
    Fill(Row(1), std::u16string(60, u'w'));
    ASSERT_EQ(saveimage(&window, &image), OSL_OK);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Text(&image->store[0]), std::u16string(60, u'w'));
    freeimage(image);
    bkst_Destroy(small.lines);
}

// --- movetext -----------------------------------------------------------------

TEST_F(Store, OneRowStreamWrapsAtTheRowEnd) {
    Fill(Row(1), u"0123456789");
    // Columns 75 to 80 take six characters and the remaining four go on at column 1 of row 2.
    ASSERT_EQ(movetext(&window, 1, 1, 10, 1, 75, 1), OSL_OK);
    EXPECT_EQ(Text(Row(1)).substr(74), u"012345");
    EXPECT_EQ(Text(Row(1)).substr(0, 10), u"0123456789"); // not covered: kept
    EXPECT_EQ(Text(Row(2)), u"6789");
}

TEST_F(Store, WholeRowsMoveByOneRotatingTheRecords) {
    std::vector<std::u16string> rows;
    for (int r = 1; r <= 25; ++r) {
        rows.push_back(u"row " + std::u16string(1, char16_t('A' + r)));
        Fill(Row(r), rows.back());
    }
    char16_t* buffer1 = Row(1)->text;
    uint32_t stamp25 = Row(25)->stamp;
    ASSERT_EQ(movetext(&window, 1, 1, 80, 24, 1, 2), OSL_OK);
    EXPECT_EQ(Text(Row(1)), rows[0]); // not covered: kept
    for (int r = 2; r <= 25; ++r)
        EXPECT_EQ(Text(Row(r)), rows[size_t(r - 2)]) << r;
    EXPECT_EQ(Row(2)->text, buffer1); // the record moved, its cells were not copied
    // A different record now sits in row 25; its stamp has to exceed the old one or a reader
    // comparing stamps would miss the change.
    EXPECT_GT(Row(25)->stamp, stamp25);

    // And back up by one.
    ASSERT_EQ(movetext(&window, 1, 2, 80, 25, 1, 1), OSL_OK);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(Text(Row(r)), rows[size_t(r - 1)]) << r;
    EXPECT_EQ(Text(Row(25)), rows[23]);
}

TEST_F(Store, BadPositionsAreRefused) {
    struct Case {
        int left, top, right, bottom, column, row;
    };
    // In order: left of 0, right before left on one row, bottom above top, left past 80 columns,
    // source row 26, destination row 26, and a full window of 2000 cells started one column late.
    const Case bad[] = {
        {0, 1, 5, 1, 1, 2},  {5, 1, 4, 1, 1, 2},  {1, 3, 5, 2, 1, 1},   {81, 1, 5, 2, 1, 1},
        {1, 1, 5, 26, 1, 1}, {1, 1, 5, 1, 1, 26}, {1, 1, 80, 25, 2, 1}, // the destination would run
                                                                        // past the last row
    };
    Fill(Row(1), u"keep");
    for (const Case& c : bad)
        EXPECT_EQ(movetext(&window, c.left, c.top, c.right, c.bottom, c.column, c.row),
                  OSL_BAD_PARAMETER)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    EXPECT_EQ(Text(Row(1)), u"keep");
}

// Any stream, in any direction: the same as copying it aside first and
// laying it out from the destination.
TEST_F(Store, StreamsMoveAsIfCopiedAside) {
    constexpr int kColumns = 12;
    constexpr int kRows = 6;
    WindowRecord w{};
    w.innerColumns = kColumns;
    w.innerRows = kRows;
    w.lines = bkst_Create(kColumns, kRows);
    // The fixed seed repeats the same trials in each run.
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<char16_t> grid(kColumns * kRows);
        for (int r = 0; r < kRows; ++r) {
            std::u16string text;
            for (int c = 0; c < kColumns; ++c)
                text += char16_t('a' + (r * kColumns + c + trial) % 26);
            Fill(&w.lines[r], text);
            std::copy(text.begin(), text.end(), grid.begin() + r * kColumns);
        }
        int top = 1 + int(random() % kRows);
        int bottom = top + int(random() % (kRows - top + 1));
        int left = 1 + int(random() % kColumns);
        int right = 1 + int(random() % kColumns);
        // Right may lie before left only when the stream spans several rows, as it then runs on to
        // the row ends.
        if (top == bottom && right < left) std::swap(left, right);
        // Positions become 0-based offsets. From (3,2) to (5,3): start = 12 + 2 = 14 and length =
        // 24 + 5 - 14 = 15, which is ten cells of row 2 and five of row 3.
        int start = (top - 1) * kColumns + left - 1;
        int length = (bottom - 1) * kColumns + right - start;
        // Adding 1 lets the stream end exactly on the grid's last cell; a larger offset would be
        // refused by movetext.
        int destination = int(random() % (kColumns * kRows - length + 1));
        int column = destination % kColumns + 1;
        int row = destination / kColumns + 1;

        std::vector<char16_t> expected = grid;
        // Reading from grid and not from expected keeps an overlap from feeding moved cells back
        // into the copy.
        std::copy(grid.begin() + start, grid.begin() + start + length,
                  expected.begin() + destination);
        ASSERT_EQ(movetext(&w, left, top, right, bottom, column, row), OSL_OK);
        for (int r = 0; r < kRows; ++r) {
            std::u16string want(expected.begin() + r * kColumns,
                                expected.begin() + (r + 1) * kColumns);
            ASSERT_EQ(Text(&w.lines[r]), want)
                << "trial " << trial << " (" << left << "," << top << ")-(" << right << ","
                << bottom << ") to (" << column << "," << row << "), row " << r;
        }
    }
    bkst_Destroy(w.lines);
}

} // namespace
