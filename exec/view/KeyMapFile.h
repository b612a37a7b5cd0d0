// The key-map file "OpenOVMap.txt": remapping rules, the labels of the
// mapping indicator and the toggle lines.
//
// One line each:
//   <source> <replacement> [anything]   a rule: a line that starts with two
//                                       integers, decimal, hexadecimal (0x...)
//                                       or octal (0...), each cut to 16 bits;
//                                       what follows them is a comment
//   OnIndicator <label>                 label shown while mapping is on
//   OffIndicator <label>                label shown while mapping is off
//   ToggleOn                            the toggle key works at every level
//   ToggleOff                           the security level decides (default)
//   # ...                               a comment; so is an empty line
// Keywords ignore ASCII case. A label is the first 10 characters of one
// word, in which \uXXXX then stands for one UCS-2 character. Lines hold at
// most 126 characters besides the line end (LF or CR LF); a longer line is
// ignored whole. A line's text ends at a NUL byte. A line that is not valid
// is skipped with a log line naming its number; the rest of the file still
// counts.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

constexpr const char* KEYMAP_FILE_NAME = "OpenOVMap.txt";

// Mapping-indicator values of the two label keywords.
enum : int { KEYMAP_LABEL_ON = 1, KEYMAP_LABEL_OFF = 2 };

// What the reader found, in file order.
class KeyMapSink {
public:
    virtual ~KeyMapSink() = default;
    // A rule whose source has no earlier rule (later ones could never apply
    // and are skipped with a log line).
    virtual void Rule(uint16_t source, uint16_t replacement) = 0;
    // The first label of a value (1 on, 2 off): zero-terminated, 1-10 units.
    virtual void Label(int value, const char16_t* label) = 0;
    // A toggle line: "ToggleOn" (true) or "ToggleOff" (false).
    virtual void Toggle(bool on) = 0;
};

// Reads the file at path into the sink. False, with nothing reported, when
// the file cannot be opened.
bool keymap_Read(const char* path, KeyMapSink* sink);
