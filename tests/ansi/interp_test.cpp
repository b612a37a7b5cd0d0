// The escape-sequence interpreter fed bytes on a screen of its own: the
// cells, attributes and cursor it leaves and the replies it sends.
#include "ansi_harness.h"
#include "harness_world.h"

#include "win/ScreenRecord.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Inherits SetUp and TearDown unchanged, so each test gets its own temporary flash folder and
// loaded resources. The cases of one table share that world, and what keeps them apart is that
// Check builds a new harness for each.
class Interp : public HarnessWorld {};

// Pads expected rows and builds long runs of input. The count is cast to size_t, so a negative n
// would ask for an enormous string instead of an empty one.
std::string Repeat(char c, int n) {
    return std::string(size_t(n), c);
}

// Widens char by char with no decoding, so it is meant for ASCII: where char is signed, a byte
// from 80 up would come out as FFxx. Expected rows with other characters are written as u""
// literals instead.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// One row of a test table, filled in by position, so the order of the fields matters to the
// initialisers below. Input goes to a new harness; the other fields say what must be left
// afterwards.
struct Case {
    const char* name;
    std::string input;
    // Rows not listed are not checked. Row numbers start at 1, and the text is compared without
    // the blanks at the row's end: "abc" stands for a full row of 80 cells and "" for a blank one,
    // while leading blanks count.
    std::vector<std::pair<int, std::string>> rows; // row, its text
    int row;                                       // cursor; 0: not checked
    int column;
    // Compared in each case, also where the cursor is not: an empty string demands that the input
    // caused no reply at all.
    std::string reply;
};

