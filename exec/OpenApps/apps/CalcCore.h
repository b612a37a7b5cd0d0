// The calculator's arithmetic and display, without a screen.
//
// Keys go in (the key codes of the calculator's buttons, win/keycodes.h);
// the text of the display comes out. Operators wait on a small stack and
// are combined by precedence ('*' and '/' before '+' and '-') as soon as a
// later operator allows it, so "2 * 3 +" already shows 6.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CalcCore {
public:
    enum State { ENTERING = 0, RESULT = 1, ERROR = 2 };
    // What the key asks of the calculator's task.
    enum Outcome {
        HANDLED = 0,
        BEEP = 1,  // a key the calculator does not know
        CLOSE = 2, // take the calculator down
        APPLY = 3, // take it down and type Entry() into the application
    };
    enum { ENTRY_DIGITS = 11, DISPLAY_WIDTH = 13 };

    CalcCore();

    // Handles one key and brings the display up to date.
    Outcome Key(uint16_t key);

    // The 13 display columns and the space after them.
    std::string DisplayText() const;
    // "M" while the memory is not 0, else a space.
    char MemoryMark() const { return memory != 0 ? 'M' : ' '; }
    // "E" while operations wait and the entry is not "0", else a space.
    char PendingMark() const { return !ops.empty() && entry != "0" ? 'E' : ' '; }

    const std::string& Entry() const { return entry; }
    State GetState() const { return state; }
    double Memory() const { return memory; }

    // A result as the display shows it: at most 11 characters of digits
    // and point in fixed form, 6 in scientific form ("1E+012"). False for
    // an infinite or undefined value.
    static bool Format(double x, std::string* text);

private:
    void Refresh();
    void Digit(char c);
    void Backspace();
    void Negate();
    void Operator(char op);
    void Equals();
    void Percent();
    void Clear();

    std::string entry;
    std::string shown;
    double x = 0;
    State state = RESULT;
    double memory = 0;
    bool lastWasOperator = false;
    // values[i] waits for ops[i] with the value after it.
    std::vector<double> values;
    std::vector<char> ops;
};
