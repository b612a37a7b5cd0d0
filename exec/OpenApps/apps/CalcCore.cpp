#include "OpenApps/apps/CalcCore.h"

#include "win/keycodes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Precedence(char op) {
    return op == '*' || op == '/' ? 2 : 1;
}

// floor(log10 x) of a positive x; log10 may land a hair beside an exact
// power of ten.
int DecimalExponent(double x) {
    int e = int(std::floor(std::log10(x)));
    const double m = x / std::pow(10.0, e);
    if (m >= 10) ++e;
    else if (m < 1) --e;
    return e;
}

// The power of ten of the last digit other than 0 that a term x (not 0)
// holds as its own: a whole number below 2^53 holds all its digits
// exactly; any other value the first 15 significant digits, the digits a
// double keeps of a decimal (past them lies only its binary form's tail).
int LastOwnDigit(double x) {
    x = std::fabs(x);
    if (x == std::floor(x) && x < 9007199254740992.0) {
        int place = 0;
        for (uint64_t n = uint64_t(x); n % 10 == 0; n /= 10)
            ++place;
        return place;
    }
    char text[32]; // "d.dddddddddddddde-ddd"
    std::snprintf(text, sizeof text, "%.*e", DBL_DIG - 1, x);
    const char* e = std::strchr(text, 'e');
    int last = DBL_DIG - 1;
    while (last > 0 && text[last + 1] == '0') // the digits after "d."
        --last;
    return std::atoi(e + 1) - last;
}

// A sum or difference r of a and b below half a unit of the finer of the
// terms' last own digits is 0: the exact result of such terms is a
// multiple of that unit, so what lies below it is only what the binary
// form of the terms left over (0.1 + 0.2 - 0.3 is 0, not 5.5511E-017),
// while a result that is really there, however small beside the terms, is
// at least one unit and stays exact. A product or quotient has no such
// leftover.
double Settle(double r, double a, double b) {
    if (r == 0 || a == 0 || b == 0 || !std::isfinite(r)) return r;
    const int last = std::min(LastOwnDigit(a), LastOwnDigit(b));
    return std::fabs(r) < 0.5 * std::pow(10.0, last) ? 0 : r;
}

double Apply(double a, char op, double b) {
    switch (op) {
    case '+': return Settle(a + b, a, b);
    case '-': return Settle(a - b, a, b);
    case '*': return a * b;
    default: return a / b; // a zero divisor gives an infinite value: "Error"
    }
}

// Raises the last digit, carrying through 9s and over the point; a carry
// out of the first digit puts a 1 in front of it (after the sign) and
// returns true.
bool RoundUp(std::string& t) {
    for (size_t i = t.size(); i-- > 0;) {
        char c = t[i];
        if (c == '.') continue;
        if (c == '-') {
            t.insert(i + 1, 1, '1');
            return true;
        }
        if (c != '9') {
            ++t[i];
            return false;
        }
        t[i] = '0';
    }
    t.insert(0, 1, '1');
    return true;
}

// A sign and the power of ten 10^e in the display's form.
std::string PowerOfTen(bool negative, int e) {
    std::string t = negative ? "-" : "";
    if (e < -4 || e > 10) {
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "1E%+.3d", e);
        return t + exponent;
    }
    if (e >= 0) return t + "1" + std::string(size_t(e), '0');
    return t + "0." + std::string(size_t(-e - 1), '0') + "1";
}

} // namespace

CalcCore::CalcCore() : entry("0") {
    Refresh();
}

bool CalcCore::Format(double x, std::string* text) {
    char probe[64];
    std::snprintf(probe, sizeof probe, "%G", x);
    if (std::strspn(probe, "0123456789.+-E ") != std::strlen(probe)) return false;

    std::string t;
    const bool negative = x < 0;
    if (negative) {
        t += '-';
        x = -x;
    }
    const int e = x != 0 ? DecimalExponent(x) : 0;
    bool scientific = e < -4 || e > 10;
    int budget = scientific ? 6 : ENTRY_DIGITS;
    int integerDigits = !scientific && e > 0 ? e + 1 : 1;
    if (scientific || e > 0) x /= std::pow(10.0, e);

    bool point = false;
    int emitted = 0;
    while (budget > 0) {
        int d = int(x);
        if (d > 9) d = 9;
        x = (x - d) * 10;
        t += char('0' + d);
        --budget;
        ++emitted;
        if (emitted == integerDigits && budget > 0) {
            t += '.';
            point = true;
            --budget;
        }
        if (emitted >= integerDigits && x == 0) break;
    }
    // A carry out of the first digit means every digit was a 9: the value
    // rounds to the next power of ten, whose exponent may ask for the
    // other form ("1E+012", not "10E+011"; "1E+011", not 12 digits).
    if (int(x) >= 5 && RoundUp(t)) {
        *text = PowerOfTen(negative, e + 1);
        return true;
    }
    if (point) {
        size_t end = t.find_last_not_of('0');
        t.erase(end + 1 > 1 ? end + 1 : 1);
        if (t.size() > 1 && t.back() == '.') t.pop_back();
    }
    if (scientific) {
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "E%+.3d", e);
        t += exponent;
    }
    *text = t;
    return true;
}