// clang-format off
const Case kCases[] = {
    {"text", "abc", {{1, "abc"}}, 1, 4, ""},
    {"CR LF", "ab\r\ncd", {{1, "ab"}, {2, "cd"}}, 2, 3, ""},
    {"BS", "abc\bX", {{1, "abX"}}, 1, 4, ""},
    {"BS stops at column 1", "\b\bX", {{1, "X"}}, 1, 2, ""},
    {"HT to the next stop", "a\tb", {{1, "a       b"}}, 1, 10, ""},
    {"HT without a stop stays", "\x1b[1;80H\tX", {{1, Repeat(' ', 79) + "X"}}, 1, 80, ""},
    {"CUP", "\x1b[5;10HX", {{5, Repeat(' ', 9) + "X"}}, 5, 11, ""},
    {"CUP is cut to the page", "\x1b[99;999HX", {{24, Repeat(' ', 79) + "X"}}, 24, 80, ""},
    {"CUU stops at row 1", "\x1b[3;3H\x1b[9AX", {{1, "  X"}}, 1, 4, ""},
    {"CUD CUF CUB", "\x1b[2B\x1b[5C\x1b[2DX", {{3, "   X"}}, 3, 5, ""},
    {"CHA HPA VPA", "\x1b[7G\x1b[4dA\x1b[2`B", {{4, " B    A"}}, 4, 3, ""},
    {"CHA outside the page stays", "ab\x1b[81GX", {{1, "abX"}}, 1, 4, ""},
    {"HPR VPR", "\x1b[3a\x1b[2eX", {{3, "   X"}}, 3, 5, ""},
    {"CNL CPL", "ab\x1b[2Ec\x1b[1Fd", {{1, "ab"}, {2, "d"}, {3, "c"}}, 2, 2, ""},
    {"ESC # 8 does nothing, ESC # 9 shows 9", "\x1b#8\x1b#9", {{1, "9"}}, 1, 2, ""},
    {"an unlisted final becomes data", "\x1b[5z", {{1, "z"}}, 1, 2, ""},
    {"an unlisted escape final becomes data", "\x1b" "Y", {{1, "Y"}}, 1, 2, ""},
    {"a control ends a sequence and is performed", "ab\x1b[2\rX", {{1, "Xb"}}, 1, 2, ""},
    {"the character after an intermediate becomes data", "\x1b[ z\x1b[!x", {{1, "zx"}}, 1, 3, ""},
    {"CSI SP @ is ignored", "\x1b[ @a", {{1, "a"}}, 1, 2, ""},
    {"private finals are ignored", "\x1b[?5z\x1b[>9za", {{1, "a"}}, 1, 2, ""},
    {"OSC is skipped to BEL or ST", "\x1b]0;title\x07more\x1b\\X\x9dz\x9cY", {{1, "moreXY"}}, 1, 7, ""},
    {"ED 0 1 2", "abc\r\ndef\x1b[1;2H\x1b[0J", {{1, "a"}, {2, ""}}, 1, 2, ""},
    {"ED 1", "abc\r\ndef\x1b[2;2H\x1b[1J", {{1, ""}, {2, "  f"}}, 2, 2, ""},
    {"ED 2", "abc\x1b[2J", {{1, ""}}, 1, 4, ""},
    {"EL 0 1 2", "abcdef\x1b[1;3H\x1b[1K\r\nxyz\x1b[2K", {{1, "   def"}, {2, ""}}, 2, 4, ""},
    {"ECH", "abcdef\x1b[1;2H\x1b[2X", {{1, "a  def"}}, 1, 2, ""},
    {"ECH with a huge count stops at the page end", "abcdef\r\nxy\x1b[1;2H\x1b[99999999999X",
     {{1, "a"}, {2, ""}}, 1, 2, ""},
    {"DCH within the field", "abcdefghijklmnopqrstu\x1b[2Q\x1b[1;10H\x1b[2P",
     {{1, "abcdefghilmnop  qrstu"}}, 1, 10, ""},
    {"DCH with the page extent pulls up the next line", "abc\r\nxyz\x1b[1;1H\x1b[0Q\x1b[3P",
     {{1, Repeat(' ', 77) + "xyz"}, {2, ""}}, 1, 1, ""},
    {"DCH with the page extent clears what the shorter line below leaves",
     "abcdefghij\r\nxy\x1b[0Q\x1b[1;3H\x1b[5P", {{1, "abhij" + Repeat(' ', 70) + "xy"}, {2, ""}}, 1, 3, ""},
    {"ICH with the page extent pushes the row's end onto the next", "\x1b[1;77Hvwxy\r\nabc"
     "\x1b[0Q\x1b[1;78H\x1b[2@", {{1, Repeat(' ', 76) + "v  w"}, {2, "xyabc"}}, 1, 78, ""},
    {"ICH and DCH at column 1", "abcdef\x1b[1;1H\x1b[2@XY\x1b[1;1H\x1b[3P", {{1, "bcdef"}}, 1, 1, ""},
    {"DCH with a huge count empties the extent", "abcdef\x1b[1Q\x1b[1;2H\x1b[99999999999P",
     {{1, "a"}}, 1, 2, ""},
    {"ICH in the line extent", "abc\x1b[1Q\x1b[1;1H\x1b[2@", {{1, "  abc"}}, 1, 1, ""},
    {"ICH without a field at the cursor does nothing", "abc\x1b[2Q\x1b[1;1H\x1b[2@", {{1, "abc"}}, 1, 1, ""},
    {"ICH in the field", "abcdefghijklmnopq\x1b[2Q\x1b[1;9H\x1b[2@",
     {{1, "abcdefgh  ijklmnq"}}, 1, 9, ""},
    {"SEE above 3 is ignored", "abc\x1b[1Q\x1b[7Q\x1b[1;1H\x1b[1@", {{1, " abc"}}, 1, 1, ""},
    {"IL", "a\r\nb\r\nc\x1b[2;1H\x1b[L", {{1, "a"}, {2, ""}, {3, "b"}, {4, "c"}}, 2, 1, ""},
    {"IL with a huge count blanks to the region end", "a\r\nb\x1b[1;1H\x1b[99999999999L",
     {{1, ""}, {2, ""}}, 1, 1, ""},
    {"DL", "a\r\nb\r\nc\x1b[2;1H\x1b[M", {{1, "a"}, {2, "c"}, {3, ""}}, 2, 1, ""},
    {"IL outside the scroll region does nothing", "a\x1b[3;5r\x1b[1;1H\x1b[L", {{1, "a"}}, 1, 1, ""},
    {"LF scrolls the region", "\x1b[2;3r1\r\n2\r\n3\r\n4", {{1, "1"}, {2, "3"}, {3, "4"}, {4, ""}}, 3, 2, ""},
    {"DECSTBM top > bottom is ignored", "ab\x1b[10;5r", {}, 1, 3, ""},
    {"DECSTBM top only homes", "ab\x1b[5r", {}, 1, 1, ""},
    {"RI at the top inserts a line", "a\x1b[1;1H\x1bM", {{1, ""}, {2, "a"}}, 1, 1, ""},
    {"IND NEL", "ab\x1b" "Dc\x1b" "Ed\x85" "e", {{1, "ab"}, {2, "  c"}, {3, "d"}, {4, "e"}}, 4, 2, ""},
    {"8-bit CSI", "\x9b" "3;3HX", {{3, "  X"}}, 3, 4, ""},
    {"C1 80-83 and 98-9A are text", "\x80", {}, 1, 2, ""},
    {"100 characters without autowrap overwrite column 80",
     Repeat('a', 79) + Repeat('b', 20) + "c", {{1, Repeat('a', 79) + "c"}, {2, ""}}, 1, 80, ""},
    {"80 characters leave pending wrap", "\x1b[?7h" + Repeat('x', 80), {{1, Repeat('x', 80)}}, 1, 80, ""},
    {"the 81st goes to the next line", "\x1b[?7h" + Repeat('x', 80) + "y", {{2, "y"}}, 2, 2, ""},
    {"CR clears pending wrap", "\x1b[?7h" + Repeat('x', 80) + "\rZ", {{1, "Z" + Repeat('x', 79)}, {2, ""}}, 1, 2, ""},
    {"autowrap in one run", "\x1b[?7h" + Repeat('x', 85), {{1, Repeat('x', 80)}, {2, "xxxxx"}}, 2, 6, ""},
    {"insert mode in the line extent", "abc\x1b[1Q\x1b[1;1H\x1b[4hXY\x1b[4lZ", {{1, "XYZbc"}}, 1, 4, ""},
    {"HTS with TSM reset sets the column in every row, TBC 0 clears it",
     "\x1b[3g\x1b[1;20H\x1bH\x1b[5;1H\tX\x1b[2;20H\x1b[0g\x1b[6;1H\tY", {{5, Repeat(' ', 19) + "X"}, {6, "Y"}}, 6, 2, ""},
    {"HTS with TSM set only at the cell", "\x1b[18h\x1b[3g\x1b[1;20H\x1bH\x1b[2;1H\tX\x1b[1;1H\tY",
     {{1, Repeat(' ', 19) + "Y"}, {2, "X"}}, 1, 21, ""},
    {"CHT CBT", "\x1b[2IX\x1b[1;20H\x1b[ZY", {{1, Repeat(' ', 16) + "Y"}}, 1, 18, ""},
    {"CHT with a huge count stays at the last stop", "\x1b[99999999999IX", {{1, Repeat(' ', 72) + "X"}}, 1, 74, ""},
    {"VTS VT", "\x1b[5;1H\x1bJ\x1b[1;3H\x0bX", {{5, "  X"}}, 5, 4, ""},
    {"VT without a line stop stays", "\x0bX", {{1, "X"}}, 1, 2, ""},
    {"CVT", "\x1b[3;1H\x1bJ\x1b[6;1H\x1bJ\x1b[1;1H\x1b[2YX", {{6, "X"}}, 6, 2, ""},
    {"CTC 0 and 2", "\x1b[3g\x1b[1;5H\x1b[0W\x1b[2;1H\tA\x1b[1;5H\x1b[2W\x1b[3;1H\tB", {{2, "    A"}, {3, "B"}}, 3, 2, ""},
    {"DECSC DECRC", "\x1b[3;4H\x1b" "7\x1b[10;10H\x1b" "8X", {{3, "   X"}}, 3, 5, ""},
    {"HTJ moves the field's text to its end", "\x1b[1;9Hab\x1bIX", {{1, Repeat(' ', 14) + "abX"}}, 1, 18, ""},
    {"protected area survives ED", "abcdefgh\x1b[1;5H\x1b[1o\x1b[2J", {{1, "    efgh"}}, 1, 5, ""},
    {"ERM erases protected areas", "abcdefgh\x1b[1;5H\x1b[1o\x1b[6h\x1b[2J", {{1, ""}}, 1, 5, ""},
    {"CSI > 2 J removes the areas", "abcdefgh\x1b[1;5H\x1b[1o\x1b[>2J\x1b[2J", {{1, ""}}, 1, 5, ""},
    {"EF erases the field", "abcdefghijklmnopqrs\x1b[1;12H\x1b[2N", {{1, "abcdefgh        qrs"}}, 1, 12, ""},
    {"EA erases the area", "abcdefghij\x1b[1;3H\x1b[2o\x1b[1;6H\x1b[4o\x1b[1;4H\x1b[2O", {{1, "ab   fghij"}}, 1, 4, ""},
    {"DECSEL keeps DECSCA cells", "\x1b[1\"qAB\x1b[0\"qCD\x1b[2K\x1b[1;1H", {{1, ""}}, 1, 1, ""},
    {"DECSEL", "\x1b[1\"qAB\x1b[0\"qCD\x1b[?2K", {{1, "AB"}}, 1, 5, ""},
    {"DECSED", "\x1b[1\"qA\x1b[0\"qB\r\nC\x1b[?2J", {{1, "A"}, {2, ""}}, 2, 2, ""},
    {"ESC c homes and clears", "abc\x1b" "c", {{1, ""}}, 1, 1, ""},
    {"SS2 takes one character from G2", "\x8e" "AB", {}, 1, 3, ""},
    {"DA", "\x1b[c", {}, 0, 0, "\x1b[?62;1;2;6c"},
    {"DECID", "\x1bZ", {}, 0, 0, "\x1b[?62;1;2;6c"},
    {"DA in 8-bit mode is the same text", "\x1b G\x1b[c", {}, 0, 0, "\x1b[?62;1;2;6c"},
    {"DSR 5 and 6", "\x1b[3;7H\x1b[5;6n", {}, 0, 0, "\x1b[0n\x1b[3;7R"},
    {"DSR 6 in 8-bit mode", "\x1b G\x1b[3;7H\x1b[6n", {}, 0, 0, "\x9b" "3;7R"},
    {"DECSCL 62;2 selects 8-bit replies", "\x1b[62;2\"p\x1b[5n", {}, 0, 0, "\x9b" "0n"},
    {"S7C1T after S8C1T", "\x1b G\x1b F\x1b[5n", {}, 0, 0, "\x1b[0n"},
    {"other DSR answer nothing", "\x1b[7n", {}, 0, 0, ""},
    {"query report", "\x1bP?row;col\x1b\\", {}, 0, 0, "\x1bP?row=24;col=80\x1b\\"},
    {"query report of unknown names gives all", "\x1bP?xyz\x9c", {}, 0, 0,
     "\x1bP?mode=406000;tnum=0;nscr=4;row=24;col=80;del=127;mode2=1;ais=0;aie=0;model=Unknown;ver=15;sess=4\x1b\\"},
    {"status report", "\x1bP!\x1b\\", {}, 0, 0, "\x1bP!m3;v15;S4;s4;cf\x1b\\"},
    {"status report in 8-bit mode", "\x1b G\x90!\x9c", {}, 0, 0, "\x90!m3;v15;S4;s4;cf\x9c"},
    {"a huge parameter saturates instead of wrapping", "abc\x1b[4294967297GX", {{1, "abcX"}}, 1, 5, ""},
};
// clang-format on

