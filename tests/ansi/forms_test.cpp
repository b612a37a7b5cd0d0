// Host-downloaded forms on a screen of their own: the definition from the
// host, the form stored, the cells shown, the keys and the bytes sent back.
#include "ansi_harness.h"
#include "harness_world.h"

#include "OpenApps/ansi/ANSIForms.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The harness, also keeping what a trace of the replies would show.
class FormHarness : public ANSIHarness {
public:
    // The real reply goes to the host and the masked text is kept, so a test can compare the two.
    // Units from 0x80 up are kept as '?', since traced holds plain bytes.
    void HostPutwsTraced(const char16_t* text, const char16_t* shown) override {
        HostPutws(text);
        for (; *shown != 0; ++shown)
            traced += char(*shown < 0x80 ? *shown : '?');
    }
    void PrintScreen() override { ++prints; }
    // Only the number is recorded and no definition is read here. The tests on this harness hand
    // the bytes to ANSIForms through Define below.
    void DownloadForm(uint32_t n) override { downloads.push_back(n); }
    std::vector<uint32_t> downloads;
    std::string traced;
    int prints = 0;
};

class Forms : public HarnessWorld {};

// The definition's bytes as the host thread would take them.
void Define(ANSIForms& forms, const std::string& bytes) {
    size_t at = 0;
    // Each byte goes through uint8_t, so one from 0x80 up reaches the parser as a positive int.
    // Past the end the reader gives 0.
    forms.Define(uint32_t(bytes.size()),
                 [&] { return at < bytes.size() ? int(uint8_t(bytes[at++])) : 0; });
}

// n must not be negative, since the cast would turn it into a huge size.
std::u16string Spaces(int n) {
    return std::u16string(size_t(n), u' ');
}

// The function keys are 0xE000 plus their number, so F30 is 0xE000 + 30 = 0xE01E, and the same 30
// comes back in its reply as "5;30f".
enum : int {
    ENTER = 13,
    TAB = 9,
    DEL = 127,
    F3 = 0xE003,
    F30 = 0xE01E,
    DOWN = 0xE076,
    UP = 0xE075,
    START = 0xE077,
    CLEAR = 0xE07B,
    SCAN = 0xE041,
    SCAN_END = 0xE042
};

