// The host's columns, through a session's own host input from a TCP-direct
// test host, each case whole and cut at every byte: the cursor keeps the
// column the host names, also the second cell of a wide character; a
// character written, inserted or deleted on either half of a wide
// character blanks the other half; a wide character pushed past the page's
// edge is blanked.
//
// data/bash-readline-cjk.vt220 is what bash 5.2 (`bash --norc`, PS1='$ ',
// LANG=C.UTF-8, TERM=vt220) wrote on an 80 x 24 pseudo-terminal while
// `echo 中文字abc` was typed, then Ctrl+E, Ctrl+B five times, Y and Enter:
// readline steps back over the wide characters a column at a time with BS
// and inserts Y before 文.
#include "ansi_support.h"

#include "OpenApps/ansi/ANSIMarks.h"
#include "OpenApps/ansi/ANSIUtf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Recording(const char* name) {
    std::ifstream in(std::string(ANSI_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string Times(int n, const std::u16string& text) {
    std::u16string out;
    for (int k = 0; k < n; ++k)
        out += text;
    return out;
}

std::string Times(int n, const std::string& text) {
    std::string out;
    for (int k = 0; k < n; ++k)
        out += text;
    return out;
}

using Columns = HostTextCuts;

// What ansi_TakesNoColumn and the UTF-8 stretch's decoder answer without
// the table holds none of the characters the table gives no column.
TEST(NoColumn, TheTableIsAskedForEveryCharacterThatTakesNone) {
    for (uint32_t c = 0x300; c < 0x10000; ++c) {
        if (!ansi_NoColumnInTable(char16_t(c))) continue;
        EXPECT_TRUE(ansi_TakesNoColumn(char16_t(c))) << c;
        const uint8_t utf8[3] = {uint8_t(c < 0x800 ? 0xC0 | c >> 6 : 0xE0 | c >> 12),
                                 uint8_t(c < 0x800 ? 0x80 | (c & 0x3F) : 0x80 | ((c >> 6) & 0x3F)),
                                 uint8_t(0x80 | (c & 0x3F))};
        size_t used = 0;
        EXPECT_EQ(ansi_Utf8Char(utf8, c < 0x800 ? 2 : 3, nullptr, &used), -1) << c;
    }
}

// The cases of both host sets, with `wide` a wide character's host bytes
// (U+C5B4) and `w` the character. Autowrap is off unless a case turns it
// on (and off again: the mode is the settings' too).
std::vector<HostTextCase> SecondCells(const std::string& wide) {
    const std::u16string w = u"어";
    return {
        {"BS steps back one column at a time over wide characters",
         "\x1b[9;1H" + Times(3, wide) + "abc\b\b\b\b\bY",
         {{9, ansi_Cells(1, w + w + u"Y abc")}},
         9,
         6},
        {"CUF steps onto a second cell, and a character written there blanks the first",
         "\x1b[9;1H" + wide + "abc\r\x1b[C\x1b[CX",
         {{9, ansi_Cells(1, w + u"Xbc")}},
         9,
         4},
        {"CUP and HPA onto second cells",
         "\x1b[2;1H" + wide + wide + "\x1b[2;2HX\x1b[4`Y",
         {{2, u" X Y"}},
         2,
         5},
        {"ECH from a second cell erases both halves",
         "\x1b[1;1H" + wide + "\x1b[1;10HZ\x1b[1;2H\x1b[9X",
         {},
         1,
         2},
        {"CUF to the last column over a wide character, then a character there",
         "\x1b[9;79H" + wide + "\x1b[CQ",
         {{9, ansi_Cells(80, u"Q")}},
         9,
         80},
        {"a wide character in the last two columns leaves the cursor on the last",
         "\x1b[9;79H" + wide,
         {{9, ansi_Cells(79, w)}},
         9,
         80},
        {"a wide character onto the last column wraps and leaves the one there whole",
         "\x1b[?7h\x1b[9;79H" + wide + "\x1b[9;80H" + wide + "\x1b[?7l",
         {{9, ansi_Cells(79, w)}, {10, ansi_Cells(1, w)}},
         10,
         3},
        {"without autowrap a character after it takes the last column",
         "\x1b[?7l\x1b[9;79H" + wide + "d",
         {{9, ansi_Cells(80, u"d")}},
         9,
         80},
        {"DCH on a first cell leaves no filler",
         "\x1b[3;1H" + wide + wide + "\x1b[3;1H\x1b[P",
         {{3, ansi_Cells(2, w)}},
         3,
         1},
        {"DCH on a second cell blanks the first",
         "\x1b[3;1H" + wide + wide + "\x1b[3;2H\x1b[P",
         {{3, ansi_Cells(2, w)}},
         3,
         2},
        {"DCH that ends on a first cell",
         "\x1b[3;1Ha" + wide + "b\x1b[3;1H\x1b[2P",
         {{3, u" b"}},
         3,
         1},
        {"ICH on a second cell blanks the first",
         "\x1b[4;1H" + wide + wide + "\x1b[4;2H\x1b[@",
         {{4, ansi_Cells(4, w)}},
         4,
         2},
        {"insert mode pushes a wide character off the row's end: blanked",
         Times(40, wide) + "\x1b[1;1H\x1b[4hX\x1b[4l",
         {{1, u"X" + ansi_Cells(1, Times(39, w))}},
         1,
         2},
        {"ICH at column 1 the same",
         Times(40, wide) + "\x1b[1;1H\x1b[@",
         {{1, ansi_Cells(2, Times(39, w))}},
         1,
         1},
        {"ICH with the page extent: the wide character cut by the row's end, both halves",
         "\x1b[?7h" + Times(40, wide) + "ab\x1b[0Q\x1b[1;1H\x1b[@\x1b[1Q\x1b[?7l",
         {{1, ansi_Cells(2, Times(39, w))}, {2, u" ab"}},
         1,
         1},
        {"DCH with the page extent: the wide character pulled over the row's end",
         std::string(79, 'x') + "\r\n" + wide + "b\x1b[0Q\x1b[1;1H\x1b[P\x1b[1Q",
         {{1, std::u16string(78, u'x')}, {2, u" b"}},
         1,
         1},
    };
}

TEST_F(Columns, TheHostsCursorKeepsItsColumnOnWideCharactersUtf8) {
    RunCases(99, SecondCells("\xec\x96\xb4")); // "Unicode UTF-8"
}

TEST_F(Columns, TheHostsCursorKeepsItsColumnOnWideCharactersDoubleByte) {
    RunCases(83, SecondCells("\xbe\xee")); // EUC-KR: text runs go through put_chars
}

// Combining marks and U+200B-U+200F take no column, as the host counts
// them: a mark joins the character before it where a precomposed form
// exists, and is not kept where none does.
TEST_F(Columns, MarksTakeNoColumn) {
    RunCases(
        99, {
                {"a mark joins the letter before it", "e\xcc\x81x", {{1, u"éx"}}, 1, 3},
                {"text placed by CUP after marks lands where the host counts",
                 "e\xcc\x81 a\xcc\x88 \xe2\x80\x94 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"
                 "\x1b[1;5HX",
                 {{1, u"é ä X ┌─┐"}},
                 1,
                 6},
                {"two marks, one after the other", "a\xcc\xa3\xcc\x82", {{1, u"ậ"}}, 1, 2},
                {"a mark without a precomposed form", "x\xcc\x81y", {{1, u"xy"}}, 1, 3},
                {"an enclosing mark", "a\xe2\x83\x9dz", {{1, u"az"}}, 1, 3},
                {"U+200B to U+200F",
                 "a\xe2\x80\x8b"
                 "b\xe2\x80\x8d"
                 "c\xe2\x80\x8f"
                 "d",
                 {{1, u"abcd"}},
                 1,
                 5},
                {"a voicing mark joins kana",
                 "\xe3\x81\x8b\xe3\x82\x99",
                 {{1, ansi_Cells(1, u"が")}},
                 1,
                 3},
                {"a mark after the last column neither advances nor wraps",
                 "\x1b[?7h\x1b[1;80He\xcc\x81z\x1b[?7l",
                 {{1, ansi_Cells(80, u"é")}, {2, u"z"}},
                 2,
                 2},
                {"... after a wide character there either",
                 "\x1b[1;79H\xe3\x81\x8b\xe3\x82\x99",
                 {{1, ansi_Cells(79, u"が")}},
                 1,
                 80},
                {"a mark in insert mode inserts nothing",
                 "abc\x1b[1;2H\x1b[4he\xcc\x81\x1b[4l",
                 {{1, u"aébc"}},
                 1,
                 3},
                {"a mark at column 1 has nothing to join", "\x1b[2;1H\xcc\x81z", {{2, u"z"}}, 2, 2},
            });
    // TIS-620: Thai text runs go through put_chars; MAI HAN-AKAT (U+0E31)
    // has no precomposed form.
    RunCases(87, {{"a Thai vowel sign", "\xa1\xd1\xb9", {{1, u"กน"}}, 1, 3}});
}

TEST_F(Columns, BashReadlineEditsALineHoldingWideCharacters) {
    RunCases(
        99,
        {{"bash's own readline: Ctrl+B over wide characters, then Y inserted",
          Recording("bash-readline-cjk.vt220"),
          {{1, ansi_Cells(1, u"$ echo 中Y文字abc")}, {2, ansi_Cells(1, u"中Y文字abc")}, {3, u"$ "}},
          3,
          3}});
}

} // namespace
