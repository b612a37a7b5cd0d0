// Characters as the user sees them: boundaries, canonical order and
// canonical decomposition.
#include "text/uniTable.h"
#include "text/unistring.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds the sorting work for one run; marks beyond the first 32 keep their places.
constexpr int maxMarkRun = 32;
// Canonical decompositions nest a few levels deep at most.
constexpr int maxDecompositionDepth = 8;

// Steps back over marks to their base, then from a low surrogate to its high one. For 'e', U+0301
// and p at index 1 the result is index 0. Text that begins with marks stops at begin.
const char16_t* CharStart(const char16_t* begin, const char16_t* p) {
    while (p > begin && uni_IsMark(*p))
        --p;
    if (p > begin && uni_IsLowSurrogate(*p) && uni_IsHighSurrogate(p[-1])) --p;
    return p;
}

// The stable sort of up to maxMarkRun units of non-zero class from p.
// Returns the number of units the run had.
size_t SortRun(char16_t* p, size_t available) {
    size_t n = 0;
    while (n < available && p[n] && uni_CombiningClass(p[n]) != 0)
        ++n;
    // Stable because marks of equal class must keep their order; swapping them would change the
    // text's meaning.
    std::stable_sort(p, p + std::min<size_t>(n, maxMarkRun), [](char16_t a, char16_t b) {
        return uni_CombiningClass(a) < uni_CombiningClass(b);
    });
    // The whole run, even past 32, so that ReorderAll steps over the unsorted tail instead of
    // sorting it as a run of its own.
    return n;
}

// Calls emit for each unit of c's full canonical decomposition.
template <typename F> bool Decompose(char16_t c, F& emit, int depth) {
    const uint16_t* parts;
    const int n = depth < maxDecompositionDepth ? uni_Decomposition(c, &parts) : 0;
    // A unit without a decomposition, or one at the depth limit, goes out as it is. A false from
    // emit ends the whole recursion.
    if (n == 0) return emit(c);
    for (int i = 0; i < n; ++i)
        if (!Decompose(char16_t(parts[i]), emit, depth + 1)) return false;
    return true;
}

void ReorderAll(char16_t* units, size_t n) {
    for (size_t i = 0; i < n;) {
        const size_t run = uni_CombiningClass(units[i]) ? SortRun(units + i, n - i) : 0;
        i += run ? run : 1;
    }
}

} // namespace

const char16_t* uni_CharStartP(const char16_t* begin, const char16_t* p) {
    if (!begin || !p || p < begin) return nullptr;
    return CharStart(begin, p);
}

int uni_CharStart(const unistring* s, int index) {
    if (!s || index < 0 || index >= uni_Count(s)) return -1;
    const char16_t* u = uni_Units(s);
    return int(CharStart(u, u + index) - u);
}

int uni_PrevChar(const unistring* s, int index) {
    const int start = uni_CharStart(s, index);
    // The unit before this character's start belongs to the previous character, whose own start is
    // then looked up. The first character gives -1.
    return start > 0 ? uni_CharStart(s, start - 1) : -1;
}

int uni_NextChar(const unistring* s, int index) {
    if (!s || index < 0 || index >= uni_Count(s)) return -1;
    const char16_t* u = uni_Units(s);
    const int n = uni_Count(s);
    int i = index;
    i += uni_IsHighSurrogate(u[i]) && i + 1 < n && uni_IsLowSurrogate(u[i + 1]) ? 2 : 1;
    while (i < n && uni_IsMark(u[i]))
        ++i;
    return i < n ? i : -1;
}

void uni_ReorderMarks(unistring* s, int index) {
    if (!s || index < 0 || index >= uni_Count(s)) return;
    char16_t* u = uni_Units(s);
    const int n = uni_Count(s);
    // index should be the start of a character: the base, one unit or a surrogate pair, is stepped
    // over and only the marks behind it are sorted.
    int first = index + (uni_IsHighSurrogate(u[index]) && index + 1 < n ? 2 : 1);
    if (first < n) SortRun(u + first, size_t(n - first));
}

void uni_ReorderMarksZ(char16_t* units) {
    if (units) ReorderAll(units, uni_strlen(units));
}

unistring* uni_Decompose(unistring* s, const unistring* source) {
    // The output is emptied before the source is read, so the two must differ.
    if (!source || s == source) return nullptr;
    unistring* out = s ? s : buf_Create(&buf_TextPolicy, source->length);
    if (!out) return nullptr;
    buf_SetLength(out, 0);
    auto emit = [out](char16_t c) { return buf_Insert(out, out->length, &c, 2) == 1; };
    const char16_t* u = uni_Units(source);
    for (int i = 0; i < uni_Count(source); ++i) {
        if (!Decompose(u[i], emit, 0)) {
            // Only an object created here is freed; a caller's own object keeps the part written
            // so far.
            if (!s) buf_Free(out);
            return nullptr;
        }
    }
    // Sorted at the end, since marks from a decomposition can meet marks that followed the
    // character in the source.
    ReorderAll(uni_Units(out), size_t(uni_Count(out)));
    return out;
}

int uni_DecomposeTo(char16_t* output, const char16_t* units, int n) {
    if (!output || !units || n <= 0) return 0;
    int at = 0;
    auto emit = [&](char16_t c) {
        // n counts the terminator: with n = 3 at most two units are stored. The output may
        // therefore end partway through one character's decomposition.
        if (at + 1 >= n) return false;
        output[at++] = c;
        return true;
    };
    for (const char16_t* p = units; *p && Decompose(*p, emit, 0); ++p) {
    }
    output[at] = 0;
    ReorderAll(output, size_t(at));
    return at;
}
