// The field editors on a screen in memory: keys in, the text each shows
// and the value it holds out.
#include "pedit_support.h"

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/Fields.h"
#include "OpenApps/pedit/MenuEntry.h"
#include "OpenApps/pedit/MenuInfo.h"
#include "OpenApps/pedit/TextFields.h"

#include <vector>

using namespace pedittest;

namespace {

constexpr int C = 5, Rw = 3; // where the fields sit

class FieldTest : public ScreenTest {
protected:
    // Draws and focuses the field, types the keys, notes whether a change
    // was finished by them, then takes the focus away.
    template <typename F> void Edit(F& field, std::initializer_list<uint16_t> keys) {
        // IsChanged is read before Unfocus and TakeChange after it, because leaving the field can
        // itself finish an edit. The two results tell a change made by the keys from one made by
        // leaving.
        field.SetPosition(C, Rw);
        field.Draw();
        field.Focus();
        last = Keys(&field, keys);
        atOnce = field.IsChanged();
        field.Unfocus();
        after = field.TakeChange();
    }
    // What Keys returned for the sequence; the table tests keep a local of the same name instead.
    oslStatus last = OSL_OK;
    bool atOnce = false;
    bool after = false;
};

// One row of the number table. `shown` is padded with blanks to the width of the field, which
// follows from the limits: 1..100 and -99..99 take three columns, 0..99 takes two.
struct IntCase {
    const char* name;
    int value, minimum, maximum;
    std::vector<uint16_t> keys;
    // Status of the last key only; earlier ones are not checked.
    oslStatus last;
    const char* shown; // after leaving the field
    int stored;
    // A change finished by the keys (the row writes it at once), and one
    // that leaving the field finishes.
    bool atOnce, changed;
};

TEST_F(FieldTest, SignedNumberFieldTable) {
    const IntCase cases[] = {
        {"the first digit replaces", 42, 1, 100, {'7'}, 0, "7  ", 7, false, true},
        {"above the limit", 42, 1, 100, {'5', '0', '0'}, 0, "100", 100, false, true},
        {"below the limit", 42, 1, 100, {'0'}, 0, "1  ", 1, false, true},
        {"beyond the width", 42, 1, 100, {'1', '2', '3', '4'}, 0, "100", 100, false, true},
        {"DEL takes the last digit", 42, 1, 100, {'1', '2', DEL}, 0, "1  ", 1, false, true},
        {"emptied keeps the value", 42, 1, 100, {DEL}, 0, "42 ", 42, false, false},
        {"clear keeps the value", 42, 1, 100, {CLR}, 0, "42 ", 42, false, false},
        {"a letter is not taken", 42, 1, 100, {'a'}, OSL_BAD_PARAMETER, "42 ", 42, false, false},
        {"a space is not taken", 42, 1, 100, {' '}, OSL_BAD_PARAMETER, "42 ", 42, false, false},
        {"right steps up at once", 42, 1, 100, {R}, 0, "43 ", 43, true, false},
        {"left steps down", 42, 1, 100, {L, L}, 0, "40 ", 40, true, false},
        {"no step below the minimum", 1, 1, 100, {L}, 0, "1  ", 1, false, false},
        {"no step above the maximum", 100, 1, 100, {R}, 0, "100", 100, false, false},
        {"Enter finishes the edit", 42, 1, 100, {'5', '5', E}, 0, "55 ", 55, true, true},
        {"minus starts a number", 5, -99, 99, {'-', '7'}, 0, "-7 ", -7, false, true},
        {"minus inside a number", 5, -99, 99, {'3', '-'}, 0, "3  ", 3, false, true},
        {"minus alone keeps the value", 5, -99, 99, {'-'}, 0, "5  ", 5, false, false},
        {"a minus number is held to the limit", 5, 0, 99, {'-', '7'}, 0, "0 ", 0, false, true},
    };
    // Typed text is brought into the limits only when the edit is finished. For example, 5, 0, 0
    // in 1..100 ends as 100, and -7 in 0..99 ends as 0. Text without a number, such as a lone
    // minus, leaves the old value and reports no change.
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        oslStatus st = 1;
        // The constructor takes the maximum before the minimum, the reverse of the order in
        // IntCase.
        IntField<int> field(c.value, c.maximum, c.minimum, &st);
        ASSERT_EQ(st, OSL_OK);
        field.SetPosition(C, Rw);
        field.Draw();
        field.Focus();
        oslStatus last = OSL_OK;
        for (uint16_t k : c.keys)
            last = field.HandleKey(k);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(field.IsChanged(), c.atOnce);
        // A change finished by the keys has to be in the value already, before the focus leaves.
        // In the other rows the value is checked only after Unfocus.
        if (c.atOnce) {
            EXPECT_EQ(field.GetValue(), c.stored);
        }
        field.Unfocus();
        // A step with an arrow gives true above and false here, since its change no longer stands
        // after Unfocus. Enter after typing gives true both times.
        EXPECT_EQ(field.TakeChange(), c.changed);
        EXPECT_EQ(Cells(C, Rw, field.GetWidth()), c.shown);
        EXPECT_EQ(field.GetValue(), c.stored);
    }
}

