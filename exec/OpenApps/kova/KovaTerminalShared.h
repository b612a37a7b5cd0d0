// What the parts of the KOVA terminal's screen side share: the key codes
// they handle, a few field and text helpers, and the packet under
// construction.
#pragma once

#include "OpenApps/kova/KovaSegment.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "text/uniTable.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace kova_term {

constexpr int kFn0 = 0xE000;
constexpr int kFnLast = 0xE03F;
constexpr int kWake = 0xE041;
constexpr int kRefused = 0xE043;
constexpr int kLeft = 0xE073, kRight = 0xE074, kUp = 0xE075, kDown = 0xE076;
constexpr int kFirst = 0xE079, kLast = 0xE07A, kClear = 0xE07B;
constexpr int kScan = 0xE083;
constexpr int kCR = 0x0D, kDEL = 0x7F;

inline bool IsFunction(int key) {
    return key >= kFn0 && key <= kFnLast;
}
inline bool IsCharacter(int key) {
    return key < 0xE000 || key >= 0xE0A0;
}

inline uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

inline int Kind(const KovaField& f) {
    return f.sAttr & KOVA_S_KIND;
}
inline bool IsDefined(const KovaField& f) {
    return (f.eAttr & KOVA_E_DEFINED) != 0;
}

inline int Cells(const std::u16string& text) {
    int w = 0;
    for (char16_t c : text)
        w += uni_CharWidth(c);
    return w;
}

// The characters of `text` that fit `cells`: their count and width.
inline void Fit(const std::u16string& text, int cells, int* n, int* w) {
    *n = 0;
    *w = 0;
    for (char16_t c : text) {
        int cw = uni_CharWidth(c);
        if (*w + cw > cells) break;
        *w += cw;
        ++*n;
    }
}

// A packet being built: freed when a fatal error leaves it unqueued.
class Building {
public:
    explicit Building(KovaSession& s) : s(s), p(seg_Make(s, nullptr, 0)) {}
    ~Building() {
        if (p) seg_Free(s, p);
    }
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
    KovaSegment* get() const { return p; }
    KovaSegment* release() {
        KovaSegment* q = p;
        p = nullptr;
        return q;
    }

private:
    KovaSession& s;
    KovaSegment* p;
};

} // namespace kova_term
