// The "mapt" command's findings and tables, over the generated sets on a
// screen of the test's own thread.
#include "OpenApps/apps/MapTester.h"
#include "apps_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Feeds "mapt" command lines to a MapTester and checks its two kinds of result: findings, which
// arrive line by line through a callback, and tables, which are drawn on the current screen and
// read back cell by cell. Run empties the collected lines before each command, so they belong to
// the last command alone. The screen is made before each test and destroyed after it, as the
// tables need one to draw on.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadResourceData();
        ASSERT_EQ(makescreen(80, 20, "MapT", ""), 0);
    }
    void TearDown() override { scr_Destroy(); }

    std::vector<std::string> Run(const std::string& args) {
        lines.clear();
        tester.Command(args);
        return lines;
    }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<std::string> lines;
    // Declared after the vector its callback appends to, so the vector exists first and is
    // destroyed last.
    MapTester tester{[this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(MapTest, HelpForEveryFormItDoesNotKnow) {
    // Incomplete forms count as unknown too: "a" lacks its id, "c 1" and "m 1" lack the second
    // one, and "zz" is not hexadecimal.
    for (const char* args : {"q", "", "?", "a zz", "a", "c 1", "zebra 8", "  m 1"}) {
        std::vector<std::string> out = Run(args);
        ASSERT_EQ(16u, out.size()) << args;
        EXPECT_EQ(" MapTest", out[0]);
        EXPECT_EQ("  ?                     -- Show this help screen.", out[1]);
        EXPECT_EQ(" All ids are in hexadecimal.", out[14]);
        EXPECT_EQ("", out[15]);
    }
}

TEST_F(MapTest, AnInvalidIdIsReportedWithTheIdAsTyped) {
    // Ids are padded to four digits but not cut: 1ff shows as 0x01ff, while 10008 keeps all five
    // digits and is not taken for the valid set 0008.
    EXPECT_EQ((std::vector<std::string>{"Map number 0x1234 is invalid.", ""}), Run("a 1234"));
    EXPECT_EQ((std::vector<std::string>{"Map number 0x10008 is invalid.", ""}), Run("ascii 10008"));
    EXPECT_EQ((std::vector<std::string>{"Map number 0x01ff is invalid.", ""}), Run("u 1ff"));
}

TEST_F(MapTest, AsciiTableOfSetEight) {
    std::vector<std::string> out = Run("ascii 8");
    // At least one line for each of the 256 byte values, besides the heading and the two empty
    // lines at the end.
    ASSERT_GE(out.size(), 3u + 256u + 2u);
    EXPECT_EQ("", out[0]);
    EXPECT_EQ("Map number 0x0008 to Unicode:", out[1]);
    EXPECT_TRUE(Has("  Character 0x41 converts to Unicode \\u0041"));
    EXPECT_TRUE(Has("  Character 0xe9 converts to Unicode \\u00e9"));
    EXPECT_EQ("", out.back());
    EXPECT_EQ("", out[out.size() - 2]);
    EXPECT_FALSE(Has("*** Reverse conversion returns an error ***"));

    EXPECT_EQ("Map number 0x0008:", TextAt(1, 1, 18));
    EXPECT_EQ("0123456789abcdef", TextAt(4, 3, 16));
    // The label of the last table row, 5 + 15, which is why the screen must have 20 rows.
    EXPECT_EQ("f", TextAt(2, 20, 1));
    // The high digit of the code picks the column and the low digit the row: 0x41 stands at column
    // 4 + 4, row 5 + 1, and 0xe9 at column 4 + 14, row 5 + 9.
    EXPECT_EQ(u"A", CellsAt(4 + 4, 5 + 1, 1));
    EXPECT_EQ(u"\u00e9", CellsAt(4 + 14, 5 + 9, 1));
}

TEST_F(MapTest, EbcdicLayoutDrawsEachByteInTheCellOfItsCode) {
    Run("e 8");
    EXPECT_EQ(u"A", CellsAt(4 + 0xC, 5 + 0x1, 1));  // 'A' is EBCDIC C1
    EXPECT_EQ(u"0", CellsAt(4 + 0xF, 5 + 0x0, 1));  // '0' is F0
    EXPECT_EQ(u" ", CellsAt(4 + 0x4, 5 + 0x0, 1));  // space is 40
}

TEST_F(MapTest, UnicodePageWithTheSpacedHeadingForWidePages) {
    std::vector<std::string> out = Run("u 4e");
    EXPECT_EQ((std::vector<std::string>{"", ""}), out); // no conversion lines
    EXPECT_EQ("Range 0x4e00-0x4eff:", TextAt(1, 1, 20));
    EXPECT_EQ("0 1 2 3 4 5 6 7 8 9 a b c d e f", TextAt(4, 3, 31));
    // Four cells hold two wide characters. The next column is 0x10 further on, so U+4E10 follows
    // U+4E00.
    std::u16string row0 = CellsAt(4, 5, 4);
    EXPECT_EQ(u'\u4E00', row0[0]);
    EXPECT_EQ(u'\u4E10', row0[2]); // wide: the filler sits between

    Run("u 0");
    EXPECT_EQ("0123456789abcdef", TextAt(4, 3, 16));
    // Neighbouring columns of row 1 are 0x41, 0x51, 0x61 and 0x71.
    EXPECT_EQ(u"AQaq", CellsAt(4 + 4, 5 + 1, 4));
}

TEST_F(MapTest, SetTenRunsTheUnicodeTest) {
    // The first "a" is the command, the second the id 0x0a, which is set ten.
    std::vector<std::string> out = Run("a a"); // ids are hexadecimal
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ("Testing Unicode conversions.", out[0]);
    EXPECT_EQ("All done!", out[out.size() - 2]);
    EXPECT_EQ("", out.back());
}

TEST_F(MapTest, ListsTheValidIdsEightToALine) {
    std::vector<std::string> out = Run("l");
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ("Valid character set ids are:", out[0]);
    EXPECT_EQ("  0x0000  0x0001", out[1].substr(0, 16));
    // Each entry is two spaces and six characters, so eight of them fill 64 with nothing after the
    // last.
    EXPECT_EQ(8u * 8u, out[1].size());
    EXPECT_EQ('.', out[out.size() - 2].back());
    EXPECT_EQ("", out.back());
    // The lines are joined so that an id is found whichever line it falls on.
    std::string all;
    for (const std::string& line : out)
        all += line;
    EXPECT_NE(std::string::npos, all.find("  0x0008"));
    EXPECT_NE(std::string::npos, all.find("  0x0063")); // UTF-8
    EXPECT_EQ(std::string::npos, all.find("  0x1234"));
    EXPECT_EQ(std::string::npos, all.find("  0x1000"));

    // A mixed set is listed for the screen that owns it.
    Run("c 1 2");
    out = Run("l");
    all.clear();
    for (const std::string& line : out)
        all += line;
    EXPECT_NE(std::string::npos, all.find("  0x1000"));
    // Releases the set made above, so that it is not left behind for other tests.
    Run("r 1000");
}

TEST_F(MapTest, MixedSetsAreMadeForTheScreenAndReleased) {
    std::vector<std::string> out = Run("c 1 2");
    ASSERT_EQ(2u, out.size());
    ASSERT_EQ(" New mixed charset = 0x10", out[0].substr(0, 25));
    // Skips the text up to and including "0x", leaving bare digits in the form the "r" command
    // takes.
    std::string id = out[0].substr(23);
    EXPECT_EQ((std::vector<std::string>{" Released mixed charset.", ""}), Run("r " + id));
    // The id is no longer valid after the first release, so a second one must fail.
    EXPECT_EQ((std::vector<std::string>{" Failed to release mixed charset!", ""}), Run("r " + id));
    EXPECT_EQ((std::vector<std::string>{" Failed to create mixed charset!", ""}), Run("c 1 8"));

    out = Run("m 1 2");
    // "m" creates, shows and releases in one command. The table stays on the screen under the id
    // of the set already released.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(" New mixed charset = 0x10", out[0].substr(0, 25));
    EXPECT_EQ(" Released mixed charset.", out[out.size() - 2]);
    EXPECT_EQ("Map number 0x" + out[0].substr(23) + ":", TextAt(1, 1, 18));
}

} // namespace