TEST_F(FieldTest, NumberFieldWidthAndLimits) {
    // The digits are the columns of the wider limit, with the minus counted: -99..9 needs three
    // because of -99. Ten columns are refused while nine are accepted below. The last row has good
    // limits but a start value above them. GetDigits answers even when the constructor reported a
    // failure.
    struct {
        int minimum, maximum, value;
        oslStatus st;
        int digits;
    } cases[] = {
        {1, 100, 1, OSL_OK, 3},
        {-99, 9, 0, OSL_OK, 3},
        {-999999999, 999999999, 0, OSL_BAD_PARAMETER, 10},
        {0, 100, 101, OSL_BAD_PARAMETER, 3},
    };
    for (const auto& c : cases) {
        oslStatus st = 0;
        IntField<int> field(c.value, c.maximum, c.minimum, &st);
        EXPECT_EQ(st, c.st) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(field.GetDigits(), c.digits);
    }
    oslStatus st = 1;
    IntField<unsigned int> wide(5, 999999999u, 0u, &st);
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(wide.GetDigits(), 9);
    // A value above the maximum is refused outright, not brought down to it as typed text is, and
    // the old 5 stays.
    EXPECT_EQ(wide.SetValue(1000000000u), OSL_REACHED_LIMIT);
    EXPECT_EQ(wide.GetValue(), 5u);
}

TEST_F(FieldTest, TapsStepByTheSideOfTheField) {
    oslStatus st = 1;
    IntField<int> field(42, 100, 1, &st);
    field.SetPosition(C, Rw);
    field.Focus();
    // TakeTap sets the tapped cell that the key then refers to, so it comes before HandleKey. Left
    // of the field steps down and the field itself or its right side steps up: 42, 41, 42, 43.
    TakeTap(C - 1, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_OK);
    EXPECT_EQ(field.GetValue(), 41);
    TakeTap(C + 1, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_OK);
    TakeTap(C, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_OK);
    EXPECT_EQ(field.GetValue(), 43);
    EXPECT_TRUE(field.TakeChange());
    EXPECT_EQ(Attr(C, Rw), PEDIT_ATTR_SELECTED);
}

TEST_F(FieldTest, HexFieldsTakeHexDigitsOnly) {
    oslStatus st = 1;
    // The last argument turns on hex, where the maximum 0xFFFF needs four digits, not the five of
    // 65535.
    IntField<unsigned short> field(0x10, 0xFFFF, 0, &st, true);
    ASSERT_EQ(st, OSL_OK);
    EXPECT_EQ(field.GetDigits(), 4);
    // The first f replaces the old 10 and the second makes FF. The g is refused without spoiling
    // what was typed, and the lower-case f is shown as a capital.
    Edit(field, {'f', 'F', 'g'});
    EXPECT_EQ(last, OSL_BAD_PARAMETER);
    EXPECT_EQ(field.GetValue(), 0xFF);
    EXPECT_EQ(Cells(C, Rw, 4), "FF  ");
}

TEST_F(FieldTest, CustomCharacterShowsFourDigitsAndTheCharacter) {
    oslStatus st = 1;
    DummyField label("Char 1", &st);
    // The field is given its label and changes the text from "Char 1" to "U+".
    CustomCharField field(0x41, 0xFFFF, 0, &label, &st);
    ASSERT_EQ(st, OSL_OK);
    EXPECT_STREQ(label.GetText(), "U+");
    EXPECT_EQ(field.GetWidth(), 8);
    field.SetPosition(C, Rw);
    field.Draw();
    // Of the eight columns, the first four hold the digits, padded with zeros, and the seventh
    // holds the character. The eighth is used only by a combining mark, which then has the seventh
    // as its blank.
    EXPECT_EQ(Cells(C, Rw, 8), "0041  A ");
    Edit(field, {'3', '0', '1'});
    EXPECT_TRUE(after);
    EXPECT_EQ(field.GetValue(), 0x301);
    // A combining mark sits on a blank.
    EXPECT_EQ(Cells(C, Rw, 7), "0301   ");
    EXPECT_EQ(Cell(C + 7, Rw), u'\u0301');
}

