// Host bytes to UCS-2 while UTF-8 is the active set, a byte at a time as
// they come: a character split across batches comes whole, and a byte that
// breaks a sequence gives U+FFFD and, when it may begin the next one,
// begins it. The host input and the interpreter's stretches of host text
// decode alike through it, without the character-set library's lock.
#pragma once

#include <cstdint>

class ANSIUtf8Decoder {
public:
    // One byte: the units it completes into out (0 to 2; a character
    // beyond U+FFFF is a surrogate pair).
    int Take(uint8_t byte, char16_t out[2]);
    // Whether bytes of a character wait for the rest of it.
    bool Holding() const { return count != 0; }
    void Clear() { count = 0; }

private:
    uint8_t held[4] = {};
    int count = 0;
};
