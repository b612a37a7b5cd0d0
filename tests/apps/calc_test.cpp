// The calculator's core: keys in, display out.
#include "OpenApps/apps/CalcCore.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Keys as text: every character is its own key; 'C' stands for the clear
// key and 'B' for backspace.
std::string Press(CalcCore& calc, const std::string& keys) {
    for (char c : keys) {
        uint16_t key = c == 'C' ? KEY_CLEAR_FIELD : c == 'B' ? uint16_t(8) : uint16_t(c);
        EXPECT_EQ(CalcCore::HANDLED, calc.Key(key)) << keys << " at " << c;
    }
    std::string text = calc.DisplayText();
    EXPECT_EQ(14u, text.size());
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.size() - 1 - first);
}

struct Case {
    const char* keys;
    const char* display;
};

TEST(CalcCore, KeysGiveTheDisplay) {
    const Case cases[] = {
        {"", "0"},
        {"1/3=", "0.333333333"},
        {"2/3=", "0.666666667"},
        {"1/0=", "Error"},
        {"1/0=5", "5"},           // digits start a new entry after an error
        {"1/0=+", "Error"},       // operators are ignored in error
        {"2+3*4=", "14"},
        {"2*3+", "6"},            // shown before the 4 is typed
        {"2*3+4=", "10"},
        {"10-4-3=", "3"},         // equal precedence works left to right
        {"8/4/2=", "1"},
        {"2+*3=", "6"},           // a second operator replaces the first
        {"200+10%", "20"},
        {"200+10%=", "220"},
        {"50*10%=", "5"},
        {"10%", "0.1"},
        {"1000000*1000000=", "1E+012"},
        {"123456*1000000=", "1.2346E+011"}, // five digits and the point
        {"1/1000000=", "1E-006"},
        {"1/10000=", "0.0001"},
        {"99999999999+1=", "1E+011"},
        {"12345678901", "12345678901"},
        {"123456789012", "12345678901"}, // the twelfth digit is ignored
        {"1n23456789012", "-12345678901"}, // the sign takes no digit's room
        {"007", "7"},
        {"1.2.3", "1.23"},
        {".5", "0.5"},
        {"5n", "-5"},
        {"5=n", "-5"},
        {"5nn", "5"},
        {"123B", "12"},
        {"1BB", "0"},
        {"4i", "0.25"},
        {"0i", "Error"},
        {"1/3=*3=", "1"},         // the rounding carries through the 9s
        {"2/3=n", "-0.666666667"},
        {"0.1+0.2=", "0.3"},
        {"3-5=", "-2"},
        // A rounding carry out of the first digit moves into the exponent.
        {"99999999999*10=", "1E+012"},
        {"99999999999n*10=", "-1E+012"},
        {"99999999999+0.5=", "1E+011"},
        // A digit replaces a zero that carries a sign.
        {"0n", "-0"},
        {"0n5", "-5"},
        {"0n07", "-7"},
        {"0n.5", "-0.5"},
        {"n5", "5"}, // on the result 0 the sign changes x, not the entry
    };
    for (const Case& c : cases) {
        CalcCore calc;
        EXPECT_EQ(c.display, Press(calc, c.keys)) << "keys " << c.keys;
    }
}

// A sum or difference whose exact value is 0 leaves a binary leftover far
// below the digits a double holds: the calculator shows 0. Small results
// that are really there stay as they were.
TEST(CalcCore, RoundingLeftoversGiveZero) {
    const Case cases[] = {
        {"0.1+0.2-0.3=", "0"},
        {"1.1*1.1-1.21=", "0"},
        {"1-0.9-0.1=", "0"},
        {"0.3-0.1-0.2=", "0"},
        {"0.1+0.2=-0.3=", "0"},
        {"0.7+0.1-0.8=", "0"},
        {"0.1m0.2m0.3nmr", "0"}, // M+ is a sum too
        // Not leftovers: each is as it was.
        {"0.000001*0.000001=", "1E-012"},
        {"1/3=-0.333333333=", "3.3333E-010"},
        {"1/3=*3=-1=", "0"},
        {"2/3=-0.666666666=", "6.6667E-010"},
        {"123456789+0.000001=", "123456789"},
        {"0.000001-0.000000001=", "9.99E-007"},
        {"1/7=*7=", "1"},
        // Whole terms of 16 digits are exact: their difference is too.
        {"12345678901*100000-1=-12345678901*100000=", "-1"},
        {"12345678901*100000+1=-12345678901*100000=", "1"},
    };
    for (const Case& c : cases) {
        CalcCore calc;
        EXPECT_EQ(c.display, Press(calc, c.keys)) << "keys " << c.keys;
    }
}