TEST_F(FieldTest, YesNoFieldsChangeOnOneKey) {
    // Each key takes effect without Enter or Unfocus. A key that asks for the state the field
    // already has is accepted but reports no change, as with y on a field that is on.
    struct {
        bool state;
        uint16_t key;
        oslStatus st;
        bool after, changed;
    } cases[] = {
        {false, 'y', 0, true, true},
        {false, 'Y', 0, true, true},
        {true, 'n', 0, false, true},
        {true, 'y', 0, true, false},
        {true, L, 0, false, true},
        {false, R, 0, true, true},
        {true, 'x', OSL_BAD_PARAMETER, true, false},
    };
    for (const auto& c : cases) {
        oslStatus st = 1;
        BooleanField field(c.state, &st);
        field.SetPosition(C, Rw);
        field.Focus();
        EXPECT_EQ(field.HandleKey(c.key), c.st) << c.key;
        EXPECT_EQ(field.GetState(), c.after);
        EXPECT_EQ(field.TakeChange(), c.changed);
        // The test does not call Draw, so the letter is looked at only after a key that the field
        // accepted.
        if (c.st == OSL_OK) {
            EXPECT_EQ(Cells(C, Rw, 1), c.after ? "Y" : "N");
        }
    }
}

TEST_F(FieldTest, YesNoMenuOpensOnATapBesideTheLetter) {
    oslStatus st = 1;
    BooleanMenu field(true, &st);
    field.SetPosition(C, Rw);
    field.Draw();
    EXPECT_EQ(Cells(C, Rw, 1), "Y");
    EXPECT_EQ(Cell(C + 1, Rw), char16_t(PEDIT_SUBMENU_MARK));
    // The mark is one column right of the letter. A tap there is not taken by the field and leaves
    // the state alone, while a tap on the letter flips it.
    TakeTap(C + 1, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_NOT_SUPPORTED);
    EXPECT_TRUE(field.GetState());
    TakeTap(C, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_OK);
    EXPECT_FALSE(field.GetState());
}

TEST_F(FieldTest, RadioButtonsOfARingTurnEachOtherOff) {
    oslStatus st = 1;
    RadioButtonField a(true, nullptr, &st);
    // Each button is given one that is already in the ring, or null to begin a new ring; a, b and
    // c end up in one ring.
    RadioButtonField b(false, &a, &st);
    RadioButtonField c(false, &b, &st);
    a.SetPosition(C, 1);
    b.SetPosition(C, 2);
    c.SetPosition(C, 3);
    for (ListBoxItem* f : {&a, &b, &c})
        f->Draw();
    EXPECT_EQ(a.HandleKey('n'), OSL_BAD_PARAMETER); // on: only another button turns it off
    // The same refusal as for the key, but with a status of its own.
    EXPECT_EQ(a.Select(false), OSL_NOT_SUPPORTED);
    EXPECT_TRUE(a.GetState());

    EXPECT_EQ(b.HandleKey('y'), OSL_OK);
    EXPECT_TRUE(b.GetState());
    EXPECT_FALSE(a.GetState());
    EXPECT_FALSE(c.GetState());
    EXPECT_EQ(Cells(C, 1, 1) + Cells(C, 2, 1) + Cells(C, 3, 1), "NYN");
    EXPECT_TRUE(b.TakeChange());
    EXPECT_FALSE(a.TakeChange()); // only the button turned on writes

    {
        // The inner scope ends the life of d while the others remain, so the check after it sees
        // the ring closed again from c to a.
        RadioButtonField d(true, &c, &st); // made on: it takes over the ring
        EXPECT_FALSE(b.GetState());
    }
    EXPECT_EQ(c.GetNext(), &a); // d left the ring
    RadioButtonField alone(true, nullptr, &st);
    EXPECT_TRUE(alone.IsAlone());
    // With no other button to take over, a button on its own may be turned off.
    EXPECT_EQ(alone.HandleKey('n'), OSL_OK);
    EXPECT_FALSE(alone.GetState());
}

