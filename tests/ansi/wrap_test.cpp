// Text at the right margin and in insert mode, through a session's own
// host input from a TCP-direct test host: each case is sent whole and cut
// at every byte (a batch of the host input ends there, as when the host
// pauses), and every cut leaves the same screen and cursor.
#include "ansi_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr char16_t kFiller = 0xFEFF;

// A row's cells from column: wide characters (Hangul here) with their
// fillers.
std::u16string At(int column, const std::u16string& text) {
    std::u16string cells(size_t(column - 1), u' ');
    for (char16_t c : text) {
        cells += c;
        if (c >= 0xAC00 && c <= 0xD7A3) cells += kFiller;
    }
    return cells;
}

// Rows are written {0}, {1}, {2}: counted from the row the case is placed
// at, so that the cuts of a case can share a screen.
struct Case {
    const char* what;
    std::u16string setup;               // sent first, never cut
    std::u16string host;                // cut at every byte
    std::map<int, std::u16string> rows; // from {0}; the others stay blank
    int row, column;                    // the cursor after, the row from {0}
};

const std::u16string kForty(40, u'한');

// Autowrap on unless the case turns it off; insert mode off.
const Case kCases[] = {
    {"a wide character that ends in the last column leaves pending wrap",
     u"",
     u"\x1b[{0};79H어sz",
     {{0, At(79, u"어")}, {1, u"sz"}},
     1,
     3},
    {"40 wide characters fill a row; the next character begins the next",
     u"",
     u"\x1b[{0};1H" + kForty + u"X",
     {{0, At(1, kForty)}, {1, u"X"}},
     1,
     2},
    {"a wide character with one cell left wraps first",
     u"",
     u"\x1b[{0};78Hab어cd",
     {{0, At(78, u"ab")}, {1, At(1, u"어cd")}},
     1,
     5},
    {"... and leaves the last column as it was",
     u"\x1b[{0};75HvwxyzQ",
     u"\x1b[{0};80H어sz",
     {{0, At(75, u"vwxyzQ")}, {1, At(1, u"어sz")}},
     1,
     5},
    {"pending wrap after a wide character: CR stays on its row",
     u"",
     u"\x1b[{0};79H어\rz",
     {{0, u"z" + At(78, u"어")}},
     0,
     2},
    {"without autowrap a wide character with one cell left takes the last two columns",
     u"\x1b[?7l\x1b[{0};75Hvwxyz",
     u"\x1b[{0};80H어",
     {{0, At(75, u"vwxy어")}},
     0,
     80},
    {"without autowrap what follows overwrites the last column and blanks the wide character "
     "there",
     u"\x1b[?7l",
     u"\x1b[{0};77Habc어d",
     {{0, At(77, u"ab d")}},
     0,
     80},
    // Insert mode: every row a run reaches inserts.
    {"inserted text that wraps inserts on the next row too",
     u"\x1b[{1};1HuhTt",
     u"\x1b[4h\x1b[{0};78Hp#t}",
     {{0, At(78, u"p#t")}, {1, u"}uhTt"}},
     1,
     2},
    {"a run over three rows inserts on each",
     u"\x1b[{1};1HROW6\x1b[{2};1HROW7",
     u"\x1b[4h\x1b[{0};79Hab" + std::u16string(80, u'c') + u"de",
     {{0, At(79, u"ab")}, {1, std::u16string(80, u'c')}, {2, u"deROW7"}},
     2,
     3},
    {"a wide character inserts its two cells",
     u"\x1b[{2};1Hxyz\x1b[{1};1HuhTt",
     u"\x1b[4h\x1b[{2};2H어\x1b[{0};78Ha어b",
     {{0, At(78, u"a어")}, {1, u"buhTt"}, {2, At(1, u"x어yz")}},
     1,
     2},
};

// The rows a case spans.
int Span(const Case& c) {
    int span = c.row + 1;
    for (const auto& [row, text] : c.rows)
        span = std::max(span, row + 1);
    return span;
}

