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

// The cases of both host sets, with `wide` a wide character's host bytes
// (U+C5B4) and `w` the character.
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
         "\x1b[?7l\x1b[9;79H" + wide + "d\x1b[?7h",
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
         Times(40, wide) + "ab\x1b[0Q\x1b[1;1H\x1b[@\x1b[1Q",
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