// A reply is CSI > n f and then n bytes: form name, cursor row and column from 0, then the changed
// fields. In the login case USER starts at row 2, column 5 and two letters move the cursor to
// column 7, so the body is "LOGIN:2:7::{USER:ab:2}", 22 bytes. A key other than Enter adds its
// number after the count, as F3 does in "5;3f".
TEST_F(Forms, DefinitionsShownEditedAndAnswered) {
    struct Case {
        const char* name;
        // Fields read name:row:column:length:flags:text, with rows and columns from 0. A position
        // past the page is pulled back and the length cut: 30:100:5 becomes row 23, column 79 with
        // one cell left.
        std::string definition;
        std::vector<std::pair<int, std::u16string>> cells; // rows while the form is up
        // The last key must be the one that ends the form, because the loop below expects no form
        // after it. That is not Enter in each case: with the X flag, filling the last position
        // sends the reply.
        std::vector<int> keys;
        // The field holding the cursor carries the cursor's offset as a third part, the other
        // fields do not. In the wrapping case DOWN goes from B past C, which takes no input, back
        // to A, where 'c' overwrites 'a': A is sent as {A:c:1}, B as {B:b}, and C unchanged
        // because of its T flag.
        std::string reply; // every byte sent to the host
        // Counts the refused keys that ring. Some are dropped silently, such as the 'x' typed into
        // the digits field or the keys before F30 on a view-only form.
        int bells;
    } cases[] = {
        {"login",
         "LOGIN::{USER:2:5:8:E}",
         {{3, Spaces(5) + u"........"}},
         {'a', 'b', ENTER},
         "\x9B>22fLOGIN:2:7::{USER:ab:2}",
         0},
        {"placed and cut at the page's end",
         "P::{F:30:100:5:E}",
         {{24, Spaces(79) + u"."}},
         {ENTER},
         "\x9B>7fP:23:79",
         0},
        // The wide character takes two cells; the cursor stays on its first.
        {"escaped reply text",
         "E::{F:0:0:10:E}",
         {{1, u".........."}},
         {'a', ':', 'b', 0xE9, 0x4E2D, ENTER},
         "\x9B>25fE:0:4::{F:a\\:b\\xE9\\x2D:5}",
         0},
        {"last position transmits",
         "X::{F:0:0:2:EX}",
         {},
         {'1', '2'},
         "\x9B>15fX:0:1::{F:12:2}",
         0},
        {"function key, nothing changed",
         "K::{A:0:0:3:E}:{B:0:5:3:E:xyz}",
         {{1, u"...  xyz"}},
         {F3},
         "\x9B>5;3fK:0:0",
         0},
        {"full field refuses with the bell",
         "B::{A:0:0:2:E}",
         {},
         {'x', 'y', 'z', ENTER},
         "\x9B>15fB:0:1::{A:xy:2}",
         1},
        {"insert into a full field",
         "I::{A:0:0:2:E}",
         {},
         {TAB, 'x', 'y', START, 'z', ENTER},
         "\x9B>15fI:0:0::{A:xy:0}",
         1},
        {"no input field: keys ring the bell",
         "V::{L:0:0:5::Hello}",
         {{1, u"Hello"}},
         {'q', DOWN, ENTER},
         "\x9B>5fV:0:0",
         2},
        {"view only: F30 alone ends it",
         "W:V:{A:0:0:3:E:abc}",
         {{1, u"abc"}},
         {ENTER, 'x', F3, F30},
         "\x9B>5;30fW:0:0",
         0},
        {"secret field shows stars",
         "S::{PIN:0:4:4:EN}",
         {{1, u"    ...."}},
         {'1', '2', ENTER},
         "\x9B>17fS:0:6::{PIN:12:2}",
         0},
        {"right aligned, zero filled, digits",
         "R::{N:0:0:5:EJZM}",
         {{1, u"00000"}},
         {'4', 'x', '2', ENTER},
         "\x9B>15fR:0:4::{N:42:2}",
         0},
        {"fields wrap, always sent, deleting",
         "T::{A:0:0:2:E}:{B:1:0:2:E}:{C:2:0:4:T:keep}",
         {{1, u".."}, {2, u".."}, {3, u"keep"}},
         {'a', DOWN, 'b', 'q', DEL, DOWN, 'c', ENTER},
         "\x9B>29fT:0:1::{A:c:1}:{B:b}:{C:keep}",
         0},
        {"up from the first goes to the last",
         "Q::{A:0:0:2:E}:{B:0:3:2:E}",
         {},
         {UP, 'z', ENTER},
         "\x9B>14fQ:0:4::{B:z:1}",
         0},
        {"second text fills empty positions",
         "D::{F:0:0:6:EV::ab/cd}",
         {{1, u"ab/cd."}},
         {'x', CLEAR, 'y', ENTER},
         "\x9B>14fD:0:1::{F:y:1}",
         0},
        {"scanned data, controls skipped",
         "C::{A:0:0:4:EC}",
         {},
         {'k', SCAN, '1', 10, '2', SCAN_END, ENTER},
         "\x9B>15fC:0:2::{A:12:2}",
         2},
        {"a removal outside an update is dropped",
         "N::{X::::DE}:{A:0:1:2:E}",
         {{1, u" .."}},
         {ENTER},
         "\x9B>5fN:0:1",
         0},
        {"escapes in the definition",
         "H::{A:0:0:4::\\x41\\102\\:\\q}",
         {{1, u"AB:q"}},
         {ENTER},
         "\x9B>5fH:0:0",
         0},
    };
    // Each case gets its own harness and store, so neither replies nor stored forms carry over to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        ASSERT_TRUE(h.Ready());
        ANSIForms forms(h);
        Define(forms, c.definition);
        // A rejected definition answers with an error code, which is why the replies are printed
        // when no form comes up.
        ASSERT_TRUE(forms.Shown()) << h.replies;
        for (const auto& [row, text] : c.cells)
            EXPECT_EQ(h.RowText(row), text) << "row " << row;
        // Key answers true for a key the form refuses too: while a form is up, no key may fall
        // through to the keyboard.
        for (int key : c.keys)
            EXPECT_TRUE(forms.Key(key));
        EXPECT_FALSE(forms.Shown());
        EXPECT_EQ(h.replies, c.reply);
        EXPECT_EQ(forms.Bells(), c.bells);
        EXPECT_FALSE(forms.Key('a')); // no form: the key is the keyboard's
    }
}

