#include "cfg/cfgProperties.h"

#include "cfg/cfgDebug.h"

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

enum { MISMATCH = -1 };

// Whether one row word stands for one key word: 0 when equal, 1 when a
// wildcard on either side covers it, MISMATCH otherwise.
int MatchWord(uint32_t row, uint32_t key) {
    if (row == key) return 0;
    if (row == cfgID_ANY_NUMBER && !cfg_isKeyWord(key)) return 1;
    if (key == cfgID_ANY_NUMBER && !cfg_isKeyWord(row)) return 1;
    if (row == cfgID_ANY_WORD && cfg_isKeyWord(key)) return 1;
    if (key == cfgID_ANY_WORD && cfg_isKeyWord(row)) return 1;
    return MISMATCH;
}

// The number of wildcard positions of a row that matches, else MISMATCH.
int MatchRow(const cfgProperty& row, const cfgKey* key, int depth) {
    if (row.key.depth != depth) return MISMATCH;
    int wildcards = 0;
    for (int i = 0; i < depth; ++i) {
        int m = MatchWord(row.key.words[i], key->words[i]);
        if (m == MISMATCH) return MISMATCH;
        wildcards += m;
    }
    return wildcards;
}

} // namespace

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
        if (wildcards == 0) return &propTable[i];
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
