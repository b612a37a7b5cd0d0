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

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr char16_t kFiller = 0xFEFF;

// A row's cells from column: wide characters with their fillers.
std::u16string At(int column, const std::u16string& text) {
    std::u16string cells(size_t(column - 1), u' ');
    for (char16_t c : text) {
        cells += c;
        if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)) cells += kFiller;
    }
    return cells;
}

std::string Recording(const char* name) {
    std::ifstream in(std::string(ANSI_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case {
    const char* what;
    std::string host;                   // after a reset; cut at every byte
    std::map<int, std::u16string> rows; // the others stay blank
    int row, column;                    // the cursor after
};

std::vector<Case> Cases() {
    auto n = [](int k, char16_t c) { return std::u16string(size_t(k), c); };
    const std::u16string h28 = n(28, u'─'), blank = n(28, u' ');
    return {
        {"dialog's message box",
         Recording("dialog-msgbox-utf8.vt220"),
         {{9, At(26, u"┌" + n(10, u'─') + u"Größe" + n(13, u'─') + u"┐")},
          {10, At(26, u"│ Café 東京 naïve") + n(12, u' ') + u"│"},
          {11, At(26, u"│" + blank + u"│")},
          {12, At(26, u"│" + blank + u"│")},
          {13, At(26, u"├" + h28 + u"┤")},
          {14, At(26, u"│" + n(9, u' ') + u"<  OK  >" + n(11, u' ') + u"│")},
          {15, At(26, u"└" + h28 + u"┘")}},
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
         {{1, At(1, u"─é東│x")}},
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
         {{1, At(78, u"abc")}, {2, At(1, u"d   東")}},
         2,
         7},
        {"REP repeats the last character, line drawing and UTF-8 ones too",
         "\x1b(0q\x1b[2b\x1b(Bx\xc3\xa9\x1b[2b\xe6\x9d\xb1\x1b[b",
         {{1, At(1, u"───xééé東東")}},
         1,
         12},
        {"a national set with DECNRCM", "\x1b[?42h\x1b(K[\\]\x1b(B[", {{1, u"ÄÖÜ["}}, 1, 5},
    };
}

class LineDrawing : public SessionWorld {
protected:
    void SetUp() override {
        SessionWorld::SetUp();
        ansi_SetInterpreterFactory(nullptr); // the session's own interpreter
    }

    // One cut: NULs (which draw nothing) put it at the end of a 100-byte
    // batch and fill the last batch, so that no batch ends by time. The
    // bytes go to the session's receiver as the radio manager hands them
    // over (without waiting for its next poll of the link); the cursor
    // report that follows them comes back over the link.
    std::string Send(const Case& c, size_t cut) {
        std::string all = "\x1b"
                          "c";
        all += std::string((100 - (all.size() + cut) % 100) % 100, '\0');
        all += c.host + "\x1b[6n";
        all += std::string((100 - all.size() % 100) % 100, '\0');
        ANSITerm::ANSIRmanReceiver* receiver = term->Receiver();
        uint8_t* buffer = receiver->ToSession(RMAN_TYPE_HOST, nullptr, uint32_t(all.size()));
        if (buffer == nullptr) return "";
        std::memcpy(buffer, all.data(), all.size());
        receiver->ToSession(RMAN_TYPE_HOST, buffer, uint32_t(all.size()));
        std::string reply;
        while (reply.find('R') == std::string::npos) {
            Bytes answer;
            if (!direct->NextR(&answer)) break;
            reply.append(answer.begin(), answer.end());
        }
        return reply;
    }

    void RunCases(uint32_t hostSet, const std::vector<Case>& cases) {
        Put("app.97.ansi.host.charset", hostSet);
        Connect();
        for (const Case& c : cases)
            RunCase(c);
    }

    void RunCase(const Case& c) {
        ASSERT_FALSE(c.host.empty()) << c.what;
        const std::string cursor =
            "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "R";
        for (size_t cut = 0; cut < c.host.size(); ++cut) {
            const std::string reply = Send(c, cut);
            bool same = reply == cursor;
            for (int r = 1; r <= 24 && same; ++r) {
                const auto e = c.rows.find(r);
                same = Row(r) == (e == c.rows.end() ? u"" : e->second);
            }
            if (same) continue;
            std::string screen;
            for (int r = 1; r <= 24; ++r) {
                std::string shown;
                for (char16_t u : Row(r))
                    shown += u == kFiller ? '_' : u < 0x80 ? char(u) : '#';
                if (!shown.empty()) screen += "\n  row " + std::to_string(r) + ": " + shown;
            }
            ADD_FAILURE() << c.what << ", cut at byte " << cut << ": cursor "
                          << (reply.empty() ? "none" : reply.substr(1)) << screen;
            break;
        }
    }
};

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