// An error is answered with a count of 0 and a code, as no body follows. The definitions break off
// further and further along: a missing length gives 12, an empty one 13. GHOST was never stored,
// so recalling, deleting or updating it gives 14.
TEST_F(Forms, ErrorsAnswerAndStoreNothing) {
    struct Case {
        std::string definition;
        int code;
    } cases[] = {
        {std::string(1, '\0'), 2},
        {":U", 3},
        {"NAME", 4},
        {"NAME:", 5},
        {"NAME:::", 6},
        {"NAME::{A:0:0:1:E}:", 6},
        {"NAME::A:0:0:1", 7},
        {"NAME::{A:0:0:1", 7},
        {"NAME::{A}", 8},
        {"NAME::{A::1:1}", 9},
        {"NAME::{A:1}", 10},
        {"NAME::{A:1::1}", 11},
        {"NAME::{A:1:1}", 12},
        {"NAME::{A:1:1::E}", 13},
        {"GHOST:R", 14},
        {"GHOST:D", 14},
        {"GHOST:U:{A:0:0:1:E}", 14},
        {"NAME::{::::D}", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        FormHarness h;
        ANSIForms forms(h);
        Define(forms, c.definition);
        EXPECT_EQ(h.replies, "\x9B>0;" + std::to_string(c.code) + "f");
        EXPECT_FALSE(forms.Shown());
        // This holds even where a complete field came before the fault, as in
        // "NAME::{A:0:0:1:E}:".
        EXPECT_TRUE(forms.Stored().empty());
    }
}

TEST_F(Forms, TheReplyEmptiesTheInputFieldsAndGivesThePageBack) {
    FormHarness h;
    ANSIForms forms(h);
    // Leaves text on two rows and the cursor at row 2, column 4, to be found again once the form
    // has gone.
    h.Feed("hello\x1B[2;3Hx");
    Define(forms, "LOGIN::{USER:2:5:8:E}:{HELP:0:0:4::Help}");
    EXPECT_EQ(h.RowText(1), u"Help");
    // The cursor skips HELP, which has no E flag, and starts in USER: row 2, column 5 from 0 is
    // row 3, column 6 counted from 1.
    EXPECT_EQ(h.CursorRow(), 3);
    EXPECT_EQ(h.CursorColumn(), 6);
    forms.Key('a');
    forms.Key(ENTER);
    EXPECT_EQ(h.RowText(1), u"hello");
    EXPECT_EQ(h.RowText(2), u"  x");
    EXPECT_EQ(h.CursorRow(), 2);
    EXPECT_EQ(h.CursorColumn(), 4);
    const ANSIForm* stored = forms.Find(u"LOGIN");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->fields.size(), 2u);
    EXPECT_EQ(stored->fields[0].name, u"HELP"); // by position on the page
    // The typed 'a' was sent and then cleared, while HELP, not being an input field, keeps its
    // text.
    EXPECT_EQ(stored->fields[1].text, u"");
    EXPECT_FALSE(stored->fields[1].modified);
    EXPECT_EQ(stored->fields[0].text, u"Help");

    // Shown again from the store: the field starts empty.
    h.replies.clear();
    Define(forms, "LOGIN:R");
    ASSERT_TRUE(forms.Shown());
    EXPECT_EQ(h.RowText(3), Spaces(5) + u"........");
    forms.Key(ENTER);
    // With nothing typed the reply holds just the name and the cursor, "LOGIN:2:5", 9 bytes.
    EXPECT_EQ(h.replies, "\x9B>9fLOGIN:2:5");
}

TEST_F(Forms, StoreKeepsTenMostRecentlyUsed) {
    FormHarness h;
    ANSIForms forms(h);
    for (int i = 0; i < 11; ++i) {
        // L stores the form without showing it, so no key is needed before the next definition.
        Define(forms, "F" + std::to_string(i) + ":L:{A:0:0:2:E}");
        if (i == 0) Define(forms, "F0:R"), forms.Key(ENTER); // F0 used again, still the oldest
    }
    // Eleven forms went in. F0 was recalled before F1 to F10 were stored, so it is the least
    // recently used and drops out.
    EXPECT_EQ(forms.Stored().size(), 10u);
    EXPECT_EQ(forms.Find(u"F0"), nullptr);
    EXPECT_EQ(forms.Stored().front().name, u"F10");
    // Recalling F1 makes it the most recent, so F2 goes next.
    h.replies.clear();
    Define(forms, "F1:R");
    ASSERT_TRUE(forms.Shown());
    forms.Key(ENTER);
    Define(forms, "F11:L:{A:0:0:2:E}");
    EXPECT_NE(forms.Find(u"F1"), nullptr);
    EXPECT_EQ(forms.Find(u"F2"), nullptr);
    Define(forms, "F0:R");
    // F1's reply comes from the Enter above. The 14 shows that F0 is gone for the host as well,
    // not just for Find.
    EXPECT_EQ(h.replies, "\x9B>6fF1:0:0\x9B>0;14f");
}