void CalcCore::Refresh() {
    switch (state) {
    case ENTERING:
        x = std::strtod(entry.c_str(), nullptr);
        shown = entry;
        break;
    case ERROR:
        entry.clear();
        shown = "Error";
        break;
    case RESULT:
        if (Format(x, &entry)) {
            shown = entry;
        } else {
            // An error ends the calculation: nothing pending survives it.
            entry.clear();
            shown = "Error";
            state = ERROR;
            values.clear();
            ops.clear();
        }
        break;
    }
}

std::string CalcCore::DisplayText() const {
    char text[DISPLAY_WIDTH + 2];
    std::snprintf(text, sizeof text, "%*.*s ", int(DISPLAY_WIDTH), int(DISPLAY_WIDTH),
                  shown.c_str());
    return text;
}

CalcCore::Outcome CalcCore::Key(uint16_t key) {
    Outcome outcome = HANDLED;
    bool isOperator = false;
    switch (key) {
    case 8:
    case KEY_DELETE: Backspace(); break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '.': Digit(char(key)); break;
    case 'n': Negate(); break;
    case '+': case '-': case '*': case '/':
        if (state != ERROR) {
            Operator(char(key));
            isOperator = true;
        }
        break;
    case '=':
    case KEY_ENTER:
        if (state != ERROR) Equals();
        break;
    case '%':
        if (state != ERROR) Percent();
        break;
    case 27:
    case KEY_CLEAR_FIELD: Clear(); break;
    case 'i':
        x = 1 / x;
        state = RESULT;
        break;
    case 'm':
        if (state != ERROR) {
            memory = Apply(memory, '+', x);
            state = RESULT;
        }
        break;
    case 's':
        if (state != ERROR) {
            memory = x;
            state = RESULT;
        }
        break;
    case 'r':
        x = memory;
        state = RESULT;
        break;
    case 'x':
        if (state != ERROR) {
            std::swap(x, memory);
            state = RESULT;
        }
        break;
    case 'a': outcome = APPLY; break;
    case KEY_CALCULATOR: outcome = CLOSE; break;
    default: outcome = BEEP; break;
    }
    if (outcome == HANDLED) lastWasOperator = isOperator;
    Refresh();
    return outcome;
}

void CalcCore::Backspace() {
    if (state != ENTERING) return;
    if (entry.size() <= 1) entry = "0";
    else entry.pop_back();
}

void CalcCore::Digit(char c) {
    if (state != ENTERING) {
        entry = "0";
        x = 0;
        state = ENTERING;
    }
    if (c == '.') {
        if (entry.find('.') != std::string::npos) return;
    } else if (entry == "0" || entry == "-0") {
        // A digit on a zero replaces it; a sign typed first stays.
        entry.back() = c;
        return;
    }
    size_t limit = entry[0] == '-' ? ENTRY_DIGITS + 1 : ENTRY_DIGITS;
    if (entry.size() < limit) entry += c;
}

void CalcCore::Negate() {
    if (state == RESULT) {
        x = -x;
    } else if (state == ENTERING) {
        if (entry[0] == '-') entry.erase(0, 1);
        else entry.insert(0, 1, '-');
    }
}

void CalcCore::Operator(char op) {
    if (lastWasOperator && !ops.empty()) {
        ops.back() = op;
    } else {
        values.push_back(x);
        ops.push_back(op);
        state = RESULT;
    }
    while (ops.size() >= 2 && Precedence(ops[ops.size() - 2]) >= Precedence(ops.back())) {
        size_t k = ops.size() - 1;
        double r = Apply(values[k - 1], ops[k - 1], values[k]);
        values[k - 1] = r;
        ops[k - 1] = ops[k];
        values.pop_back();
        ops.pop_back();
        x = r;
    }
}

void CalcCore::Equals() {
    double r = x;
    while (!ops.empty()) {
        r = Apply(values.back(), ops.back(), r);
        values.pop_back();
        ops.pop_back();
    }
    x = r;
    state = RESULT;
}

void CalcCore::Percent() {
    if (ops.empty() || ops.back() == '*' || ops.back() == '/') x = x / 100;
    else x = x * values.back() / 100;
    state = RESULT;
}

void CalcCore::Clear() {
    if (entry == "0") {
        values.clear();
        ops.clear();
    }
    x = 0;
    state = RESULT;
}
