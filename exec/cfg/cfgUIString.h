// Configuration values as text, whatever their type: the operator's and the
// parameter editor's view of the database.
//
// Text forms by type (written / accepted):
//   bool         "1" or "0" / "on", "1", "off", "0" in any case
//   int, vlist   radix 10 "-12"; 8 "-014"; 16 "-0x0c" (the width is the
//                least number of digits) / decimal, "0x" hexadecimal or "0"
//                octal with an optional sign, then nothing but white space
//   uint         the same without a sign
//   binary       "1b,04" (no bytes: "") / the same, digits in either case
//   enum,        the text with " & ' < > { written as "&#034" ... "&#123"
//   asciistring  / entities "&#" and three digits decoded
//   MAC          "00:1a:2b:3c:4d:5e" / six numbers of one or two hex digits
//   IP           "10.128.0.134" / four decimal numbers of 0 to 255
//   unistring    the 16-bit text itself, both ways
//
// A 16-bit text reaches the parsers of the 8-bit types as the text library's
// escaped form (units 32-126 as they are, others "\u%04x"), except that an
// "enum" or "asciistring" value keeps each unit 1-255 as that byte, so that
// what cfg_getUIString widened comes back byte for byte.
//
// Every write goes through the database's validation (cfg.h). The access
// level is carried for the messages only: every level may read and change
// every key, and the console passes cfgUI_ACCESS_ALL. Errors are printed as
// "###" lines at debug level 0, trace lines at level 2.
#pragma once

#include "cfg/cfg.h"
#include "text/unistring.h"

#include <cstdint>

enum {
    cfgUI_ACCESS_ALL = 255,
    // The widest number any form writes: wider requests are cut to it.
    cfgUI_MAX_WIDTH = 32,
};

// The key's value as a new 16-bit text object that the caller frees with
// buf_Free. Radix 8, 10 or 16 (else 3); the width matters for 8 and 16.
// 0; 3 for a bad call; 2; 4 without a row; 1 when the type or the text form
// cannot be had; 12 for a type without a text form; or the read's error.
oslStatus cfg_getUIString(const char* key, unistring** text, int level, int radix, int width);
// Parses the text by the key's type and writes it. 0; 3; 2; 4; 1; 10 when
// the text does not parse; 12; or the write's error (9 for a value outside
// the row's limits or choices). A failed write leaves the key unchanged.
oslStatus cfg_putUIString(const char* key, const unistring* text, int level);
// The choices of an "enum" or "vlist" key as 16-bit texts (item type 21;
// numbers in the radix and width given) and the index of the current value.
oslStatus cfg_getUIList(const char* key, cfgList** list, int level, int radix, int width);
// The key's value read as "uint".
oslStatus cfg_getUIOrdinal(const char* key, uint32_t* value, int level);

// One value of a page write; the result is filled in.
struct cfgUIPageItem {
    const char* key;
    const unistring* text;
    oslStatus result;
};
// Writes every item or none: the current values are backed up first, and
// when any write fails every key gets its backed-up value again. 0, or 1
// when it failed (the items tell why).
oslStatus cfg_putUIPage(int count, cfgUIPageItem* items, int level);

// The entity coding of "enum" and "asciistring" texts. Encoding gives a
// new text (free()), or null when memory runs out.
char* cfg_encodeEntities(const char* text);
// Decodes in place, left to right, and returns the text. Only codes 1 to
// 255 become characters (with `printableOnly`, only 32 to 126); any other
// ampersand stays as it is.
char* cfg_decodeEntities(char* text, bool printableOnly);