TEST_F(Forms, NamesCompareWhole) {
    FormHarness h;
    ANSIForms forms(h);
    Define(forms, "ABC:L:{A:0:0:2:E}");
    // ABCD is longer than the stored name and AB shorter, so a comparison that stopped at either
    // one's end would wrongly find ABC.
    Define(forms, "ABCD:R");
    Define(forms, "AB:R");
    EXPECT_EQ(h.replies, "\x9B>0;14f\x9B>0;14f");
    // A name is kept to 31 units; its longer spellings are the same form.
    const std::string longName(40, 'n');
    Define(forms, longName + ":L:{A:0:0:2:E}");
    ASSERT_NE(forms.Find(std::u16string(31, u'n')), nullptr);
    h.replies.clear();
    Define(forms, std::string(31, 'n') + ":R");
    EXPECT_TRUE(forms.Shown());
}

TEST_F(Forms, UpdateReplacesAndRemovesFieldsDeleteForgets) {
    FormHarness h;
    ANSIForms forms(h);
    Define(forms, "U1:L:{A:0:0:3:E}:{B:1:0:3:E}");
    EXPECT_FALSE(forms.Shown());
    // One update does all three: A is removed by its D flag, C is new, and B is replaced with a
    // new row and length. U also shows the form, unlike L.
    Define(forms, "U1:U:{A::::D}:{C:0:4:3:E}:{B:2:0:2:E}");
    ASSERT_TRUE(forms.Shown());
    const ANSIForm* f = forms.ShownForm();
    ASSERT_EQ(f->fields.size(), 2u);
    // The fields are in page order again, C on row 0 before B on row 2, and the cursor starts in
    // C. Hence the reply "U1:0:4".
    EXPECT_EQ(f->fields[0].name, u"C");
    EXPECT_EQ(f->fields[1].name, u"B");
    EXPECT_EQ(f->fields[1].row, 2);
    EXPECT_EQ(h.RowText(1), Spaces(4) + u"...");
    EXPECT_EQ(h.RowText(3), u"..");
    forms.Key(ENTER);
    Define(forms, "U1:M");
    Define(forms, "U1:D");
    EXPECT_TRUE(forms.Stored().empty());
    // The Enter gave the whole reply: neither M nor D sends the host anything.
    EXPECT_EQ(h.replies, "\x9B>6fU1:0:4");
}

TEST_F(Forms, OnlyASequenceWithOneParameterStartsAForm) {
    FormHarness h;
    // A missing parameter counts as 0 and still starts a form. Two parameters do not, nor does the
    // sequence without '>'.
    h.Feed("\x1b[>21f\x1b[>2;3f\x1b[>f\x1b[21f");
    EXPECT_EQ(h.downloads, (std::vector<uint32_t>{21, 0}));
}

TEST_F(Forms, ThePrintScreenKeyPrintsAndTheFormStays) {
    FormHarness h;
    ANSIForms forms(h);
    Define(forms, "P::{A:0:0:2:E}");
    const int key = h.Session()->params.printScreenKey;
    // With no key set for printing, the test would press key 0 and prove nothing.
    ASSERT_NE(key, 0);
    forms.Key(key);
    EXPECT_EQ(h.prints, 1);
    EXPECT_TRUE(forms.Shown());
    EXPECT_EQ(h.RowText(1), u"..");
}