// An Error ends the calculation: what was pending before it is gone, so
// one Clear, or a new number, starts afresh.
TEST(CalcCore, AnErrorEndsThePendingCalculation) {
    const Case cases[] = {
        {"1/0+C5=", "5"},
        {"1/0+5=", "5"},
        {"2+1/0*C5=", "5"},
        {"2+0i3=", "3"},
        {"2*0iC4+1=", "5"},
    };
    for (const Case& c : cases) {
        CalcCore calc;
        EXPECT_EQ(c.display, Press(calc, c.keys)) << "keys " << c.keys;
    }
    CalcCore calc;
    Press(calc, "2+1/0+");
    EXPECT_EQ(CalcCore::ERROR, calc.GetState());
    Press(calc, "7");
    EXPECT_EQ(' ', calc.PendingMark()); // nothing waits for the 7
}

TEST(CalcCore, MemoryKeys) {
    const Case cases[] = {
        {"5s0r", "5"},
        {"5m3m0r", "8"},
        {"5s3x", "5"},
        {"5s3xx", "3"},
        {"5s3xr", "3"},
    };
    for (const Case& c : cases) {
        CalcCore calc;
        EXPECT_EQ(c.display, Press(calc, c.keys)) << "keys " << c.keys;
    }
    CalcCore calc;
    EXPECT_EQ(' ', calc.MemoryMark());
    Press(calc, "7s");
    EXPECT_EQ('M', calc.MemoryMark());
    Press(calc, "1/0=s");  // ignored in error
    EXPECT_EQ(7, calc.Memory());
    Press(calc, "0s");
    EXPECT_EQ(' ', calc.MemoryMark());
}

TEST(CalcCore, ClearKeepsPendingOperationsUntilTheEntryIsZero) {
    CalcCore calc;
    Press(calc, "2+5");
    EXPECT_EQ('E', calc.PendingMark());
    Press(calc, "C");          // entry "5": the pending "2 +" stays
    EXPECT_EQ(' ', calc.PendingMark()); // the entry is "0" now
    EXPECT_EQ("5", Press(calc, "3="));
    Press(calc, "2+5CC");      // the second clear drops them
    EXPECT_EQ("3", Press(calc, "3="));
}

TEST(CalcCore, OtherKeys) {
    CalcCore calc;
    Press(calc, "42");
    EXPECT_EQ(CalcCore::APPLY, calc.Key('a'));
    EXPECT_EQ("42", calc.Entry());
    EXPECT_EQ(CalcCore::CLOSE, calc.Key(KEY_CALCULATOR));
    EXPECT_EQ(CalcCore::BEEP, calc.Key('q'));
    EXPECT_EQ(CalcCore::BEEP, calc.Key(KEY_F1));
    EXPECT_EQ("42", calc.Entry());
    // What 'a' types is the display's normal form.
    CalcCore carried;
    Press(carried, "99999999999*10=");
    EXPECT_EQ(CalcCore::APPLY, carried.Key('a'));
    EXPECT_EQ("1E+012", carried.Entry());
}

TEST(CalcCore, FormatOfResults) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {-0.5, "-0.5"},
        {1e12, "1E+012"},
        {12345678901.0, "12345678901"},
        {0.00001, "1E-005"},
        {99999.99999999, "100000"},
        {999999999990.0, "1E+012"},
        {99999999999.5, "1E+011"},
        {-99999999999.5, "-1E+011"},
        {9.999999e-6, "1E-005"},
        {0.0000999999999, "0.0001"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(CalcCore::Format(c.first, &text)) << c.first;
        EXPECT_EQ(c.second, text) << c.first;
    }
    std::string text;
    EXPECT_FALSE(CalcCore::Format(1.0 / 0.0, &text));
    EXPECT_FALSE(CalcCore::Format(std::nan(""), &text));
}

} // namespace