TEST_F(FieldTest, ChoiceFieldStepsRoundTheNames) {
    const char names[3][32] = {"Telnet", "Mx60t", "Raw"};
    oslStatus st = 1;
    AlphaField field(names, 3, 0, &st);
    ASSERT_EQ(st, OSL_OK);
    // The longest name, "Telnet", sets the width; shorter names are padded with blanks so that no
    // old letters stay on the screen.
    EXPECT_EQ(field.GetWidth(), 6);
    field.SetPosition(C, Rw);
    field.Focus();
    // The rows build on each other, starting from index 0. Left wraps to 2, right wraps back to 0
    // and then goes to 1. A tap left of the field steps back to 0, and one inside it steps forward
    // to 1.
    struct {
        uint16_t key;
        int tapColumn;
        int index;
        const char* shown;
    } steps[] = {
        {L, 0, 2, "Raw   "},
        {R, 0, 0, "Telnet"},
        {R, 0, 1, "Mx60t "},
        {KEY_TAP_CELL, C - 1, 0, "Telnet"},
        {KEY_TAP_CELL, C + 3, 1, "Mx60t "},
    };
    for (const auto& s : steps) {
        if (s.key == KEY_TAP_CELL) TakeTap(s.tapColumn, Rw);
        EXPECT_EQ(field.HandleKey(s.key), OSL_OK);
        EXPECT_EQ(field.GetIndex(), s.index);
        EXPECT_EQ(Cells(C, Rw, 6), s.shown);
        EXPECT_TRUE(field.TakeChange());
    }
    EXPECT_EQ(field.HandleKey('x'), OSL_BAD_PARAMETER);
    EXPECT_EQ(field.SetIndex(3), OSL_REACHED_LIMIT);
    // The index one past the end is refused here too, but as a bad parameter and not as a reached
    // limit.
    AlphaField bad(names, 3, 3, &st);
    EXPECT_EQ(st, OSL_BAD_PARAMETER);
}

// Stands in for the password check of a raise: refuses every level above
// the stored one.
class RaiseRefused : public NamedData {
public:
    // Compares positions in the list, not level values, which works because the list used below is
    // in rising order. `stored` begins at 0, so if the lookup leaves it untouched, every choice
    // above the first is refused.
    oslStatus SetChoice(MenuEntry* entry, const NamedList* list, int i) override {
        int stored = 0;
        GetChoiceIndex(entry, list, &stored);
        return i > stored ? OSL_ACCESS_DENIED : NamedData::SetChoice(entry, list, i);
    }
};

class LevelInfo : public NamedDataInfo {
public:
    using NamedDataInfo::NamedDataInfo;
    // One link serves all items of this class. It is static, so the returned pointer stays good
    // after the call and the caller must not delete it.
    DataLink* GetDataLink() const override {
        static RaiseRefused link;
        return &link;
    }
};

TEST_F(FieldTest, SecurityFieldAppliesTheLevelWhenItLosesTheFocus) {
    static const char names[3][32] = {"User", "Supervisor", "Quillmar"};
    static const uint32_t levels[3] = {0, 35, 70};
    static const NamedList list{3, names, levels, nullptr};
    LevelInfo item("Default mode", "system.security.default", &list);
    MenuEntry entry;
    ASSERT_EQ(entry.Bind(&item, nullptr, -1), OSL_OK);
    // 35 is the level at index 1, the index the field is built with below, so the display and the
    // stored setting agree at the start.
    ASSERT_EQ(Key("system.security.default").Set(35u), OSL_OK);
    oslStatus st = 1;
    SecurityField field(&entry, names, 3, 1, &st);
    ASSERT_EQ(st, OSL_OK);
    field.SetPosition(C, Rw);
    field.Focus();

    EXPECT_EQ(field.HandleKey(L), OSL_OK); // moving writes nothing yet
    EXPECT_EQ(Cells(C, Rw, 10), "User      ");
    EXPECT_EQ(Key("system.security.default").U(), 35u);
    // Leaving the field applies index 0. That is not above the stored index 1, so RaiseRefused
    // lets it through to the setting.
    field.Unfocus(); // a lowering is applied
    EXPECT_EQ(Key("system.security.default").U(), 0u);
    EXPECT_TRUE(field.TakeChange());

    field.Focus();
    // Two steps show index 2, but nothing is asked of the link until Enter. The stored index is
    // now 0, so the raise is refused and the field goes back.
    EXPECT_EQ(Keys(&field, {R, R}), OSL_OK);
    EXPECT_EQ(field.HandleKey(E), OSL_ACCESS_DENIED); // a refused raise is heard
    EXPECT_EQ(field.GetIndex(), 0);                   // and the stored level is shown again
    EXPECT_EQ(Cells(C, Rw, 10), "User      ");
    EXPECT_EQ(Key("system.security.default").U(), 0u);
    EXPECT_FALSE(field.TakeChange());
}

