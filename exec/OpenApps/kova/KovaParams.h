// The settings of one KOVA session: the branch "app.<letter code>.kova",
// read into a parameter block when the session starts, and the check that
// decides whether the session may run with them.
#pragma once

#include "cfg/MonitorMsg.h"

#include <cstdint>

enum : int {
    KOVA_LABELS = 30,     // soft-key labels 1-30
    KOVA_LABEL_CELLS = 10, // 9 characters and a terminating 0
};

// Run flags.
enum : uint16_t {
    KOVA_RUN_ALWAYS = 0x0001,
    KOVA_RUN_VIDEO = 0x0002,      // fields.video
    KOVA_RUN_QUEUEING = 0x0004,   // features.queueing
    KOVA_RUN_STARTED = 0x0008,    // set at screen set-up
    KOVA_RUN_KBDLOCKED = 0x0010,  // features.kbdlocked
    KOVA_RUN_LCLPROCESS = 0x0020, // features.lclprocess
    KOVA_RUN_SERIAL_OUT = 0x0040, // serial.out
    KOVA_RUN_SERIAL_IN = 0x0080,  // serial.in
    KOVA_RUN_OPENFKEYONLY = 0x0100,
    KOVA_RUN_ENTRYMODE_SHIFT = 9, // two bits: fields.entrymode
    KOVA_RUN_PAGETEST = 0x2000,
    KOVA_RUN_IGNOREBARCODE = 0x8000, // fields.ignorebarcodefield
};

// Option flags.
enum : uint16_t {
    KOVA_OPT_CONTNEXTFIELD = 0x0001,
    KOVA_OPT_APPENDENTER = 0x0004,
    KOVA_OPT_APPENDF0 = 0x0008,
    KOVA_OPT_SCROLL_ORIGIN = 0x0010,
    KOVA_OPT_SCROLL_FIELD = 0x0080,
    KOVA_OPT_FIELDORDER = 0x0100,
    KOVA_OPT_ENTERTOF0 = 0x0200,
    KOVA_OPT_ENTERONARROW = 0x0400,
    KOVA_OPT_ALLFIELDVIDEO = 0x0800,
    KOVA_OPT_UPPERCASE = 0x1000,
    KOVA_OPT_NEXTX = 0x2000,
    KOVA_OPT_SENDMILE = 0x4000,
    KOVA_OPT_MIXEDAIAG = 0x8000,
};

// Serial flags.
enum : uint16_t {
    KOVA_SER_SO_CRC = 0x0001,
    KOVA_SER_SI_CRC = 0x0004,
    KOVA_SER_BINARYPRINT = 0x0010,
    KOVA_SER_SI_TO_HOST = 0x0020, // serial.si.mode is not 0
};

// Extra flags.
enum : uint16_t {
    KOVA_EXTRA_REJECTIFALPHA = 0x0001,
    KOVA_EXTRA_ENHANCED = 0x0002,
    KOVA_EXTRA_SAVEONRESET = 0x0008,
};

struct KovaParams {
    // terminal
    uint16_t termNo;
    char platformDigit;     // the platform type plus '0'
    char platformName[11];
    // screen
    uint32_t columns;
    uint32_t rows;
    uint32_t pagesSaved;
    uint32_t fieldsPerPage;
    int32_t appParameter;
    uint32_t fontSize;
    // flags
    uint16_t runFlags;
    uint16_t optionFlags;
    uint16_t serialFlags;
    uint16_t extraFlags;
    // characters
    uint16_t charset;
    uint16_t vMatchChar;
    uint16_t hMatchChar;
    uint16_t fillChar;
    // tests
    uint8_t autoRepFn;
    uint8_t autoRepTO;
    // video attribute of the video indexes 0-3 (index 0 is always 0)
    uint8_t video[4];
    // serial framing
    uint8_t siPrefix, siSuffix, siKey;
    uint8_t soPrefix, soSuffix;
    char16_t labels[KOVA_LABELS][KOVA_LABEL_CELLS];
    // colours, ports, anchor
    int32_t colourOverride, foreground, background;
    int32_t printer, serialPort;
    int32_t anchorOn, originX, originY;
};

// The geometry the check accepted.
struct KovaGeometry {
    uint32_t columns;
    uint32_t rows;
    uint32_t pagesSaved;
    uint32_t fieldsPerPage;
    uint16_t termNo;
};

// The parameter block's own defaults (which differ from the properties
// table's where a key read fails: the terminal number stays 0).
void tpman_defaults(KovaParams* params);

// Defaults, the platform, then every key of the session's branch; a key
// that cannot be read keeps its default and is logged under "tpman_init".
// Registers `monitor` for changes of "anchorview.enabled", the branch
// "anchorview.origin" and "characters.charset" when it is given.
void tpman_init(KovaParams* params, char letter, MonitorMsg::Receiver* monitor);

// Whether a changed key is the session's key of that path below
// "app.<letter>.kova" ("anchorview.origin.x"), word for word.
bool kova_IsKey(oslKey* key, char letter, const char* path);

// The check before the session may run: the geometry as used (columns and
// rows even, fields per page a multiple of 16 of at most 224). False when
// the session cannot run with it: fewer than 20 columns, 4 rows, 2 pages or
// 32 fields, or terminal number 0.
bool kova_CheckParams(const KovaParams& params, KovaGeometry* out);