void Check(const Case& c) {
    // Adds the case's name to any failure reported below, since the line number alone is the same
    // for the whole table.
    SCOPED_TRACE(c.name);
    // A new harness per case, so modes, tab stops, areas and scroll regions set by one case cannot
    // leak into the next.
    ANSIHarness h;
    // A failed ASSERT returns from Check only. The loop in the calling test goes on, so one
    // harness that does not come up does not hide the results of the remaining cases.
    ASSERT_TRUE(h.Ready());
    h.Feed(c.input);
    for (const auto& [row, text] : c.rows)
        EXPECT_EQ(h.RowText(row), U(text)) << "row " << row;
    // Row 0 marks cases that look at the reply alone; rows on the screen start at 1, so the value
    // cannot be mistaken for a position.
    if (c.row != 0) {
        EXPECT_EQ(h.CursorRow(), c.row);
        EXPECT_EQ(h.CursorColumn(), c.column);
    }
    EXPECT_EQ(h.replies, c.reply);
}

TEST_F(Interp, SequencesLeaveCellsCursorAndReplies) {
    // Example, "DCH within the field": with stops at columns 9 and 17, the cursor at 10 lies in
    // the field of columns 9 to 16, "ijklmnop". Deleting two takes j and k, closes the rest up to
    // "ilmnop" and fills columns 15 and 16 with blanks, so "qrstu" from column 17 on does not
    // move.
    for (const Case& c : kCases)
        Check(c);
}

// Sessions start in the line extent of the setting's default; SEE numbers
// extents the standard way (1 line, 2 field).
// clang-format off
const Case kExtentCases[] = {
    {"DCH at column 1", "hello\r\x1b[P", {{1, "ello"}}, 1, 1, ""},
    {"insert mode at column 1", "abc\r\x1b[4hX", {{1, "Xabc"}}, 1, 2, ""},
    {"ICH in mid-line keeps the line's end", "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\x1b[11C\x1b[2@",
     {{1, "ABCDEFGHIJK  LMNOPQRSTUVWXYZ"}}, 1, 12, ""},
    {"DCH pulls the line's end across tab stops", "abcdefghijklmnopqrstu\x1b[1;11H\x1b[8P",
     {{1, "abcdefghijstu"}}, 1, 11, ""},
    {"SEE 2 is the field", "abcdefghijklmnopqrstu\x1b[2Q\x1b[1;11H\x1b[8P",
     {{1, "abcdefghij      qrstu"}}, 1, 11, ""},
    {"SEE 1 is the line again", "abcdefghijklmnopqrstu\x1b[2Q\x1b[1Q\x1b[1;11H\x1b[8P",
     {{1, "abcdefghijstu"}}, 1, 11, ""},
    {"SEE 0 is the page", "abc\r\nxyz\x1b[1;1H\x1b[0Q\x1b[3P", {{1, Repeat(' ', 77) + "xyz"}}, 1, 1, ""},
};
// clang-format on