struct TextCase {
    const char* name;
    const char* initial;
    // Longest text allowed, and also the number of cells compared with `shown`.
    int maximum;
    bool masked;
    std::vector<uint16_t> keys;
    oslStatus last;
    const char* shown; // after leaving the field
    const char* text;
    // For text, Enter gives true and then false: its change is seen before the focus leaves and is
    // not reported again afterwards. A number field still reports it after Enter.
    bool atOnce, changed;
};

TEST_F(FieldTest, StringFieldTable) {
    // The first key works on the old text as a whole: a letter replaces "abc" and DEL empties it.
    // Once something is typed, DEL takes only the last character, so x, y, DEL leaves "x". An
    // emptied text is a real change, unlike an emptied number, which falls back to its old value.
    // 0x4E00 does not fit in a byte and is refused.
    const TextCase cases[] = {
        {"typing replaces", "abc", 8, false, {'x', 'y'}, 0, "xy      ", "xy", false, true},
        {"beyond the maximum", "abc", 3, false, {'w', 'x', 'y', 'z'}, 0, "wxy", "wxy", false, true},
        {"DEL first empties", "abc", 8, false, {DEL}, 0, "        ", "", false, true},
        {"DEL after typing", "abc", 8, false, {'x', 'y', DEL}, 0, "x       ", "x", false, true},
        {"clear empties", "abc", 8, false, {CLR}, 0, "        ", "", false, true},
        {"arrows change nothing", "abc", 8, false, {L, R}, 0, "abc     ", "abc", false, false},
        {"Enter finishes", "abc", 8, false, {'h', 'i', E}, 0, "hi      ", "hi", true, false},
        {"not a byte",
         "abc",
         8,
         false,
         {0x4E00},
         OSL_BAD_PARAMETER,
         "abc     ",
         "abc",
         false,
         false},
        {"masked value", "480713", 6, true, {}, 0, "******", "480713", false, false},
        {"masked typing", "480713", 6, true, {'1', '2', 'x'}, 0, "***   ", "12x", false, true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        oslStatus st = 1;
        StringField field(c.initial, c.maximum, &st, c.masked);
        ASSERT_EQ(st, OSL_OK);
        field.SetPosition(C, Rw);
        field.Draw();
        field.Focus();
        oslStatus last = OSL_OK;
        for (uint16_t k : c.keys) {
            last = field.HandleKey(k);
            // Nothing typed into a masked field shows as itself.
            if (c.masked) {
                // Checked after every key, so that a character shown for a moment and masked later
                // would also fail.
                EXPECT_EQ(Cells(C, Rw, c.maximum).find_first_not_of("* "), std::string::npos);
            }
        }
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(field.IsChanged(), c.atOnce);
        field.Unfocus();
        EXPECT_EQ(field.TakeChange(), c.changed);
        EXPECT_EQ(Cells(C, Rw, c.maximum), c.shown);
        EXPECT_STREQ(field.GetText(), c.text);
    }
}

TEST_F(FieldTest, StringFieldLimits) {
    oslStatus st = 0;
    // Three ways to fail the constructor: a maximum that is too large, a text longer than its
    // maximum, and no text at all.
    StringField tooWide("", 112, &st);
    EXPECT_EQ(st, OSL_BAD_PARAMETER);
    StringField tooLong("abcd", 3, &st);
    EXPECT_EQ(st, OSL_BAD_PARAMETER);
    StringField missing(nullptr, 3, &st);
    EXPECT_EQ(st, OSL_BAD_PARAMETER);
    StringField field("ab", 6, &st);
    ASSERT_EQ(st, OSL_OK);
    // A stored value as long as the maximum reloads.
    EXPECT_EQ(field.SetText("562804"), OSL_OK);
    EXPECT_STREQ(field.GetText(), "562804");
    // One character too many is refused as a whole. The text is not cut to six, and the earlier
    // one stays.
    EXPECT_EQ(field.SetText("5628041"), OSL_REACHED_LIMIT);
    EXPECT_STREQ(field.GetText(), "562804");
}

TEST_F(FieldTest, UniStringFieldTakesRawCharacters) {
    unistring* text = uni_FromAscii(nullptr, "ab");
    oslStatus st = 1;
    UniStringField field(text, 4, &st);
    // Freed before the first Draw, so a field that had kept this pointer would draw from freed
    // memory.
    buf_Free(text);
    ASSERT_EQ(st, OSL_OK);
    field.SetPosition(C, Rw);
    field.Draw();
    field.Focus();
    EXPECT_EQ(field.HandleKey(0xE9), OSL_OK); // the first key replaces
    // InsertChar stores the code as a character even though it is also the code of a key. It
    // counts toward the maximum like the others, so the fifth character, '!', is refused.
    EXPECT_EQ(field.InsertChar(KEY_DISPLAY_MENU), OSL_OK);
    EXPECT_EQ(field.HandleKey('z'), OSL_OK);
    EXPECT_EQ(field.HandleKey('q'), OSL_OK);
    EXPECT_EQ(field.InsertChar(u'!'), OSL_REACHED_LIMIT);
    TakeTap(C, Rw);
    EXPECT_EQ(field.HandleKey(KEY_TAP_CELL), OSL_NOT_SUPPORTED);
    field.Unfocus();
    EXPECT_TRUE(field.TakeChange());
    ASSERT_EQ(field.GetCount(), 4);
    EXPECT_EQ(std::u16string(field.GetUnits(), 4),
              (std::u16string{0xE9, KEY_DISPLAY_MENU, 'z', 'q'}));
    EXPECT_EQ(Cell(C, Rw), char16_t(0xE9));
    EXPECT_EQ(Cell(C + 1, Rw), char16_t(KEY_DISPLAY_MENU));

    field.Focus();
    // After a new focus, DEL empties all four characters, so only the k remains. Enter finishes
    // the edit, and the change can be taken without Unfocus.
    EXPECT_EQ(Keys(&field, {DEL, 'k', E}), OSL_OK);
    EXPECT_TRUE(field.TakeChange());
    EXPECT_EQ(std::u16string(field.GetUnits(), size_t(field.GetCount())), u"k");
}

TEST_F(FieldTest, IpFieldEditsItsFourParts) {
    oslStatus st = 1;
    IPField field(IpAddr("10.128.0.134"), &st);
    ASSERT_EQ(st, OSL_OK);
    // Four parts of three columns and three dots make 15. Each part is set to the right in its
    // columns.
    EXPECT_EQ(field.GetWidth(), 15);
    field.SetPosition(C, Rw);
    field.Draw();
    EXPECT_EQ(Cells(C, Rw, 15), " 10.128.  0.134");
    // A dot or a tab moves on to the next part. The 999 is held to 255, which gives 192.168.255.2.
    Edit(field, {'1', '9', '2', '.', '1', '6', '8', '.', '9', '9', '9', '\t', '2'});
    EXPECT_TRUE(after);
    EXPECT_STREQ(field.GetAddress().GetText(), "192.168.255.2");
    EXPECT_EQ(Cells(C, Rw, 15), "192.168.255.  2");

    field.Focus();
    // Four moves over four parts end where they began, so part 0 also shows that a new focus
    // starts at the first part.
    for (int i = 0; i < 4; ++i)
        field.HandleKey('.');
    EXPECT_EQ(field.GetCurrentPart(), 0); // from the fourth part back to the first
    // The arrow steps the current part only: 192 becomes 193.
    EXPECT_EQ(field.HandleKey(R), OSL_OK);
    EXPECT_TRUE(field.IsChanged()); // a step is a change at once
    EXPECT_STREQ(field.GetAddress().GetText(), "193.168.255.2");

    int many[40] = {};
    // With the 39 dots between them, these parts would take 159 columns.
    IntArrayField crowded(0, 255, many, 40, ".", &st);
    EXPECT_EQ(st, OSL_BAD_PARAMETER); // 40 parts of 3 columns do not fit
}

} // namespace