// The host bytes of a case placed at `row`, in one of the two host sets
// tested.
std::string Encode(const std::u16string& text, int row, bool utf8) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'{' && i + 2 < text.size() && text[i + 2] == u'}') {
            out += std::to_string(row + (text[i + 1] - u'0'));
            i += 2;
        } else if (c < 0x80) {
            out += char(c);
        } else if (utf8) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += c == u'어' ? "\xBE\xEE" : c == u'한' ? "\xC7\xD1" : "?";
        }
    }
    return out;
}

// A row as text for a failure message: wide characters as W, fillers as _.
std::string Shown(const std::u16string& row) {
    std::string out;
    for (char16_t c : row)
        out += c == kFiller ? '_' : c < 0x80 ? char(c) : 'W';
    return out;
}

class MarginText : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        ansi_SetInterpreterFactory(nullptr); // the session's own interpreter
    }

    // Cuts of one case from `cut` on, each placed at rows of its own and
    // followed by a cursor report: NULs (which draw nothing) put each cut
    // at the end of a 100-byte batch and fill the last batch, so that no
    // batch ends by time. The cuts placed, their rows and the reports.
    size_t Send(const Case& c, bool utf8, size_t cut, size_t length, std::vector<int>* rows,
                std::vector<std::string>* reports) {
        std::string all = "\x1b[2J";
        rows->clear();
        for (int row = 1; row + Span(c) - 1 <= 24 && cut < length; row += Span(c), ++cut) {
            all += "\x1b[4l\x1b[?7h\x1b[m" + Encode(c.setup, row, utf8);
            all += std::string((100 - (all.size() + cut) % 100) % 100, '\0');
            all += Encode(c.host, row, utf8) + "\x1b[6n";
            rows->push_back(row);
        }
        all += std::string((100 - all.size() % 100) % 100, '\0');
        EXPECT_TRUE(direct->SendH(B(all)));
        std::string replies;
        while (std::count(replies.begin(), replies.end(), 'R') < long(rows->size())) {
            Bytes answer;
            if (!direct->NextR(&answer)) break;
            replies.append(answer.begin(), answer.end());
        }
        reports->clear();
        for (size_t at = 0; at < replies.size();) {
            const size_t end = replies.find('R', at);
            if (end == std::string::npos) break;
            reports->push_back(replies.substr(at, end + 1 - at));
            at = end + 1;
        }
        return cut;
    }

    void RunCases(uint32_t hostSet) {
        const bool utf8 = hostSet == 99;
        Put("app.97.ansi.host.charset", hostSet);
        Connect();
        for (const Case& c : kCases) {
            const size_t length = Encode(c.host, 1, utf8).size();
            bool failed = false;
            for (size_t cut = 0; cut < length && !failed;) {
                std::vector<int> rows;
                std::vector<std::string> reports;
                const size_t first = cut;
                cut = Send(c, utf8, cut, length, &rows, &reports);
                std::map<int, std::u16string> expected;
                for (int row : rows)
                    for (const auto& [offset, text] : c.rows)
                        expected[row + offset] = text;
                for (size_t k = 0; k < rows.size() && !failed; ++k) {
                    const std::string cursor = "\x1b[" + std::to_string(rows[k] + c.row) + ";" +
                                               std::to_string(c.column) + "R";
                    bool same = k < reports.size() && reports[k] == cursor;
                    for (int r = rows[k]; r < rows[k] + Span(c) && same; ++r) {
                        const auto e = expected.find(r);
                        same = Row(r) == (e == expected.end() ? u"" : e->second);
                    }
                    if (same) continue;
                    failed = true;
                    std::string screen;
                    for (int r = rows[k]; r < rows[k] + Span(c); ++r)
                        screen += "\n  row {" + std::to_string(r - rows[k]) + "}: " + Shown(Row(r));
                    ADD_FAILURE() << c.what << ", cut at byte " << first + k << ": cursor "
                                  << (k < reports.size() ? reports[k].substr(1) : "none") << screen;
                }
            }
        }
    }
};

TEST_F(MarginText, Utf8HostSetDrawsTheSameWholeOrCutAnywhere) {
    RunCases(99); // "Unicode UTF-8": put_char draws each character
}

TEST_F(MarginText, DoubleByteHostSetDrawsTheSameWholeOrCutAnywhere) {
    RunCases(83); // EUC-KR: text runs go through put_chars
}

} // namespace