TEST_F(Interp, EditingExtentIsTheLineByDefaultAndSeeTranslatesTheHostsNumbering) {
    // These cases send no SEE unless they test it, so they depend on the extent a new session
    // starts with. In the line extent, deleting 8 at column 11 of "abcdefghijklmnopqrstu" takes k
    // to r and pulls "stu" over the stop at column 17; in the field extent the same count ends at
    // column 16.
    for (const Case& c : kExtentCases)
        Check(c);
    // The session and the template keep the setting's numbering.
    const struct {
        // The host's 1 (line) is stored as 2 and its 2 (field) as 1, while 0 and 3 keep their
        // number. The entries run in order on one harness: 4 is expected to leave 3 because the
        // entry before it stored 3.
        const char* see;
        uint16_t extent;
    } kept[] = {{"\x1b[0Q", 0}, {"\x1b[1Q", 2}, {"\x1b[2Q", 1}, {"\x1b[3Q", 3}, {"\x1b[4Q", 3}};
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Checked before anything is fed, since the first SEE in the loop overwrites the starting
    // value.
    EXPECT_EQ(h.Session()->params.editExtent, ANSI_EXTENT_LINE);
    for (const auto& k : kept) {
        h.Feed(k.see);
        // The + 1 skips the ESC, so that a failure prints readable text such as [1Q.
        EXPECT_EQ(h.Session()->params.editExtent, k.extent) << k.see + 1;
        // The template has to follow the session, as it is what a reset takes its values from.
        EXPECT_EQ(h.Template().editExtent, k.extent) << k.see + 1;
    }
    // A session whose setting says field edits within the field.
    h.Session()->params.editExtent = ANSI_EXTENT_FIELD;
    // ED 2 leaves the cursor where it was, so the explicit move to 1;1 is needed before the text.
    // The field around column 11 ends at column 16: only the six characters k to p can go although
    // 8 are asked for, six blanks take their place, and "qrstu" stays.
    h.Feed("\x1b[2J\x1b[1;1Habcdefghijklmnopqrstu\x1b[1;11H\x1b[8P");
    EXPECT_EQ(h.RowText(1), u"abcdefghij      qrstu");
}

// The bytes in two pieces, cut at cut: as text stretches or byte by byte.
void FeedCut(ANSIHarness& h, const uint8_t* bytes, size_t n, size_t cut, bool text) {
    // Both pieces go to the same harness, so whatever the interpreter has half read at the cut
    // must survive until the second call. A cut of 0 or n is allowed and makes one of the pieces
    // empty.
    if (text) {
        h.FeedText(bytes, cut, 80);
        h.FeedText(bytes + cut, n - cut, 80);
    } else {
        h.Feed(bytes, cut);
        h.Feed(bytes + cut, n - cut);
    }
}

// The text in before runs with autowrap already on and must leave the cursor in column 1;
// otherwise the 80 characters would wrap on the way and no wrap would be pending at the end. It
// serves to choose another row, set a line stop or save a cursor first.
std::string Wrapped(const std::string& before = "") {
    return "\x1b[?7h" + before + Repeat('x', 80); // pending wrap in column 80
}

// With pending wrap after the 80th character, every cursor movement
// clears it: the next character lands where the cursor went.
// clang-format off
const Case kPendingWrapCases[] = {
    {"BS", Wrapped() + "\bY", {{1, Repeat('x', 78) + "Yx"}, {2, ""}}, 1, 80, ""},
    {"CUB", Wrapped() + "\x1b[DY", {{1, Repeat('x', 78) + "Yx"}, {2, ""}}, 1, 80, ""},
    {"CUF", Wrapped() + "\x1b[CY", {{1, Repeat('x', 79) + "Y"}, {2, ""}}, 1, 80, ""},
    {"HPR", Wrapped() + "\x1b[aY", {{1, Repeat('x', 79) + "Y"}, {2, ""}}, 1, 80, ""},
    {"HT without a stop", Wrapped() + "\tY", {{1, Repeat('x', 79) + "Y"}, {2, ""}}, 1, 80, ""},
    {"CHT", Wrapped() + "\x1b[IY", {{1, Repeat('x', 79) + "Y"}, {2, ""}}, 1, 80, ""},
    {"CBT", Wrapped() + "\x1b[ZY", {{1, Repeat('x', 72) + "Y" + Repeat('x', 7)}, {2, ""}}, 1, 74, ""},
    {"CHA", Wrapped() + "\x1b[5GY", {{1, "xxxxY" + Repeat('x', 75)}, {2, ""}}, 1, 6, ""},
    {"HPA", Wrapped() + "\x1b[5`Y", {{1, "xxxxY" + Repeat('x', 75)}, {2, ""}}, 1, 6, ""},
    {"CUP", Wrapped() + "\x1b[1;80HY", {{1, Repeat('x', 79) + "Y"}, {2, ""}}, 1, 80, ""},
    {"CUU", Wrapped("\x1b[2;1H") + "\x1b[AY", {{1, Repeat(' ', 79) + "Y"}, {3, ""}}, 1, 80, ""},
    {"CUD", Wrapped() + "\x1b[BY", {{2, Repeat(' ', 79) + "Y"}, {3, ""}}, 2, 80, ""},
    {"VPA", Wrapped() + "\x1b[3dY", {{3, Repeat(' ', 79) + "Y"}, {4, ""}}, 3, 80, ""},
    {"VPR", Wrapped() + "\x1b[eY", {{2, Repeat(' ', 79) + "Y"}, {3, ""}}, 2, 80, ""},
    {"VT", Wrapped("\x1b[3;1H\x1bJ\x1b[1;1H") + "\vY", {{3, Repeat(' ', 79) + "Y"}, {4, ""}}, 3, 80, ""},
    {"CVT", Wrapped("\x1b[3;1H\x1bJ\x1b[1;1H") + "\x1b[YY", {{3, Repeat(' ', 79) + "Y"}, {4, ""}}, 3, 80, ""},
    {"DECRC", Wrapped("\x1b[2;3H\x1b" "7\x1b[1;1H") + "\x1b" "8Y", {{2, "  Y"}, {3, ""}}, 2, 4, ""},
    {"RI", Wrapped("\x1b[2;1H") + "\x1bMY", {{1, Repeat(' ', 79) + "Y"}, {3, ""}}, 1, 80, ""},
    {"IND", Wrapped() + "\x1b" "DY", {{2, Repeat(' ', 79) + "Y"}, {3, ""}}, 2, 80, ""},
};
// clang-format on

TEST_F(Interp, EveryCursorMovementClearsPendingWrap) {
    // Each case moves and then draws one Y. With BS the cursor goes from 80 to 79, Y replaces the
    // x there and the cursor is back at 80. Had the pending wrap survived, Y would have appeared
    // in column 1 of the next row, which is why that row is listed as blank.
    for (const Case& c : kPendingWrapCases)
        Check(c);
}

