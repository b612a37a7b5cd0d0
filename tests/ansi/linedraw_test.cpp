// Line drawing with the UTF-8 host set, through a session's own host input
// from a TCP-direct test host: a byte 0x20-0x7E is drawn through the set in
// GL, everything else is UTF-8. Each case is sent whole and cut at every
// byte (a batch of the host input ends there), and every cut leaves the
// same screen and cursor.
//
// data/dialog-msgbox-utf8.vt220 is what `dialog --title "Größe" --msgbox
// "Café 東京 naïve" 7 30` wrote on an 80 x 24 pseudo-terminal with
// TERM=vt220 and LANG=C.UTF-8, up to its end after Enter: ncurses
// designates the special graphics into G0 and G1 around every piece of the
// box.
#include "ansi_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

std::string Recording(const char* name) {
    std::ifstream in(std::string(ANSI_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Case = HostTextCase;

std::vector<Case> Cases() {
    auto n = [](int k, char16_t c) { return std::u16string(size_t(k), c); };
    const std::u16string h28 = n(28, u'─'), blank = n(28, u' ');
    return {
        {"dialog's message box",
         Recording("dialog-msgbox-utf8.vt220"),
         {{9, ansi_Cells(26, u"┌" + n(10, u'─') + u"Größe" + n(13, u'─') + u"┐")},
          {10, ansi_Cells(26, u"│ Café 東京 naïve") + n(12, u' ') + u"│"},
          {11, ansi_Cells(26, u"│" + blank + u"│")},
          {12, ansi_Cells(26, u"│" + blank + u"│")},
          {13, ansi_Cells(26, u"├" + h28 + u"┤")},
          {14, ansi_Cells(26, u"│" + n(9, u' ') + u"<  OK  >" + n(11, u' ') + u"│")},
          {15, ansi_Cells(26, u"└" + h28 + u"┘")}},
         24,
         1},
        {"ESC ( 0 draws line drawing, ESC ( B ASCII again",
         "\x1b(0lqqk\x1b(Blqqk",
         {{1, u"┌──┐lqqk"}},
         1,
         9},
        {"SO and SI with the special graphics in G1",
         "\x1b)0\x0elqk\x0flqk\x0ex",
         {{1, u"┌─┐lqk│"}},
         1,
         8},
        {"bytes from 0x80 stay UTF-8 among line drawing",
         "\x1b(0q\xc3\xa9\xe6\x9d\xb1x\x1b(Bx",
         {{1, ansi_Cells(1, u"─é東│x")}},
         1,
         7},
        {"SS2 takes one character from G2", "\x1b*0\x1bNqq", {{1, u"─q"}}, 1, 3},
        {"ESC % G is UTF-8 alone, ESC % @ GL's set again",
         "\x1b(0q\x1b%Gq\x1b%@q\x1b(Bq",
         {{1, u"─q─q"}},
         1,
         5},
        {"U+FEFF takes no column and draws nothing",
         "\x1b[1;78Hab\xef\xbb\xbf\xef\xbb\xbf"
         "cd\x1b[2;5H\xef\xbb\xbf\xe6\x9d\xb1",
         {{1, ansi_Cells(78, u"abc")}, {2, ansi_Cells(1, u"d   東")}},
         2,
         7},
        {"REP repeats the last character, line drawing and UTF-8 ones too",
         "\x1b(0q\x1b[2b\x1b(Bx\xc3\xa9\x1b[2b\xe6\x9d\xb1\x1b[b",
         {{1, ansi_Cells(1, u"───xééé東東")}},
         1,
         12},
        {"a national set with DECNRCM", "\x1b[?42h\x1b(K[\\]\x1b(B[", {{1, u"ÄÖÜ["}}, 1, 5},
    };
}

using LineDrawing = HostTextCuts;

TEST_F(LineDrawing, Utf8HostSetDrawsGLSetWholeOrCutAnywhere) {
    RunCases(99, Cases()); // "Unicode UTF-8"
}

// UTF-8 switched on by the host (ESC % G) while the host set is ASCII.
TEST_F(LineDrawing, Utf8SwitchedOnDrawsWhatCameBeforeItFirst) {
    RunCases(97, {
                     {"the first byte of a double-byte character before ESC % G",
                      "\x1b$(CA\x1b%G\xc3\xa9",
                      {{1, u"Aé"}},
                      1,
                      3},
                     {"line drawing, then UTF-8, then line drawing again",
                      "\x1b(0q\x1b%Gq\xe2\x94\x80\x1b%@q",
                      {{1, u"─q──"}},
                      1,
                      5},
                 });
}

} // namespace
