// Output of the console interpreters. Text is gathered and handed to the
// console a whole line at a time, so that every line the operator sees is
// one output of its own, however many pieces it was printed in.
#pragma once

#include "cfg/cfgKey.h"

#include <string>

// Whether the console must keep the key's value to itself: its first word
// is "hidden" (the security levels' passwords live there). The parsed key
// decides, so "HIDDEN.security..." and "hidden/security/..." count too.
bool cfg_isHiddenKey(const cfgKey* key);
bool cfg_isHiddenKey(const char* text);

class cfgConsoleLines {
public:
    cfgConsoleLines() = default;
    ~cfgConsoleLines() { Flush(); }
    cfgConsoleLines(const cfgConsoleLines&) = delete;
    cfgConsoleLines& operator=(const cfgConsoleLines&) = delete;

    // The system's format engine; the format is always our own text.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends an unfinished last line as it is.
    void Flush();

private:
    std::string pending;
};