// Control strings end at ST; CAN and SUB abandon them, BEL also ends an
// OSC, and an ESC that does not make ST begins the next sequence.
// clang-format off
const Case kStringCases[] = {
    {"BEL ends an OSC", "\x1b]0;title\x07more", {{1, "more"}}, 1, 5, ""},
    {"BEL ends an 8-bit OSC", "\x9d" "2;t\x07ok", {{1, "ok"}}, 1, 3, ""},
    {"CAN abandons an OSC", "\x1b]0;title\x18ok", {{1, "ok"}}, 1, 3, ""},
    {"SUB abandons an APC", "\x1b_data\x1aok", {{1, "ok"}}, 1, 3, ""},
    {"BEL does not end a PM", "\x1b^x\x07hidden\x9cok", {{1, "ok"}}, 1, 3, ""},
    {"ESC and a final end an OSC and are performed", "\x1b]0;t\x1b[2;3HX", {{1, ""}, {2, "  X"}}, 2, 4, ""},
    {"ESC ESC ST in an OSC", "\x1b]0;t\x1b\x1b\\ok", {{1, "ok"}}, 1, 3, ""},
    {"CAN abandons a DCS unanswered", "\x1bP?row;col\x18ok\x1b[5n", {{1, "ok"}}, 1, 3, "\x1b[0n"},
    {"SUB abandons a DCS unanswered", "\x90!\x1aok", {{1, "ok"}}, 1, 3, ""},
    {"ESC and a final end a DCS unanswered", "\x1bP?row\x1b[2;3HX", {{2, "  X"}}, 2, 4, ""},
    {"ESC \\ still ends a DCS", "\x1bP?row\x1b\\ok", {{1, "ok"}}, 1, 3, "\x1bP?row=24\x1b\\"},
};
// clang-format on

TEST_F(Interp, ControlStringsEndAtTheirTerminatorsAndNeverSwallowLaterOutput) {
    for (const Case& c : kStringCases)
        Check(c);
}

// Builds parameter lists around the limit of 32. Params(31, "0;") followed by "5;6n" makes 5 the
// 32nd parameter and 6 the 33rd, so the terminal reports its status but must not report the cursor
// position.
std::string Params(int n, const std::string& each) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += each;
    return s;
}

// clang-format off
const Case kSmallFaultCases[] = {
    {"ESC ( takes no ESC as its final", "\x1b(\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC ) takes no CR as its final", "ab\x1b)\rX", {{1, "Xb"}}, 1, 2, ""},
    {"ESC ( % takes no ESC as its final", "\x1b(%\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC $ takes no ESC", "\x1b$\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC $ ( takes no ESC", "\x1b$(\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC % takes no ESC", "\x1b%\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC % and an intermediate take no BS", "abc\x1b% \bX", {{1, "abX"}}, 1, 4, ""},
    {"a designation still works", "\x1b(0q\x1b(Bq", {}, 1, 3, ""},
    {"parameters past the 32nd are dropped", "\x1b[" + Params(31, "0;") + "5;6n", {}, 0, 0, "\x1b[0n"},
    {"digits past the 32nd parameter are dropped", "\x1b[" + Params(31, "0;") + "5;" + Params(40, "66;") + "n",
     {}, 0, 0, "\x1b[0n"},
};
// clang-format on

TEST_F(Interp, DesignationsEndAtAControlAndExtraParametersAreDropped) {
    // A control that arrives where a designation expects its final has to be carried out, not
    // consumed. After "ab", ESC ) and CR, the CR returns the cursor to column 1 and X overwrites
    // the a, giving "Xb".
    for (const Case& c : kSmallFaultCases)
        Check(c);
}

TEST_F(Interp, RenditionsSetTheAttributeBitsOfTheSettings) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Each letter records the rendition in force when it is drawn. 7 gives 32 and 27 takes it
    // away; 4 and 5 together give 128 and 64; 24 removes only the 128, so D keeps 64; 0 clears the
    // rest.
    h.Feed("\x1b[7mA\x1b[27mB\x1b[4;5mC\x1b[24mD\x1b[0mE\x1b[1mF");
    const uint8_t expected[] = {32, 0, 128 | 64, 64, 0, 0}; // bold is 0 by default
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h.Attr(1, i + 1), expected[i]) << i;
    // CSI > Pn ; Ps m changes attributes only, and stops at the page end.
    h.Feed("\x1b[1;2H\x1b[>2;7m");
    // The count of 2 covers columns 2 and 3. B goes from 0 to 32, C gets 32 on top of its 128 and
    // 64, and D, just past the count, keeps 64.
    EXPECT_EQ(h.Attr(1, 2), 32);
    EXPECT_EQ(h.Attr(1, 3), 128 | 64 | 32);
    EXPECT_EQ(h.Attr(1, 4), 64);
    // The characters must be untouched, which separates this sequence from drawing over the cells.
    EXPECT_EQ(h.RowText(1), u"ABCDEF");
    h.Feed("\x1b[1;3H\x1b[>1m");
    // With a count but no rendition given, the sequence acts as rendition 0 and clears all three
    // bits C had collected.
    EXPECT_EQ(h.Attr(1, 3), 0);
    h.Feed("\x1b[24;79H\x1b[>4294967295;7m");
    // From column 79 of the last row only two cells are left, so a count of 4294967295 may reach
    // just these two.
    EXPECT_EQ(h.Attr(24, 79), 32);
    EXPECT_EQ(h.Attr(24, 80), 32);
    // DECSEL blanks characters but keeps their attributes.
    h.Feed("\x1b[2;1H\x1b[7mxy\x1b[?2K");
    EXPECT_EQ(h.RowText(2), u"");
    // Both halves matter: the x is gone, yet its cell still has the 32 it was drawn with.
    EXPECT_EQ(h.Attr(2, 1), 32);
}