TEST_F(Forms, UpdatesCannotGrowAFormWithoutEnd) {
    FormHarness h;
    ANSIForms forms(h);
    Define(forms, "G:L:{A:0:0:1:E}");
    // Each update adds 600 fields of new names.
    auto update = [&](int round) {
        // The names run from 1000 to 1599 and from 2000 to 2599, so the second round adds fields
        // instead of replacing those of the first.
        std::string d = "G:U";
        for (int i = 0; i < 600; ++i)
            d += ":{" + std::to_string(round * 1000 + i) + ":0:0:1}";
        h.replies.clear();
        Define(forms, d);
        // An accepted update leaves the form up, and Enter closes it before the next one. A
        // refused update shows nothing, so the replies then hold the error alone.
        if (forms.Shown()) forms.Key(ENTER);
    };
    update(1);
    EXPECT_EQ(forms.Find(u"G")->fields.size(), 601u);
    update(2);
    EXPECT_EQ(h.replies, "\x9B>0;1f");
    // The second update would have made 1201 fields. It is refused as a whole, and the stored form
    // keeps the 601 it had.
    EXPECT_EQ(forms.Find(u"G")->fields.size(), 601u);
}

TEST_F(Forms, SecretTextNeverReachesTheTrace) {
    FormHarness h;
    ANSIForms forms(h);
    Define(forms, "S::{U:0:0:4:E}:{PIN:1:0:4:EN}");
    forms.Key('j');
    forms.Key(DOWN);
    forms.Key('4');
    forms.Key('2');
    forms.Key(ENTER);
    EXPECT_EQ(h.replies, "\x9B>23fS:1:2::{U:j}:{PIN:42:2}");
    // Each secret character is traced as one star, and the offset after it stays. The sequence in
    // front of the body does not pass through HostPutwsTraced.
    EXPECT_EQ(h.traced, "S:1:2::{U:j}:{PIN:**:2}");
}

TEST_F(Forms, ALongReplyIsSentWhole) {
    // Every unit escaped: four units each, past any fixed reply buffer.
    FormHarness h;
    ANSIForms forms(h);
    const int fields = 5;
    std::string definition = "BIG:";
    for (int i = 0; i < fields; ++i)
        definition += ":{F" + std::to_string(i) + ":" + std::to_string(i * 4) + ":0:480:E}";
    // Each field covers 480 / 80 = 6 rows but starts only 4 below the one before, so they overlap
    // on the page. Each must still send its own text.
    Define(forms, definition);
    ASSERT_TRUE(forms.Shown());
    for (int f = 0; f < fields; ++f) {
        for (int k = 0; k < 480; ++k)
            forms.Key(0xE9);
        if (f < fields - 1) forms.Key(DOWN);
    }
    forms.Key(ENTER);
    // The last field starts on row 16 and fills six rows, so the cursor ends on row 21, column 79.
    std::string body = "BIG:21:79:";
    for (int i = 0; i < fields; ++i) {
        body += ":{F" + std::to_string(i) + ":";
        for (int k = 0; k < 480; ++k)
            body += "\\xE9";
        // DOWN was pressed after each field but the last, so the cursor is in the last one and
        // that one alone carries an offset.
        body += i == fields - 1 ? ":480}" : "}";
    }
    // The text alone is 5 x 480 x 4 = 9600 bytes.
    EXPECT_GT(body.size(), 8192u);
    EXPECT_EQ(h.replies, "\x9B>" + std::to_string(body.size()) + "f" + body);
}

} // namespace

// --- A session with its own interpreter and a TCP-direct test host -----------

#include "ansi_support.h"

#include "win/input.h"

