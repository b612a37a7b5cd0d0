// The translation rules of scanned text: up to eight rules from the
// configuration ("scanner.options.in.#" and "scanner.options.out.#"),
// each a pattern that is replaced where its kind allows it.
#pragma once

#include <cstddef>
#include <string>

class ScanRuleTable {
public:
    enum Kind : int { WHOLE = 0, START = 1, END = 2, ANYWHERE = 3, OFF = 4 };
    enum { RULES = 8 };

    struct Rule {
        Kind kind = OFF;
        std::u16string pattern;
        std::u16string replacement;
    };

    // Rule k (0-7) from a configured in-text and out-text: the in-text's
    // first character is the kind ('x' whole, 'b' start, 'e' end, any other
    // anywhere) and the rest the pattern; an in-text shorter than two
    // characters leaves the rule off.
    void Set(int k, const std::u16string& in, const std::u16string& out);
    void Clear();
    // Reads all eight rules; a rule that cannot be read is off.
    void Load();

    // Left to right: at each position the first rule (in table order) that
    // matches there replaces its pattern, else the character is copied.
    // Replacements are not scanned again.
    void Apply(const char16_t* in, size_t n, std::u16string* out) const;

    const Rule& At(int k) const { return rules[k]; }

private:
    Rule rules[RULES];
};

// The rules of the process, read when the scanner service is made.
ScanRuleTable& scanner_Rules();