TEST_F(Interp, ModesReachTheTemplateSoAResetKeepsThem) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // The literal is split because c is a hex digit and would otherwise become part of the \x1b
    // escape. ESC c is the reset; it comes after the two modes are set, so the checks below see
    // what the reset restored.
    h.Feed("\x1b[4h\x1b[20h\x1b"
           "c");
    EXPECT_TRUE(h.Session()->params.modeBits & ANSI_MODE_IRM);
    EXPECT_TRUE(h.Session()->params.modeBits & ANSI_MODE_LNM);
    // IRM goes off again, which also keeps the text drawn below from being inserted. LNM is left
    // on for the line feed check at the end.
    h.Feed("\x1b[4l\x1b[?1h\x1b[12l");
    EXPECT_FALSE(h.Template().modeBits & ANSI_MODE_IRM);
    EXPECT_TRUE(h.Template().flags2 & ANSI_FLAG2_DECCKM);
    EXPECT_EQ(h.Template().echoMode, 0);
    h.Feed("\x1b[>p");
    EXPECT_EQ(h.Session()->params.echoMode, 1);
    // LNM: line feed also returns.
    h.Feed("ab\ncd");
    // Without LNM the line feed would keep the column and row 2 would read "  cd". The mode still
    // in force is the one set before ESC c, so this also shows that the reset kept it working.
    EXPECT_EQ(h.RowText(2), u"cd");
}

TEST_F(Interp, PagesAreMadeUpToThePageCountAndKeepTheirText) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Set directly in the session, before the first page change, since the number of pages is what
    // stops CSI U from making more.
    h.Session()->params.pages = 2;
    // The second page does not exist yet: moving to it makes it, blank, and pagesMade goes to 2.
    h.Feed("one\x1b[U");
    EXPECT_EQ(h.Session()->pagesMade, 2u);
    EXPECT_EQ(h.RowText(1), u"");
    h.Feed("\x1b[1;1Htwo\x1b[U"); // stays on page 2
    // On the last page a further CSI U neither makes a page nor wraps round to the first; "two"
    // still being on show proves that the page did not change.
    EXPECT_EQ(h.Session()->pagesMade, 2u);
    EXPECT_EQ(h.RowText(1), u"two");
    // The huge count is cut at the first page, whose text must have survived while page 2 was in
    // use.
    h.Feed("\x1b[4000000000V");
    EXPECT_EQ(h.RowText(1), u"one");
    h.Feed("\x1b[>2c"); // shows page 2's image, page 1 stays current
    EXPECT_EQ(h.RowText(1), u"two");
    // The text on the screen and the current page differ at this point, so a check of the text
    // alone could not tell this from a real page change.
    EXPECT_EQ(h.Session()->currentPage, h.Session()->pages.next);
}

TEST_F(Interp, SessionsCycleThroughFourAndDeleteLeavesAFreshOne) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Kept to prove later that cycling comes back to this very session object and not to a new one
    // that looks alike.
    ANSISession* first = h.Sessions().current;
    h.Feed("s1\x1b[>1s");
    EXPECT_EQ(h.Sessions().count, 2);
    EXPECT_EQ(h.RowText(1), u"");
    // The first of these three makes the third session, the second the fourth, and the last finds
    // four in place and wraps round to the first. Hence a count of 4, not 5.
    h.Feed("\x1b[>1s\x1b[>1s\x1b[>1s");
    EXPECT_EQ(h.Sessions().count, 4);
    EXPECT_EQ(h.Sessions().current, first);
    EXPECT_EQ(h.RowText(1), u"s1");
    // "s1" left the cursor in column 3, so the position is restored along with the text.
    EXPECT_EQ(h.CursorColumn(), 3);
    h.Feed("\x1b[>2s");
    EXPECT_EQ(h.Sessions().current->next, nullptr); // the last
    // Four deletions for four sessions: the last one would leave none, so a fresh session takes
    // its place and the count ends at 1. The list must then consist of that session alone, as both
    // its first and its current entry.
    h.Feed("\x1b[>0s\x1b[>0s\x1b[>0s\x1b[>0s");
    EXPECT_EQ(h.Sessions().count, 1);
    ASSERT_NE(h.Sessions().current, nullptr);
    EXPECT_EQ(h.Sessions().first, h.Sessions().current);
    // The harness's log must have stayed empty through all the making and deleting.
    EXPECT_EQ(h.log, "");
}

TEST_F(Interp, ColumnModeRebuildsTheScreenAt132AndBack) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Changing the column mode discards the text, so "abc" must be gone, and both the screen and
    // the page have to take the new width.
    h.Feed("abc\x1b[?3h");
    EXPECT_EQ(screencolumns(), 132);
    EXPECT_EQ(h.Page()->columns, 132);
    EXPECT_EQ(h.RowText(1), u"");
    // A new 132-column page has 16 stops per row.
    int stops = 0;
    // Stops stand at 9, 17 and so on in steps of 8. The last one that fits in 132 columns is 129,
    // which makes 16; a page that kept the stops of 80 columns would have only 9.
    for (int c = 1; c <= 132; ++c)
        stops += ansi_CharTab(h.Page(), 1, c);
    EXPECT_EQ(stops, 16);
    // Column 200 is cut to the new width, not to 80. X is drawn in the last column, and without
    // autowrap the cursor stays there.
    h.Feed("\x1b[1;200HX");
    EXPECT_EQ(h.CursorColumn(), 132);
    h.Feed("\x1b[?3l");
    EXPECT_EQ(screencolumns(), 80);
}

TEST_F(Interp, DeviceStringsChooseTheSupplementalSetAndFont) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // The leading parameter and the characters after !u together pick the set. The second string
    // uses the 8-bit introducer and terminator and must replace the first choice.
    h.Feed("\x1bP1!uA\x1b\\");
    EXPECT_EQ(h.Charsets().Preferred(), 3);
    // The literal is split after \x90 because the 0 that follows is a hex digit and would join the
    // escape.
    h.Feed("\x90"
           "0!u%5\x9c");
    EXPECT_EQ(h.Charsets().Preferred(), 1);
    // Read first instead of assumed, so the check for the rejected number does not depend on which
    // font a new screen asks for.
    const int before = getscreen()->fontRequested;
    h.Feed("\x1bPF99999999999\x1b\\"); // out of range: ignored
    EXPECT_EQ(getscreen()->fontRequested, before);
    h.Feed("\x1bPF12\x1b\\");
    EXPECT_EQ(getscreen()->fontRequested, 12);
    // A string longer than its buffer is cut, and what follows is text.
    h.Feed("\x1bP" + Repeat('x', 1000) + "\x1b\\ok");
    // The interpreter has to go on skipping up to ST after the buffer is full. If it left the
    // string early, some of the x's would show up in front of "ok".
    EXPECT_EQ(h.RowText(1), u"ok");
}

