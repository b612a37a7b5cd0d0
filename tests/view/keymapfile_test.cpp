/*
 * Checks keymap_Read by what it reports and logs. Each case is a file given as bytes, which Read
 * writes to a temporary folder and passes to the reader; Recorder turns the sink calls into short
 * strings, so one comparison covers kinds, values and order. LogCapture holds the reader's
 * complaints, and the test then asks for a certain piece of text or for silence. The cases cover
 * valid lines, odd ones still taken as rules, lines that are skipped, a missing file and the
 * sample file.
 */
#include "view/KeyMapFile.h"

#include "view_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Renders what the reader reports as short lines: "R 0041>0042",
// "L1 label" (labels with non-ASCII units as <xxxx>), "T1" / "T0".
class Recorder : public KeyMapSink {
public:
    void Rule(uint16_t from, uint16_t to) override {
        char text[32];
        snprintf(text, sizeof text, "R %04X>%04X", from, to);
        events.push_back(text);
    }
    void Label(int value, const char16_t* label) override {
        std::string text = "L" + std::to_string(value) + " ";
        for (const char16_t* p = label; *p; ++p) {
            char unit[16];
            if (*p >= 0x20 && *p < 0x7F)
                snprintf(unit, sizeof unit, "%c", char(*p));
            else
                snprintf(unit, sizeof unit, "<%04x>", unsigned(*p));
            text += unit;
        }
        events.push_back(text);
    }
    void Toggle(bool on) override { events.push_back(on ? "T1" : "T0"); }

    std::vector<std::string> events;
};

struct Case {
    const char* name;
    // A std::string and not a C string, because some cases carry NUL bytes that the reader must
    // see.
    std::string file;
    std::vector<std::string> events;
    const char* log; // a piece of the expected log line, or none
};

std::vector<std::string> Read(const std::string& bytes) {
    viewtest::TempDir dir;
    const std::string path = dir.Write("OpenOVMap.txt", bytes);
    Recorder recorder;
    EXPECT_TRUE(keymap_Read(path.c_str(), &recorder));
    return recorder.events;
}

// 5 characters of rule and 121 blanks make 126; the next string has one blank more. Both begin
// with a valid rule, so an over-long line that was cut instead of refused would show up as an
// event.
const std::string line126 = "65 66" + std::string(121, ' ');
const std::string line127 = "65 66" + std::string(122, ' ');

// Reads the case's file; what it gives and the one log line it asks for
// (or none).
void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    viewtest::LogCapture log;
    EXPECT_EQ(Read(c.file), c.events);
    // Contains asks for one piece only, so further log lines do not fail the case. The text after
    // << is evaluated only on failure, so Lines()[0] is not reached on an empty list.
    if (c.log)
        EXPECT_TRUE(log.Contains(c.log)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    else
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
}

TEST(KeyMapFile, LinesAndTheirEffects) {
    const Case cases[] = {
        {"decimal, hex, octal and signs",
         "13 10\n0xE001 0xe041\n0101 012\n+66 -1\n  0X43\t0x44 any text after\n0 0\n",
         {"R 000D>000A", "R E001>E041", "R 0041>000A", "R 0042>FFFF", "R 0043>0044", "R 0000>0000"},
         nullptr},
        {"two rules for one key: the first counts",
         "65 66\n65 67\n",
         {"R 0041>0042"},
         "line 2: second rule for key \"65\""},
        {"126 characters fit, 127 do not (the rule at its start too)",
         line126 + "\n" + line127 + "\n67 68\n",
         {"R 0041>0042", "R 0043>0044"},
         "line 2: longer than 126 characters"},
        {"the CR of a CR LF line end does not count",
         line126 + "\r\n" + "OnIndicator On\r\nToggleOn\r\n",
         {"R 0041>0042", "L1 On", "T1"},
         nullptr},
        {"127 characters before CR LF are still too long",
         line127 + "\r\n67 68\r\n",
         {"R 0043>0044"},
         "line 1: longer than 126 characters"},
        {"last line without its newline",
         "65 66\nOffIndicator Off",
         {"R 0041>0042", "L2 Off"},
         nullptr},
        {"last line without newline, CR only", "65 66\r", {"R 0041>0042"}, nullptr},
        {"an over-long last line without newline",
         line127,
         {},
         "line 1: longer than 126 characters"},
        {"keywords ignore case; the last toggle line counts",
         "onindicator ON\nOFFINDICATOR off\ntoggleon\nTOGGLEOFF\n",
         {"L1 ON", "L2 off", "T1", "T0"},
         nullptr},
        {"comments and blank lines",
         "# a comment\n\n   \n\t# indented\n#OnIndicator X\n",
         {},
         nullptr},
        {"labels: escapes",
         "OnIndicator \\u2192on\nOffIndicator t\\u00e9\n",
         {"L1 <2192>on", "L2 t<00e9>"},
         nullptr},
        {"labels: the word is cut to 10 characters before its escapes are read",
         "OnIndicator Mapping-is-on\nOffIndicator \\u2192\\u2192\\u2192\n",
         {"L1 Mapping-is", "L2 <2192>\\u21"},
         "line 1: label cut to 10 characters: \"Mapping-is\""},
        {"the first label of a value is the one kept",
         "OnIndicator One\nOnIndicator Two\n",
         {"L1 One"},
         "line 2: second label for its keyword \"Two\""},
        {"a keyword without its label adds nothing",
         "OnIndicator\nOffIndicator   \n",
         {},
         "line 1: no label after \"OnIndicator\""},
        {"unknown keyword",
         "Mapping on\n65 66\n",
         {"R 0041>0042"},
         "line 1: unknown keyword \"Mapping\""},
    };
    for (const Case& c : cases)
        Check(c);
}

