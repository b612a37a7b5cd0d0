// Log lines of a KOVA session: "<letter>><tag>: <message>" through the
// system log (the console once it exists). The message format is always
// the session's own text; host bytes go in as arguments, escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void kova_log(char letter, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Host bytes as printable text: 0x20-0x7E as they are (a backslash
// doubled), every other byte as "\xNN".
std::string kova_Escape(const uint8_t* bytes, size_t length);