TEST_F(Interp, AreasSplitAndSelectedAreasPairUp) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // An input area from (1, 1); CSI 1 o inside it cuts it before the cursor.
    h.Feed("\x1b[0o\x1b[1;10H\x1b[1o");
    ANSIField* a = ansi_AreaRing(h.Page())->next;
    // The ring closes on the head inside the page, so a next that equals the head means there are
    // no areas. The check must come before the fields are read, as the head is not an area.
    ASSERT_NE(a, &h.Page()->areas);
    EXPECT_EQ(a->endRow, 1);
    EXPECT_EQ(a->endColumn, 9);
    ANSIField* b = a->next;
    EXPECT_EQ(b->startColumn, 10);
    EXPECT_EQ(b->flags, 0x1u | 0x100018u);
    EXPECT_EQ(b->endRow, 24);
    // CSI 7 o: a stop and an area that takes any input, not transmitted.
    h.Feed("\x1b[3;5H\x1b[7o");
    // One sequence has two effects, and both are checked at the cell where the cursor stood.
    EXPECT_TRUE(ansi_CharTab(h.Page(), 3, 5));
    EXPECT_EQ(ansi_FlagsAt(h.Page(), 3, 5), 0x100018u);
    h.Feed("\x1b[4;5H\x1b[11o");
    EXPECT_EQ(ansi_FlagsAt(h.Page(), 4, 5), 0x100018u); // still the area before
    // ESA before SSA: the next SSA before that end closes it.
    h.Feed("\x1b[>2J\x1b[2;10H\x1b"
           "G\x1b[2;3H\x1b"
           "F");
    // CSI > 2 J has emptied the ring, so the first entry is the area made just now. The end was
    // set at column 10 before the start at column 3, and the two must still join into one area
    // covering columns 3 to 10.
    ANSIField* s = ansi_AreaRing(h.Page())->next;
    ASSERT_NE(s, &h.Page()->areas);
    EXPECT_EQ(s->startColumn, 3);
    EXPECT_EQ(s->endColumn, 10);
    EXPECT_EQ(ansi_FlagsAt(h.Page(), 2, 5), 0x40002u);
}

// Cells marked protected (DECSCA) keep the mark as ICH and DCH move them:
// the selective erase afterwards spares exactly them.
TEST_F(Interp, ProtectionMarksMoveWithTheirCells) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Three blanks inserted at 1;1 move row 1 to "   abCDef" and, in the page extent, push three
    // blank cells onto row 2, giving "   ghIJ". Deleting one at 2;2 leaves "  ghIJ", and inserting
    // two at 1;80 pushes it right to "    ghIJ". The selective erase then clears the unmarked
    // letters.
    h.Feed("ab\x1b[1\"qCD\x1b[0\"qef\r\ngh\x1b[1\"qIJ\x1b[0\"q\x1b[0Q"
           "\x1b[1;1H\x1b[3@\x1b[2;2H\x1b[1P\x1b[1;80H\x1b[2@\x1b[?2J");
    // With the page extent: row 1 "   abCDef", row 2 "    ghIJ".
    EXPECT_EQ(h.RowText(1), u"     CD");
    EXPECT_EQ(h.RowText(2), u"      IJ");
}