// Files written for the system rely on these lines working as its reader
// takes them: a rule is any line that starts with two integers.
TEST(KeyMapFile, RulesAreTheTwoIntegersALineStartsWith) {
    // Some results worked out: in 08 the 8 is no octal digit, so the first code is 0 and 8 becomes
    // the second, with 13 left as trailing text. 70000 is 0x11170 and keeps 1170; -32769 ends in
    // 7FFF. The NUL case passes its length, 9, because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"a comment after the codes", "65 66 # A becomes B\n", {"R 0041>0042"}, nullptr},
        {"letters right after the digits", "13 10abc\n", {"R 000D>000A"}, nullptr},
        {"a digit outside its base ends the number", "08 13\n", {"R 0000>0008"}, nullptr},
        {"no space needed before a signed second code", "65-1\n", {"R 0041>FFFF"}, nullptr},
        {"above 16 bits", "70000 13\n", {"R 1170>000D"}, "cut to 16 bits in \"70000 13\""},
        {"cut onto another key", "0x1E041 13\n", {"R E041>000D"}, "cut to 16 bits"},
        {"below the 16-bit range", "13 -32769\n", {"R 000D>7FFF"}, "cut to 16 bits"},
        {"huge", "99999999999999999999999 13\n", {"R FFFF>000D"}, "cut to 16 bits"},
        {"the text of a line ends at a NUL",
         std::string("65 66\0 x\n", 9),
         {"R 0041>0042"},
         "line 1: text after a NUL byte ignored \"65 66\""},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(KeyMapFile, BadLinesAreSkippedWithALogLineAndTheRestCounts) {
    // The NUL case splits its literal so that the compiler does not read \065 as one octal escape;
    // 7 counts the NUL, five characters and the newline.
    const Case cases[] = {
        {"hex prefix without digits", "0x 13\n", {}, "line 1: a rule needs two key codes \"0x\""},
        {"one code only", "13\n", {}, "a rule needs two key codes \"13\""},
        {"comma instead of space", "13,10\n", {}, "a rule needs two key codes \"13,10\""},
        {"NUL first",
         std::string("\0"
                     "65 66\n",
                     7),
         {},
         "line 1: starts with a NUL byte"},
        {"a NUL escape in a label", "OnIndicator a\\u0000b\n", {}, "bad label"},
        {"control bytes are escaped in the log", "\x01z 1\n", {}, "unknown keyword \"\\x01z\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewtest::LogCapture log;
        // The good rule appended to every case proves that reading goes on after the bad line, and
        // that the bad line itself gave no event.
        EXPECT_EQ(Read(c.file + "67 68\n"), std::vector<std::string>{"R 0043>0044"});
        EXPECT_TRUE(log.Contains(c.log)) << (log.Lines().empty() ? "(no log)" : log.Lines()[0]);
        // The capture is new for each case, so the count covers this file alone.
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(KeyMapFile, AMissingFileIsNotReadAndReportsNothing) {
    viewtest::TempDir dir;
    Recorder recorder;
    viewtest::LogCapture log;
    EXPECT_FALSE(keymap_Read((dir.path + "/OpenOVMap.txt").c_str(), &recorder));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KeyMapFile, TheSampleFileReadsWithoutComplaint) {
    Recorder recorder;
    viewtest::LogCapture log;
    ASSERT_TRUE(keymap_Read(ORVALIS_SOURCE_DIR "/data/OpenOVMap.txt", &recorder));
    // Events come in file order, so L2 first means the off label stands above the on label. A rule
    // or toggle line added to the sample would fail here.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"L2 NoMap", "L1 Map"}));
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
}

} // namespace
