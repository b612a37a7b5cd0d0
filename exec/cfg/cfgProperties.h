// The properties table: the built-in definition of the key space. Each row
// gives a key or a key pattern ("#" any number, "$" any key word) its value
// type, its factory default, its limits and its choices. A key without a
// row can be neither read nor written. The table is constant.
#pragma once

#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

#include <cstdint>

// Value types. Numbers are stored as 4 bytes, little-endian.
enum : uint32_t {
    cfgTYPE_NONE = 0,
    cfgTYPE_BOOL = 1,         // 0 or 1
    cfgTYPE_INT = 2,          // signed 32-bit
    cfgTYPE_UINT = 3,         // unsigned 32-bit
    cfgTYPE_BINARY = 4,       // any bytes
    cfgTYPE_ENUM = 17,        // 8-bit text with its zero, one of the row's choices
    cfgTYPE_MAC = 18,         // 6 bytes in written order
    cfgTYPE_VLIST = 19,       // signed 32-bit, one of the row's choices
    cfgTYPE_IP = 20,          // 4 bytes, first octet first
    cfgTYPE_UNISTRING = 21,   // UCS-2 units, little-endian, no terminator
    cfgTYPE_ASCIISTRING = 22, // 8-bit text with its zero (counted in the length)
};

// "bool", "int", ... as messages print them; "unknown" for other codes.
const char* cfg_typeName(uint32_t type);

// Whether a type keeps a 32-bit number (its default, limits and choices are
// numbers).
inline bool cfg_isNumberType(uint32_t type) {
    return type == cfgTYPE_BOOL || type == cfgTYPE_INT || type == cfgTYPE_UINT ||
           type == cfgTYPE_VLIST;
}

// One allowed value of an "enum" or "vlist" row.
struct cfgChoice {
    uint32_t length;  // "enum": the text's length with its zero; "vlist": 4
    const char* text; // "enum"
    int32_t number;   // "vlist"
};

struct cfgProperty {
    cfgKey key; // the pattern
    uint32_t type;
    uint32_t defaultLength;
    // The default of the other types; null when its length is 0. A text
    // default may be longer than its text: the rest is zero bytes.
    const char* defaultData;
    uint8_t defaultNumber[4]; // the default of a number type, as stored
    // Limits of a number type, as 32-bit patterns: signed for "int", unsigned
    // for "uint". Only those two types are held to them.
    uint32_t minimum;
    uint32_t maximum;
    const cfgChoice* choices; // "enum" and "vlist"; null for none
    uint32_t choiceCount;
};

extern const cfgProperty propTable[];
extern const int propTableSize;

// A number in its stored form: 4 bytes, little-endian.
inline uint32_t cfg_readNumber(const void* value) {
    const uint8_t* b = static_cast<const uint8_t*>(value);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The default bytes of a row (defaultLength of them).
inline const uint8_t* cfg_defaultBytes(const cfgProperty* row) {
    return cfg_isNumberType(row->type) ? row->defaultNumber
                                       : reinterpret_cast<const uint8_t*>(row->defaultData);
}

// The matching row, or null. Rows match keys of their own depth word by
// word; "#" and "$" (in the row or in the key) count as wildcard positions.
// An exact row is taken at once, else the row with the fewest wildcard
// positions, the earlier row among equals.
const cfgProperty* cfg_findProperty(const cfgKey* key);

// Why a value cannot be the row's, or null when it can: it must have the
// stored form of the row's type (4 bytes for a number or an IPv4 address, 6
// for a MAC address, a text that ends in its zero), lie within the limits
// of an "int" or "uint" row and be one of the choices of an "enum" or
// "vlist" row that has a list. Every put is held to it, and so is every
// value read from flash, where a value that fails it counts as damaged.
const char* cfg_valueFault(const cfgProperty* row, const void* value, uint32_t length);

// 0 when a row matches, 4 when none does.
oslStatus cfg_checkKey(const cfgKey* key);
// The row's default bytes (not a copy), their length and the row's type; 4
// without a row.
oslStatus cfg_getDefault(const cfgKey* key, const uint8_t** value, uint32_t* length,
                         uint32_t* type);
// The row's type; 4 without a row, after an error line.
oslStatus cfg_getType(const cfgKey* key, uint32_t* type);
