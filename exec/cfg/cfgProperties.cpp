/*
 * Finds the row of the properties table that governs a key and judges values against such a row.
 * The lookups all go through cfg_findProperty, which scans the table and scores each row with
 * MatchRow and MatchWord; the functions after it only turn a missing row into OSL_NOT_FOUND or
 * hand out fields of the row found. cfg_valueFault does no lookup, so its caller must find the row
 * first. Nothing here keeps state, and returned rows and default bytes point into constant data.
 */
#include "cfg/cfgProperties.h"

#include "cfg/cfgDebug.h"

#include <cstring>

namespace {

struct TypeName {
    uint32_t type;
    const char* name;
};

constexpr TypeName typeNames[] = {
    {cfgTYPE_NONE, "none"},
    {cfgTYPE_BOOL, "bool"},
    {cfgTYPE_INT, "int"},
    {cfgTYPE_UINT, "uint"},
    {cfgTYPE_BINARY, "binary"},
    {cfgTYPE_ENUM, "enum"},
    {cfgTYPE_MAC, "MAC"},
    {cfgTYPE_VLIST, "vlist"},
    {cfgTYPE_IP, "IP"},
    {cfgTYPE_UNISTRING, "unistring"},
    {cfgTYPE_ASCIISTRING, "asciistring"},
};

// Negative, so it cannot be confused with a count of wildcards, where 0 already means an exact
// match.
enum { MISMATCH = -1 };

// Whether one row word stands for one key word: 0 when equal, 1 when a
// wildcard on either side covers it, MISMATCH otherwise.
int MatchWord(uint32_t row, uint32_t key) {
    // Comes first so that a wildcard facing the same wildcard counts as equal: a key written as
    // "app.#.type" finds its own row as an exact one.
    if (row == key) return 0;
    if (row == cfgID_ANY_NUMBER && !cfg_isKeyWord(key)) return 1;
    if (key == cfgID_ANY_NUMBER && !cfg_isKeyWord(row)) return 1;
    if (row == cfgID_ANY_WORD && cfg_isKeyWord(key)) return 1;
    if (key == cfgID_ANY_WORD && cfg_isKeyWord(row)) return 1;
    return MISMATCH;
}

// The number of wildcard positions of a row that matches, else MISMATCH.
int MatchRow(const cfgProperty& row, const cfgKey* key, int depth) {
    // A row never covers deeper keys: "lclprocess" and "lclprocess.saveonreset" need a row each.
    if (row.key.depth != depth) return MISMATCH;
    int wildcards = 0;
    for (int i = 0; i < depth; ++i) {
        int m = MatchWord(row.key.words[i], key->words[i]);
        if (m == MISMATCH) return MISMATCH;
        wildcards += m;
    }
    return wildcards;
}

// The length of the stored form of a type, or 0 for a type of any length.
uint32_t FixedLength(uint32_t type) {
    switch (type) {
    case cfgTYPE_BOOL:
    case cfgTYPE_INT:
    case cfgTYPE_UINT:
    case cfgTYPE_VLIST:
    case cfgTYPE_IP:
        return 4;
    case cfgTYPE_MAC:
        return 6;
    default:
        return 0;
    }
}

// Whether a value is one of the row's choices. An "enum" value must hold
// the choice's text and its zero.
bool AmongChoices(const cfgProperty* row, const void* value, uint32_t length) {
    for (uint32_t i = 0; i < row->choiceCount; ++i) {
        const cfgChoice& choice = row->choices[i];
        if (row->type == cfgTYPE_VLIST) {
            if (length >= 4 && int32_t(cfg_readNumber(value)) == choice.number) return true;
        } else if (choice.text && length >= choice.length &&
                   memcmp(value, choice.text, choice.length) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

const char* cfg_valueFault(const cfgProperty* row, const void* value, uint32_t length) {
    if (!row) return "no row";
    if (length && !value) return "no value";
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    uint32_t fixed = FixedLength(row->type);
    // Must precede the switch, where cfg_readNumber reads four bytes whatever the length.
    if (fixed && length != fixed) return "value of the wrong length";
    switch (row->type) {
    case cfgTYPE_INT:
    case cfgTYPE_UINT: {
        int32_t number = int32_t(cfg_readNumber(value));
        // The signedness matters: read as unsigned, limits of -25 and 25 would become 4294967271
        // and 25, a range that holds nothing.
        bool inside = row->type == cfgTYPE_INT
                          ? int32_t(row->minimum) <= number && number <= int32_t(row->maximum)
                          : row->minimum <= uint32_t(number) && uint32_t(number) <= row->maximum;
        return inside ? nullptr : "value outside the key's limits";
    }
    case cfgTYPE_ENUM:
    case cfgTYPE_ASCIISTRING:
        // The test for 0 comes first, since length - 1 would wrap round for an empty value.
        if (length == 0 || bytes[length - 1] != 0) return "text without its terminating zero";
        break;
    default:
        break;
    }
    if ((row->type == cfgTYPE_ENUM || row->type == cfgTYPE_VLIST) && row->choices &&
        !AmongChoices(row, value, length))
        return "value not among the key's choices";
    return nullptr;
}

const char* cfg_typeName(uint32_t type) {
    for (const TypeName& t : typeNames)
        if (t.type == type) return t.name;
    return "unknown";
}

const cfgProperty* cfg_findProperty(const cfgKey* key) {
    if (!key) return nullptr;
    int depth = cfg_keyDepth(key);
    const cfgProperty* best = nullptr;
    int bestWildcards = 0;
    for (int i = 0; i < propTableSize; ++i) {
        int wildcards = MatchRow(propTable[i], key, depth);
        // No later row can beat zero wildcards, so the scan ends here.
        if (wildcards == 0) return &propTable[i];
        // The strict comparison keeps the earlier row among equals. For
        // "app.1.ansi.host.charset.path.48" the row ending in 48 has one wildcard and the row
        // ending in "#" has two, so the first wins in either order.
        if (wildcards != MISMATCH && (!best || wildcards < bestWildcards)) {
            best = &propTable[i];
            bestWildcards = wildcards;
        }
    }
    return best;
}

oslStatus cfg_checkKey(const cfgKey* key) {
    return cfg_findProperty(key) ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus cfg_getDefault(const cfgKey* key, const uint8_t** value, uint32_t* length,
                         uint32_t* type) {
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) return OSL_NOT_FOUND;
    // Each output is optional; a caller passes null for what it does not need.
    if (value) *value = cfg_defaultBytes(row);
    if (length) *length = row->defaultLength;
    if (type) *type = row->type;
    return OSL_OK;
}

oslStatus cfg_getType(const cfgKey* key, uint32_t* type) {
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) {
        char text[cfgKEY_TEXT_SIZE - 1]; // the message shows at most 98 characters
        cfg_keyToString(key, text, sizeof text);
        cfg_debugPrint(0, "### Failed to find a type for %s\n", text);
        return OSL_NOT_FOUND;
    }
    if (type) *type = row->type;
    return OSL_OK;
}
