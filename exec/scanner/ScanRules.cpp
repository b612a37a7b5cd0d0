/*
 * Rewrites scanned text by a small table of rules read from the configuration. Load fetches both
 * texts of a rule through ReadText and passes them to Set, which splits the kind from the pattern;
 * Apply then uses the stored table for each scan. Nothing here locks, so the table must not be
 * loaded or changed while a device's thread may be in Apply.
 */
#include "scanner/ScanRules.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "lib/Buffer.h"

#include <new>
#include <string>

namespace {

bool ReadText(const char* path, int k, std::u16string* text) {
    oslStatus st = OSL_OK; // an empty branch reports 4 until it has a path
    oslBranch branch(&st);
    if (branch.SetRoot("scanner") != OSL_OK || branch.SetPath(path) != OSL_OK) return false;
    oslStatus unnamed; // a key reports 4 until it has its name
    oslKey key(&unnamed, &branch);
    if (key.SetKey(std::to_string(k).c_str()) != OSL_OK) return false;
    Buffer* value = nullptr;
    if (key.GetValue(&value) != OSL_OK || value == nullptr) {
        if (value) buf_Free(value);
        return false;
    }
    bool stored = true;
    try {
        // The value holds 16-bit characters but its length is in bytes, hence the half. The
        // exception is caught here so that the buffer is still freed below.
        text->assign(reinterpret_cast<const char16_t*>(buf_Data(value)), buf_Length(value) / 2);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    buf_Free(value);
    return stored;
}

} // namespace

void ScanRuleTable::Set(int k, const std::u16string& in, const std::u16string& out) {
    if (k < 0 || k >= RULES) return;
    Rule& rule = rules[k];
    // The rule stays off until both texts are stored, so a failed allocation cannot leave a
    // half-changed rule active.
    rule.kind = OFF;
    if (in.size() < 2) return;
    try {
        // The in-text "bAB" gives START with pattern "AB"; "AB" gives ANYWHERE with pattern "B",
        // since the first character is consumed even when it names no kind.
        rule.pattern.assign(in, 1);
        rule.replacement = out;
    } catch (const std::bad_alloc&) {
        return; // texts that cannot be stored leave the rule off
    }
    switch (in[0]) {
    case u'x': rule.kind = WHOLE; break;
    case u'b': rule.kind = START; break;
    case u'e': rule.kind = END; break;
    default: rule.kind = ANYWHERE; break;
    }
}

void ScanRuleTable::Clear() {
    for (Rule& rule : rules)
        rule = Rule{};
}

void ScanRuleTable::Load() {
    // Configuration keys count from 1 and the table from 0, so key 1 fills rules[0].
    for (int k = 1; k <= RULES; ++k) {
        std::u16string in, out;
        if (ReadText("options.in", k, &in) && ReadText("options.out", k, &out))
            Set(k - 1, in, out);
        else
            rules[k - 1].kind = OFF;
    }
}

// With the rules "A" to "BB" and then "B" to "C", both ANYWHERE, the input "AB" becomes "BBC": the
// inserted "BB" is not matched again. An allocation failure in the output is left for the caller
// to catch.
void ScanRuleTable::Apply(const char16_t* in, size_t n, std::u16string* out) const {
    size_t at = 0;
    while (at < n) {
        const Rule* found = nullptr;
        for (const Rule& rule : rules) {
            const size_t length = rule.pattern.size();
            // An empty pattern would match without moving `at`, and one longer than the remaining
            // text would be compared past its end.
            if (rule.kind == OFF || length == 0 || length > n - at) continue;
            const bool endsAtEnd = at + length == n;
            if ((rule.kind == WHOLE && (at != 0 || !endsAtEnd)) ||
                (rule.kind == START && at != 0) || (rule.kind == END && !endsAtEnd))
                continue;
            if (rule.pattern.compare(0, length, in + at, length) != 0) continue;
            found = &rule;
            break;
        }
        if (found) {
            out->append(found->replacement);
            at += found->pattern.size();
        } else {
            out->push_back(in[at]);
            ++at;
        }
    }
}

ScanRuleTable& scanner_Rules() {
    static ScanRuleTable table;
    return table;
}