// An ESC (or CSI) inside a control sequence ends it and begins the next
// one, with a marker or without, and so does one after ESC SP: the next
// sequence is acted on, not drawn.
// Each whole and cut at every byte, byte by byte and a stretch at a time.
// clang-format off
const Case kCutOffCases[] = {
    {"after CSI >", "\x1b[>\x1b[?1l", {{1, ""}}, 1, 1, ""},
    {"after CSI ?", "\x1b[?\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"after a private sequence's parameters", "\x1b[>1;2\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"after a DEC private mode's number", "ab\x1b[?25\x1b" "Dc", {{1, "ab"}, {2, "  c"}}, 2, 4, ""},
    {"without a marker", "\x1b[5\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"after an intermediate", "\x1b[1\"\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"ESC ESC inside", "\x1b[?\x1b\x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"8-bit CSI inside a private one", "\x9b>\x9b" "3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"the next one a report", "\x1b[>5\x1b[6n", {{1, ""}}, 1, 1, "\x1b[1;1R"},
    {"after ESC SP", "\x1b \x1b[3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
    {"8-bit CSI after ESC SP", "\x1b \x9b" "3;3HX", {{1, ""}, {3, "  X"}}, 3, 4, ""},
};
// clang-format on

TEST_F(Interp, AnEscInsideASequenceBeginsTheNextOne) {
    for (const Case& c : kCutOffCases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.input.data());
        const size_t n = c.input.size();
        // The bounds are inclusive: cut 0 and cut n feed the input whole, the values between split
        // it at each place, including between an ESC and the byte after it.
        for (size_t cut = 0; cut <= n; ++cut)
            for (const bool text : {false, true}) {
                // Table entry, way of feeding and cut are all needed to repeat a failure, as the
                // same checks run for each combination.
                SCOPED_TRACE(std::string(c.name) + (text ? ", stretch" : ", byte by byte") +
                             ", cut at " + std::to_string(cut));
                ANSIHarness h;
                ASSERT_TRUE(h.Ready());
                FeedCut(h, bytes, n, cut, text);
                for (const auto& [row, line] : c.rows)
                    EXPECT_EQ(h.RowText(row), U(line)) << "row " << row;
                EXPECT_EQ(h.CursorRow(), c.row);
                EXPECT_EQ(h.CursorColumn(), c.column);
                // However the input is cut, a report must be sent exactly once, neither lost at
                // the cut nor repeated.
                EXPECT_EQ(h.replies, c.reply);
            }
    }
}

// Line drawing (and any set that takes each printable byte to one narrow
// character) is drawn from the bytes as the conversion would draw it, in
// one run or byte by byte, across the row's end.
TEST_F(Interp, LineDrawingIsDrawnAsItsConversionGivesIt) {
    // From column 77 the first four of "lqqqqk" fill row 1 and the other two wrap. ESC ( B returns
    // to ASCII for "ab"; SO draws x from G1 as a line and SI goes back, so y stays a letter; SS2
    // takes only the q from G2, and z is plain again.
    const std::string host = "\x1b[?7h\x1b[1;77H\x1b(0lqqqqk\x1b(Bab\x1b)0\x0ex\x0fy\x1b*0\x8eqz";
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "stretch" : "byte by byte");
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        if (text)
            h.FeedText(reinterpret_cast<const uint8_t*>(host.data()), host.size(), 80);
        else
            h.Feed(host);
        EXPECT_EQ(h.RowText(1), std::u16string(76, u' ') + u"┌───");
        EXPECT_EQ(h.RowText(2), u"─┐ab│y─z");
    }
}

// The upper half of an 8-bit set is drawn from the bytes as its conversion
// gives it, in runs between C1 controls and across the row's end, cut at
// every byte, byte by byte or a stretch at a time: a set that keeps each
// byte (ISO 8859-1), one that maps them (ISO 8859-5), one with bytes it
// has no character for, which are dropped (ISO 8859-7).
TEST_F(Interp, AnEightBitSetsUpperHalfIsDrawnAsItsConversionGivesIt) {
    // Five bytes fill columns 76 to 80 and F0 wraps to row 2. 84 moves down without returning, so
    // x lands in column 2 of row 3. The jump to 3;5 overwrites the y for the first two sets; for
    // ISO 8859-7, AE has no character, so y sits in column 4 and stays.
    const std::string host = "\x1b[?7h\x1b[1;76H\xc1\xe1\xb0\xd0\xa1\xf0\x84x\xae\xa0y\x85"
                             "\x9b" "3;5H\xfd\xfe\xff\x86\xe0\x87\x1b[4;1H\xe1\x9b" "1mb";
    // Expected results for the same bytes in each set. The rows are stored from index 0, so screen
    // row r is compared with rows[r - 1]. The column is where the cursor stands after two
    // characters on row 4.
    struct Set {
        uint16_t id;
        std::u16string rows[4];
        int column;
    } sets[] = {
        {8, {std::u16string(75, u' ') + u"Áá°Ð¡", u"ð", u" x®\u00A0ýþÿà", u"áb"}, 3},
        {14, {std::u16string(75, u' ') + u"СсАаЁ", u"№", u" xЎ\u00A0§ўџр", u"сb"}, 3},
        {16, {std::u16string(75, u' ') + u"Αα°Π‘", u"π", u" x\u00A0yύώΰ", u"αb"}, 3},
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(host.data());
    const size_t n = host.size();
    for (const Set& set : sets)
        for (size_t cut = 0; cut <= n; ++cut)
            for (const bool text : {false, true}) {
                SCOPED_TRACE("set " + std::to_string(set.id) +
                             (text ? ", stretch" : ", byte by byte") + ", cut at " +
                             std::to_string(cut));
                // The set is given when the harness is built, because the host string contains no
                // designation: its bytes from A0 up are to be read in the session's own set.
                ANSIHarness h(24, 80, 0, set.id);
                ASSERT_TRUE(h.Ready());
                FeedCut(h, bytes, n, cut, text);
                for (int row = 1; row <= 4; ++row)
                    EXPECT_EQ(h.RowText(row), set.rows[row - 1]) << "row " << row;
                EXPECT_EQ(h.CursorRow(), 4);
                EXPECT_EQ(h.CursorColumn(), set.column);
            }
}

// The walk that block transmission makes over the areas once, against the
// flags of each cell, on pages of areas of every kind made by a host.
TEST_F(Interp, TheTransmitCoverHoldsTheCellsAnAreaWithTheTransmitFlagHolds) {
    // A fixed start value, so a build makes the same 200 pages each time it runs and a failure can
    // be repeated.
    uint32_t seed = 4711;
    // A small linear congruential generator: the multiplication wraps modulo 2 to the 32nd, which
    // is defined for unsigned values. The low 8 bits are shifted out because they repeat soonest
    // in such a generator. The result lies in 0 to n - 1, and n must not be 0.
    auto below = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // "\x1b" "F" is written in two parts since F is a hex digit; G, V and W are not and can follow
    // the escape directly. Starts and ends are drawn at random, so ends without a start and
    // overlapping areas occur too.
    static const char* const kAreas[] = {"\x1b[0o", "\x1b[1o", "\x1b[4o", "\x1b[>20o", "\x1b" "F",
                                         "\x1bG",   "\x1bV",   "\x1bW",   "\x1b[7o"};
    for (int page = 0; page < 200; ++page) {
        ANSIHarness h;
        ASSERT_TRUE(h.Ready());
        // An area of the whole page first, now and then, for the others to
        // lie inside.
        std::string host = below(2) ? "\x1b[1;1H\x1b[0o" : "";
        // Places 1 to 30 sequences, each after a move to a cell inside the 24 by 80 page, so no
        // position is cut and the areas spread over the whole page.
        for (int k = 0, n = 1 + int(below(30)); k < n; ++k)
            host += "\x1b[" + std::to_string(1 + below(24)) + ";" + std::to_string(1 + below(80)) +
                    "H" + kAreas[below(std::size(kAreas))];
        h.Feed(host);
        // Built only after all areas are on the page, then asked cell by cell in reading order,
        // row after row. That is the order of calls this test covers.
        ANSITransmitCover cover(h.Page());
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= 80; ++column) {
                const uint32_t flags = ansi_FlagsAt(h.Page(), row, column);
                // A cell outside the areas gives ANSI_AREA_NONE, which is a value of its own and
                // not a set of flags, so it has to be ruled out before the transmit bit is tested.
                const bool held = flags != ANSI_AREA_NONE && (flags & ANSI_AREA_TRANSMIT);
                // ASSERT stops at the first wrong cell instead of reporting up to 1920 per page.
                // The message contains the complete host string, which is enough to rebuild the
                // page by hand.
                ASSERT_EQ(cover.Holds(row, column), held) << host << " at " << row << "," << column;
            }
    }
}

TEST_F(Interp, HostLoopsWithHugeCountsEnd) {
    ANSIHarness h;
    ASSERT_TRUE(h.Ready());
    // Each would run for billions of steps if taken by the host's number.
    h.Feed("x\x1b[4294967295E\x1b[4294967295F\x1b[4294967295U\x1b[4294967295V"
           "\x1b[4294967295I\x1b[4294967295Z\x1b[4294967295Y\x1b[4294967295@\x1b[4294967295P"
           "\x1b[4294967295L\x1b[4294967295M\x1b[4294967295X\x1b[4294967295;4294967295H");
    // The real test is that Feed returns at all. The closing CUP with both numbers at the 32-bit
    // maximum is cut to the page's last cell, which also shows that the sequences before it were
    // worked through to the end.
    EXPECT_EQ(h.CursorRow(), 24);
    EXPECT_EQ(h.CursorColumn(), 80);
}

} // namespace
