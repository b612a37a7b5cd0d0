// The settings of an ANSI session: the parameter template that the session
// fills from the configuration keys "app.<letter code>.ansi.*", and the
// record every host session (ANSISession) starts from as a copy.
#pragma once

#include <cstdint>

// Mode bits (first word of the parameters).
enum : uint32_t {
    ANSI_MODE_GATM = 1u << 0,
    ANSI_MODE_KAM = 1u << 1,
    ANSI_MODE_CRM = 1u << 2, // received controls are shown, not performed
    ANSI_MODE_IRM = 1u << 3,
    ANSI_MODE_ERM = 1u << 5,
    ANSI_MODE_FETM = 1u << 11,
    ANSI_MODE_MATM = 1u << 12,
    ANSI_MODE_TTM = 1u << 13,
    ANSI_MODE_SATM = 1u << 14,
    ANSI_MODE_TSM = 1u << 15,
    ANSI_MODE_LNM = 1u << 17,
    ANSI_MODE_DECAWM = 1u << 18,
    ANSI_MODE_KBDLOCK = 1u << 20, // block transmission locks the keyboard
    ANSI_MODE_7BIT = 1u << 22,
    ANSI_MODE_XMITKEY = 1u << 23,
    ANSI_MODE_DECNRCM = 1u << 25,
};

// Second flag word.
enum : uint32_t {
    ANSI_FLAG2_XMITENTER = 1u << 0,
    ANSI_FLAG2_DECCKM = 1u << 4,
    ANSI_FLAG2_ASYNCIN = 1u << 5,
};

enum : uint16_t { ANSI_NO_NATIONAL_SET = 0xFFFF };

// The editing extent as the setting and the parameter editor number it.
// SEE (CSI Ps Q) numbers it the standard way, 0 page, 1 line, 2 field,
// 3 qualified area; ansi_ExtentFromHost translates.
enum : uint16_t {
    ANSI_EXTENT_PAGE = 0,
    ANSI_EXTENT_FIELD = 1,
    ANSI_EXTENT_LINE = 2,
    ANSI_EXTENT_AREA = 3,
};
// Line and field trade places between the two numberings; page and area
// keep theirs.
constexpr uint16_t ansi_ExtentFromHost(uint32_t ps) {
    if (ps == 1) return ANSI_EXTENT_LINE;
    if (ps == 2) return ANSI_EXTENT_FIELD;
    return uint16_t(ps);
}

enum {
    ANSI_LABELS = 65,        // soft keys 1 to 65, key code 0xE000 + number
    ANSI_LABEL_UNITS = 10,   // 9 characters and the terminator
    ANSI_EOX_UNITS = 8,      // end-of-block / end-of-line characters
    ANSI_DEVATTR_BYTES = 16, // device-attributes reply
    ANSI_ANSWERBACK_UNITS = 31,
    ANSI_PLATFORM_NAME_BYTES = 9,
};

struct ANSIParameters {
    uint32_t modeBits;
    uint16_t editExtent; // ANSI_EXTENT_*: 0 page, 1 field, 2 line, 3 qualified area
    uint16_t echoMode;   // 0 local echo, 1 none, 2 local echo with host-echo suppression
    uint16_t termNo;
    uint16_t pages;
    uint16_t rows;
    uint16_t columns;
    uint16_t xmitCount; // flush at this many bytes (0 never)
    uint16_t xmitWait;  // flush this many 100 ms after the last key (0 never)
    uint8_t delKey;
    char16_t eobChars[ANSI_EOX_UNITS];
    char16_t eolChars[ANSI_EOX_UNITS];
    char devAttr[ANSI_DEVATTR_BYTES];
    char16_t answerback[ANSI_ANSWERBACK_UNITS];
    uint32_t flags2;
    uint8_t defaultFont;
    uint8_t arrowMode;
    uint8_t asyncStart;
    uint8_t asyncEnd;
    uint8_t videoBold;
    uint8_t videoBlink;
    uint8_t videoReverse;
    uint8_t videoUnderline;
    uint8_t printScreenKey;
    uint8_t font80;
    uint8_t font132;
    uint8_t anchorEnabled;
    uint8_t anchorX;
    uint8_t anchorY;
    uint16_t hostCharset;
    char16_t labels[ANSI_LABELS][ANSI_LABEL_UNITS];
    uint16_t nationalSet;  // last national set designated, or ANSI_NO_NATIONAL_SET
    uint8_t nationalIndex; // the G index it was designated into
    char platformName[ANSI_PLATFORM_NAME_BYTES];
    uint32_t platformDigit; // '0' + the platform type
    uint8_t colourOverride;
    uint32_t foreground;
    uint32_t background;
    uint32_t printPort1;
    uint32_t printPort2;
};

// The block the template holds before any key is read.
void ansi_DefaultParameters(ANSIParameters* p);

// Copies the fields that reach the current session at once when a setting
// changes; page count, size, labels, colours, anchor and port types reach
// a session only when it is made.
void ansi_ApplyRunTimeFields(const ANSIParameters& from, ANSIParameters* to);
