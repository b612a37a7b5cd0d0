/*
 * Collects small helpers that share no state; util_WaitForever builds on the events of sockwrap.
 */
#include "lib/util.h"

#include "lib/sockwrap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

int stricmp_ascii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (foldAscii(*a) != foldAscii(*b)) {
            // Uses the unfolded characters: "a" against "B" gives 97 - 66 = 31, although a comes
            // before b.
            return static_cast<signed char>(*a) - static_cast<signed char>(*b);
        }
        if (*a == '\0') return 0;
    }
}

void util_DateCode(const char* date, const char* time, char out[6]) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    out[0] = ' ';
    for (int m = 0; m < 12; ++m) {
        if (std::strncmp(date, months + 3 * m, 3) == 0) out[0] = static_cast<char>('a' + m);
    }
    out[1] = date[4] == ' ' ? '0' : date[4];
    out[2] = date[5];
    out[3] = date[10];
    // "Mar  7 2002" at 14 hours gives "c072s", as 'n' + 1 + 4 is 's'. Hour 05 gives the same
    // letter.
    out[4] = static_cast<char>('n' + (time[0] - '0') + (time[1] - '0'));
    out[5] = '\0';
}

const char* util_BuildDateCode() {
    // Built once, on the first call; the static array keeps the returned pointer valid.
    static const char* const code = [] {
        static char text[6];
        util_DateCode(__DATE__, __TIME__, text);
        return text;
    }();
    return code;
}

void util_AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: (%s) file %s, line %d\n", condition, file, line);
    // Flushed here because abort need not write out buffered output.
    std::fflush(stderr);
    std::abort();
}

void util_WaitForever() {
    winEvent* never = nullptr;
    // Flag 1 creates the event not set. If it cannot be created, the sleep loop below blocks
    // instead.
    if (win_event_create(1, &never) == 0) {
        for (;;)
            win_event_wait(never, WIN_INFINITE);
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}