namespace {

std::string Repeat(const std::string& piece, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += piece;
    return all;
}

class FormSession : public SessionWorld {
protected:
    void SetUp() override {
        // The base sets up first, so that no factory it may install outlasts the two resets below.
        // Both come before a test calls Connect.
        SessionWorld::SetUp();
        // The session's own interpreter and keyboard.
        ansi_SetInterpreterFactory(nullptr);
        ansi_SetKeyboardFactory(nullptr);
    }
    std::u16string Row(int row) { return ansi_RowText(term->Screen(), row); }
    void Type(const std::vector<uint16_t>& keys) {
        // A failed ASSERT leaves only this function, and the test that called Type goes on.
        ASSERT_EQ(scr_putkeys(keys.data(), int(keys.size()), term->Screen()), 1);
    }
    // What the host receives until it holds n bytes.
    Bytes Receive(size_t n) {
        Bytes all, piece;
        // The result can be longer than n when the last piece runs past it, or shorter when NextR
        // gives up. Callers compare the whole of it, which catches both.
        while (all.size() < n && direct->NextR(&piece))
            all.insert(all.end(), piece.begin(), piece.end());
        return all;
    }
};

TEST_F(FormSession, TheHostsFormIsFilledAndAnswered) {
    Connect();
    // The 21 is the length of the definition, up to and including the closing brace. "after" is
    // ordinary host text that must not be read as part of the form.
    ASSERT_TRUE(direct->SendH(B("ready\x1b[>21fLOGIN::{USER:2:5:8:E}after")));
    ASSERT_TRUE(WaitUntil([&] { return Row(3) == u"     ........"; }));
    // Cleared first, so that the search below finds this dump and no earlier one. The dump counts
    // rows from 0: its row 2 is Row(3), with 5 + 8 = 13 cells.
    log->Clear();
    scr_Dump(term->Screen());
    // Row 3, five empty cells and the field's eight.
    EXPECT_TRUE(WaitUntil([&] {
        return log->Contains("        row 2:\n            length: 13\n"
                             "            text: " +
                             Repeat("\\u0000", 5) + "........\n");
    }));
    // The host thread waits while the form is up: the rest stays queued.
    EXPECT_EQ(Row(1), u"");

    Type({'a', 'b'});
    ASSERT_TRUE(WaitUntil([&] { return Row(3) == u"     ab......"; }));
    Type({13});
    const std::string reply = "\x9B>22fLOGIN:2:7::{USER:ab:2}";
    EXPECT_EQ(Receive(reply.size()), B(reply));
    // The page comes back and the host's data goes on after it.
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"readyafter"; }));
    EXPECT_EQ(Row(3), u"");
    // The host thread is running again, so the stored form is read under the session.
    EXPECT_EQ(UnderSession([&] { return term->Forms()->Find(u"LOGIN")->fields[0].text; }), u"");
    // With the form gone keys reach the host again.
    Type({'z'});
    EXPECT_EQ(Receive(1), B("z"));
}

// A host that locked the keyboard (KAM) and then shows a view-only form
// cannot unlock it while the form holds its data back: F30 still ends the
// form, and the host's data goes on.
TEST_F(FormSession, F30EndsAFormShownWithTheKeyboardLocked) {
    Connect();
    // The unlocking sequence stands behind the form, so the host thread cannot reach it until the
    // form has ended.
    ASSERT_TRUE(direct->SendH(B("\x1b[2h\x1b[>19fW:V:{A:0:0:3:E:abc}after\x1b[2l")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"abc"; }));
    // Neither 'x' nor Enter ends a view-only form, and the reply must name key 30 alone.
    Type({'x', 13, 0xE01E});
    const std::string reply = "\x9B>5;30fW:0:0";
    EXPECT_EQ(Receive(reply.size()), B(reply));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"after"; }));
    EXPECT_FALSE(UnderSession([&] { return term->Forms()->Shown(); }));
}

TEST_F(FormSession, TheSessionEndsWhileAFormIsShown) {
    Connect();
    ASSERT_TRUE(direct->SendH(B("\x1b[>14fF::{A:0:0:3:E}")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"..."; }));
    // The host thread is waiting inside the form here and no key will come, so End has to get it
    // out of that wait.
    ASSERT_EQ(term->End(), OSL_OK);
    EXPECT_EQ(term->State(), ANSI_STATE_ENDED);
    EXPECT_FALSE(term->HostThreadRunning());
}

TEST_F(FormSession, TheTraceNeverShowsASecretField) {
    Connect();
    ASSERT_EQ(console->DispatchLine("ansi d1"), OSL_OK);
    // The trace must be on before the form is sent, otherwise the log would lack the exchange and
    // the check for the digits would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return term->TraceBits() == 1; }));
    ASSERT_TRUE(direct->SendH(B("\x1b[>17fP::{PIN:0:0:4:EN}")));
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"...."; }));
    Type({'4', '2'});
    ASSERT_TRUE(WaitUntil([&] { return Row(1) == u"**.."; }));
    Type({13});
    const std::string reply = "\x9B>17fP:0:2::{PIN:42:2}";
    EXPECT_EQ(Receive(reply.size()), B(reply));
    // Waits for the masked reply first: checked too early, the absence of the digits would only
    // mean that nothing had been logged yet.
    EXPECT_TRUE(WaitUntil([&] { return log->Contains("P:0:2::{PIN:**:2}"); }));
    EXPECT_FALSE(log->Contains("{PIN:42"));
}

} // namespace
