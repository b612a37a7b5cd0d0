// Values as text: reading and writing one key, the choices of a key, and
// the all-or-nothing page write.
#include "cfg/cfgUIString.h"

#include "cfg/cfgCache.h"
#include "cfg/cfgConsoleLines.h"
#include "cfg/cfgDebug.h"
#include "cfg/cfgTextForm.h"
#include "lib/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kGet[] = "cfg_getUIString";
const char kPut[] = "cfg_putUIString";
const char kList[] = "cfg_getUIList";
const char kOrdinal[] = "cfg_getUIOrdinal";
const char kPage[] = "cfg_putUIPage";

// A key made on the heap, as the database's own callers make theirs.
class HeapKey {
public:
    // The allocation can fail, so users test get() before working with the key.
    HeapKey() : key(cfg_newKey()) {}
    ~HeapKey() { cfg_freeKey(key); }
    // A copy would make two owners free the same key.
    HeapKey(const HeapKey&) = delete;
    HeapKey& operator=(const HeapKey&) = delete;
    cfgKey* get() const { return key; }

private:
    cfgKey* key;
};

// Frees with free() when it goes.
struct Freed {
    void* p = nullptr;
    // free() ignores null, so a return before p is set needs no special care.
    ~Freed() { free(p); }
};

bool IsEntityChar(unsigned char c) {
    return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' || c == '{';
}

// The first steps of a read or write: the key parsed, its row and type.
// The status, after the line that goes with a failure.
oslStatus OpenKey(const char* name, const char* text, cfgKey* key, uint32_t* type) {
    // The steps run in this order so that an unknown key gives OSL_NOT_FOUND, while a known key
    // whose type cannot be read gives OSL_ERROR whatever cfg_getType returned.
    cfg_stringToKey(key, text);
    if (!cfg_findProperty(key)) {
        cfg_debugPrint(0, "### %s: Bad key \"%s\".\n", name, text);
        return OSL_NOT_FOUND;
    }
    if (cfg_getType(key, type) != OSL_OK) {
        cfg_debugPrint(0, "### %s: Failed to get key type for \"%s\".\n", name, text);
        return OSL_ERROR;
    }
    return OSL_OK;
}

// A new 8-bit text for the value of an 8-bit type; null and the status on
// failure.
char* ReadAsText(const cfgKey* key, uint32_t type, int radix, int width, oslStatus* status) {
    // Numbers and addresses are written here and duplicated at the end of the function. Binary and
    // string values have no fixed limit, so their cases return a heap text of their own.
    char number[cfgNUMBER_TEXT_SIZE];
    oslStatus st = OSL_OK;
    switch (type) {
    case cfgTYPE_BOOL: {
        int32_t v = 0;
        if ((st = cfg_getBool(key, &v)) == OSL_OK) snprintf(number, sizeof number, "%d", v);
        break;
    }
    case cfgTYPE_INT:
    case cfgTYPE_VLIST: {
        int32_t v = 0;
        if ((st = cfg_getInt(key, &v)) == OSL_OK) cfg_formatSigned(v, radix, width, number);
        break;
    }
    case cfgTYPE_UINT: {
        uint32_t v = 0;
        if ((st = cfg_getUint(key, &v)) == OSL_OK) cfg_formatUnsigned(v, radix, width, number);
        break;
    }
    case cfgTYPE_MAC: {
        uint8_t b[6] = {};
        void* buffer = b;
        if ((st = cfg_get(key, cfgTYPE_MAC, &buffer, sizeof b)) == OSL_OK)
            snprintf(number, sizeof number, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3],
                     b[4], b[5]);
        break;
    }
    case cfgTYPE_IP: {
        uint8_t b[4] = {};
        void* buffer = b;
        if ((st = cfg_get(key, cfgTYPE_IP, &buffer, sizeof b)) == OSL_OK)
            snprintf(number, sizeof number, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        break;
    }
    case cfgTYPE_BINARY: {
        if (cfg_getLength(key) < 0) {
            cfg_debugPrint(0, "### %s: dataLength < 0.\n", kGet);
            *status = OSL_ERROR;
            return nullptr;
        }
        Freed bytes;
        uint32_t length = 0;
        // The break leads to the shared failure path below, which hands the status to the caller;
        // the holder frees its bytes on the way out.
        if ((st = cfg_read(key, cfgTYPE_BINARY, &bytes.p, 0, &length)) != OSL_OK) break;
        char* text = hex_FromBytes(static_cast<const uint8_t*>(bytes.p), length);
        if (!text) *status = OSL_ERROR;
        return text;
    }
    case cfgTYPE_ENUM:
    case cfgTYPE_ASCIISTRING: {
        Freed value;
        char* raw = nullptr;
        // Size 0 asks for a newly allocated text. The holder takes it over after success, and the
        // encoded text returned below is a separate copy.
        if ((st = cfg_getAsciiString(key, &raw, 0)) != OSL_OK) break;
        value.p = raw;
        char* text = cfg_encodeEntities(raw);
        if (!text) *status = OSL_ERROR;
        return text;
    }
    // "unistring" ends up here too; cfg_getUIString handles that type before calling this
    // function.
    default:
        *status = OSL_NOT_SUPPORTED;
        return nullptr;
    }
    if (st != OSL_OK) {
        *status = st;
        return nullptr;
    }
    char* text = strdup(number);
    if (!text) *status = OSL_ERROR;
    return text;
}

// The 8-bit form of a 16-bit text: the text library's escapes for every
// unit outside 32-126, or, with `keepBytes`, only for 0 and units above
// 255. Room for 6 bytes a unit and 6 more, as the escapes need.
char* Narrow(const unistring* text, bool keepBytes) {
    size_t units = size_t(uni_Count(text));
    char* out = static_cast<char*>(malloc(units * 6 + 6));
    if (!out) return nullptr;
    const char16_t* u = uni_Units(text);
    size_t at = 0;
    for (size_t i = 0; i < units; ++i) {
        char16_t c = u[i];
        // A unit of 0 is escaped in both modes, since as a byte it would end the text early.
        if ((c >= 32 && c <= 126) || (keepBytes && c >= 1 && c <= 255))
            out[at++] = char(c);
        else
            at += size_t(snprintf(out + at, 7, "\\u%04x", unsigned(c)));
    }
    out[at] = '\0';
    return out;
}

oslStatus CantTranslate(const cfgKey* key, const char* what, const char* text) {
    // The value of a hidden key is not shown, even when it is wrong.
    std::string shown = cfg_isHiddenKey(key) ? std::string(strlen(text), '*') : text;
    // The text shown is the escaped form, so a character that was escaped counts as six asterisks.
    // The fixed status lets PutParsed return this call directly from its failure branches.
    cfg_debugPrint(0, "### %s: Can't translate %s \"%s\".\n", kPut, what, shown.c_str());
    return OSL_BAD_DATA_TYPE;
}

oslStatus PutParsed(const cfgKey* key, uint32_t type, const char* text, const unistring* wide) {
    switch (type) {
    case cfgTYPE_BOOL: {
        int32_t v;
        return cfg_parseBool(text, &v) ? cfg_putBool(key, v) : CantTranslate(key, "bool", text);
    }
    case cfgTYPE_INT:
    case cfgTYPE_VLIST: {
        int32_t v;
        return cfg_parseSigned(text, &v) ? cfg_putInt(key, v) : CantTranslate(key, "int", text);
    }
    case cfgTYPE_UINT: {
        uint32_t v;
        return cfg_parseUnsigned(text, &v) ? cfg_putUint(key, v)
                                           : CantTranslate(key, "unsigned", text);
    }
    case cfgTYPE_BINARY: {
        // No bytes is a valid binary value. It is written directly because a null from hex_ToBytes
        // is taken as a parse failure.
        if (*text == '\0') return cfg_put(key, cfgTYPE_BINARY, "", 0);
        size_t count = 0;
        Freed bytes;
        bytes.p = hex_ToBytes(text, &count);
        if (!bytes.p) return CantTranslate(key, "binary", text);
        return cfg_put(key, cfgTYPE_BINARY, bytes.p, uint32_t(count));
    }
    case cfgTYPE_MAC: {
        uint8_t b[6];
        return cfg_parseMac(text, b) ? cfg_put(key, cfgTYPE_MAC, b, sizeof b)
                                     : CantTranslate(key, "MAC", text);
    }
    case cfgTYPE_IP: {
        uint8_t b[4];
        return cfg_parseIp(text, b) ? cfg_put(key, cfgTYPE_IP, b, sizeof b)
                                    : CantTranslate(key, "IP", text);
    }
    case cfgTYPE_ENUM:
    case cfgTYPE_ASCIISTRING: {
        Freed bytes;
        // Starts again from the 16-bit text: in the escaped form a unit such as 0xe4 would be
        // stored as six characters instead of one byte.
        char* value = Narrow(wide, true);
        if (!value) {
            cfg_debugPrint(0, "### %s: Malloc failed.\n", kPut);
            return OSL_NO_MEMORY;
        }
        bytes.p = value;
        // Decoding happens in place and returns the same pointer, so the holder still owns the
        // block during the put.
        return cfg_putAsciiString(key, cfg_decodeEntities(value, false));
    }
    case cfgTYPE_UNISTRING:
        // Stored unit by unit, with no escapes or entities involved.
        return cfg_putUniString(key, wide);
    default:
        cfg_debugPrint(0, "### %s: Unsupported type: %s.\n", kPut, cfg_typeName(type));
        return OSL_NOT_SUPPORTED;
    }
}

bool RadixIsValid(int radix) {
    return radix == 8 || radix == 10 || radix == 16;
}

} // namespace

// ---- entities ---------------------------------------------------------------

char* cfg_encodeEntities(const char* text) {
    // Measures first, then writes. Both passes must use the same character test, or the block
    // would be too small. For "a<b" the size is 1 + 1 + 5 + 1 = 8, which holds "a&#060b" and its
    // terminator. The ampersand is encoded as well, so that decoding gives back the original text.
    if (!text) return nullptr;
    size_t n = 1;
    for (const char* p = text; *p; ++p)
        n += IsEntityChar(static_cast<unsigned char>(*p)) ? 5 : 1;
    char* out = static_cast<char*>(malloc(n));
    if (!out) return nullptr;
    char* q = out;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsEntityChar(c))
            q += snprintf(q, 6, "&#%03u", unsigned(c));
        else
            *q++ = char(c);
    }
    *q = '\0';
    return out;
}

// Writing in place works because five characters shrink to one and the write position never passes
// the read position. Decoded output is not scanned again: "&#038#065" becomes "&#065", not "A".
char* cfg_decodeEntities(char* text, bool printableOnly) {
    if (!text) return nullptr;
    char* q = text;
    for (const char* p = text; *p;) {
        // The tests run from left to right and stop at the first mismatch, so a text ending in
        // "&#0" is not read past its terminator.
        if (p[0] == '&' && p[1] == '#' && p[2] >= '0' && p[2] <= '9' && p[3] >= '0' &&
            p[3] <= '9' && p[4] >= '0' && p[4] <= '9') {
            int code = (p[2] - '0') * 100 + (p[3] - '0') * 10 + (p[4] - '0');
            // A zero would end the text and a code above 255 has no byte; for
            // display, no control character may reach the console.
            bool decodes = printableOnly ? code >= 32 && code <= 126 : code >= 1 && code <= 255;
            if (decodes) {
                *q++ = char(code);
                // Steps over "&#" and the three digits; there is no closing semicolon in this
                // form.
                p += 5;
                continue;
            }
        }
        *q++ = *p++;
    }
    *q = '\0';
    return text;
}

// ---- one key ----------------------------------------------------------------

oslStatus cfg_getUIString(const char* keyText, unistring** out, int level, int radix, int width) {
    (void)level;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: %s(\"%s\",$%p)\n", kGet, keyText, static_cast<void*>(out));
    if (!keyText || !out) {
        cfg_debugPrint(0, "### %s: Illegal call\n", kGet);
        return OSL_BAD_PARAMETER;
    }
    // Checked for every type, even those whose text form does not use a radix.
    if (!RadixIsValid(radix)) {
        cfg_debugPrint(0, "### %s: Illegal radix %d\n", kGet, radix);
        return OSL_BAD_PARAMETER;
    }
    HeapKey key;
    if (!key.get()) {
        cfg_debugPrint(0, "### %s: Failed to create key.\n", kGet);
        return OSL_NO_MEMORY;
    }
    uint32_t type = cfgTYPE_NONE;
    if (oslStatus st = OpenKey(kGet, keyText, key.get(), &type)) return st;

    // The 16-bit text goes to the caller as stored, without entity coding.
    if (type == cfgTYPE_UNISTRING) return cfg_getUniString(key.get(), out);
    oslStatus st = OSL_OK;
    Freed text;
    text.p = ReadAsText(key.get(), type, radix, width, &st);
    if (!text.p) {
        // Only an unsupported type gets its line here; other read errors are passed up as they
        // are.
        if (st == OSL_NOT_SUPPORTED)
            cfg_debugPrint(0, "### %s: Unsupported type: %s.\n", kGet, cfg_typeName(type));
        return st;
    }
    // The 8-bit text is still owned by the holder and is freed on return, whether or not widening
    // succeeds.
    unistring* wide = uni_FromAscii(nullptr, static_cast<const char*>(text.p));
    if (!wide) return OSL_NO_MEMORY;
    *out = wide;
    return OSL_OK;
}

oslStatus cfg_putUIString(const char* keyText, const unistring* text, int level) {
    cfg_debugPrint(cfgDEBUG_TRACE, "::: %s(\"%s\",$%p,%d.)\n", kPut, keyText,
                   static_cast<const void*>(text), level);
    if (!keyText || !text) {
        cfg_debugPrint(0, "### %s: Illegal call.\n", kPut);
        return OSL_BAD_PARAMETER;
    }
    HeapKey key;
    if (!key.get()) {
        cfg_debugPrint(0, "### %s: Failed to create key.\n", kPut);
        return OSL_NO_MEMORY;
    }
    uint32_t type = cfgTYPE_NONE;
    if (oslStatus st = OpenKey(kPut, keyText, key.get(), &type)) return st;
    Freed escaped;
    // Made for every type before the type is looked at, so running out of memory here fails even a
    // "unistring" write that would not use it.
    if (!(escaped.p = Narrow(text, false))) {
        cfg_debugPrint(0, "### %s: Malloc failed.\n", kPut);
        return OSL_NO_MEMORY;
    }
    return PutParsed(key.get(), type, static_cast<const char*>(escaped.p), text);
}

// Skips the row and type lookup of the other calls and relies on cfg_getUint alone. The level
// takes no part in the decision: the message appears for any failed read, and the status says
// which.
oslStatus cfg_getUIOrdinal(const char* keyText, uint32_t* value, int level) {
    cfg_debugPrint(cfgDEBUG_TRACE, "::: %s(\"%s\",%lu.,)\n", kOrdinal, keyText,
                   static_cast<unsigned long>(level));
    if (!keyText || !value) {
        cfg_debugPrint(0, "### %s: Illegal call.\n", kOrdinal);
        return OSL_BAD_PARAMETER;
    }
    HeapKey key;
    if (!key.get()) return OSL_ERROR;
    cfg_stringToKey(key.get(), keyText);
    oslStatus st = cfg_getUint(key.get(), value);
    if (st)
        cfg_debugPrint(0, "### %s: Access on level %d. to \"%s\" denied\n", kOrdinal, level,
                       keyText);
    return st;
}

// ---- choices -------------------------------------------------------------------

oslStatus cfg_getUIList(const char* keyText, cfgList** out, int level, int radix, int width) {
    (void)level;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: %s(\"%s\",$%p,)\n", kList, keyText,
                   static_cast<void*>(out));
    if (!keyText || !out) {
        cfg_debugPrint(0, "### %s: Illegal call.\n", kList);
        return OSL_BAD_PARAMETER;
    }
    if (!RadixIsValid(radix)) {
        cfg_debugPrint(0, "### %s: Illegal radix %d\n", kList, radix);
        return OSL_BAD_PARAMETER;
    }
    HeapKey key;
    if (!key.get()) return OSL_ERROR;
    cfg_stringToKey(key.get(), keyText);
    cfgList* list = nullptr;
    // From here on this function owns the list and must either free it or hand it to the caller.
    if (oslStatus st = cfg_getList(key.get(), &list)) {
        cfg_debugPrint(0, "### %s: Failed to list key \"%s\"\n", kList, keyText);
        return st;
    }
    // The item type tells which field of an item holds its value: the text for strings, the number
    // for "int".
    const bool texts = list->itemType == cfgTYPE_ASCIISTRING;
    if (!texts && list->itemType != cfgTYPE_INT) {
        cfg_debugPrint(0, "### %s: Illegal data type (%s) returnedfrom cfg_getList(\"%s\")\n",
                       kList, cfg_typeName(list->itemType), keyText);
        cfg_freeList(list);
        return OSL_ERROR;
    }
    // The new items start zeroed, so after a failure the ones not reached hold null instead of
    // stray pointers. An empty list still asks for one item, which leaves null to mean only that
    // memory ran out.
    cfgListItem* items = static_cast<cfgListItem*>(
        calloc(size_t(list->count > 0 ? list->count : 1), sizeof(cfgListItem)));
    bool made = items != nullptr;
    for (int32_t i = 0; made && i < list->count; ++i) {
        char number[cfgNUMBER_TEXT_SIZE];
        if (!texts) cfg_formatSigned(list->items[i].number, radix, width, number);
        items[i].uniText = uni_FromAscii(nullptr, texts ? list->items[i].text : number);
        made = items[i].uniText != nullptr;
    }
    // The original items and their type are still unchanged at this point, so cfg_freeList sees
    // the list just as cfg_getList built it.
    if (!made) {
        cfg_debugPrint(0, "### %s: Out of memory.\n", kList);
        for (int32_t i = 0; items && i < list->count; ++i)
            buf_Free(items[i].uniText);
        free(items);
        cfg_freeList(list);
        return OSL_OUT_OF_SPACE;
    }
    // Only string items own a text to free; number items hold their value directly.
    for (int32_t i = 0; texts && i < list->count; ++i)
        free(list->items[i].text);
    free(list->items);
    // Items and type must change together, since readers choose the field by the type. The order
    // of the choices is kept, so positions in the list stay valid.
    list->items = items;
    list->itemType = cfgTYPE_UNISTRING;
    *out = list;
    return OSL_OK;
}

// ---- a page ------------------------------------------------------------------------

namespace {

// What is needed to put one key back: the parsed key, its type, and the stored bytes in a heap
// block that cfg_putUIPage frees.
struct Backup {
    cfgKey key;
    uint32_t type = cfgTYPE_NONE;
    void* value = nullptr;
    uint32_t length = 0;
};

} // namespace

// Works in two passes: all values are backed up before the first write, and a failed write puts
// every backup back. If the same key appears twice, both backups therefore hold the value from
// before the page.
oslStatus cfg_putUIPage(int count, cfgUIPageItem* items, int level) {
    if (count <= 0 || !items) return OSL_ERROR;
    Backup* backups = new (std::nothrow) Backup[size_t(count)];
    if (!backups) return OSL_ERROR;
    bool backedUp = true;
    for (int i = 0; i < count; ++i) {
        // Results are set in both passes, so a failed call shows which items caused it. Items that
        // were merely rolled back keep OSL_OK.
        items[i].result = OSL_OK;
        Backup& b = backups[i];
        if (!items[i].key) {
            items[i].result = OSL_BAD_PARAMETER;
            backedUp = false;
            // The loop goes on after a bad item, so each one gets its own status in a single call.
            continue;
        }
        cfg_stringToKey(&b.key, items[i].key);
        oslStatus st = cfg_findProperty(&b.key) ? cfg_getType(&b.key, &b.type) : OSL_NOT_FOUND;
        if (st == OSL_OK) st = cfg_read(&b.key, b.type, &b.value, 0, &b.length);
        if (st) {
            items[i].result = st;
            backedUp = false;
        }
    }
    oslStatus result = OSL_OK;
    // Nothing has been written yet, so there is nothing to roll back.
    if (!backedUp) {
        cfg_debugPrint(0, "### %s: failed to backup all parameters.\n", kPage);
        result = OSL_ERROR;
    } else {
        bool failed = false;
        // Writing continues after a failure to collect every result. With three items of which the
        // second fails, the first and third are still written, and then all three keys are
        // restored.
        for (int i = 0; i < count; ++i)
            failed |= (items[i].result = cfg_putUIString(items[i].key, items[i].text, level)) != 0;
        if (failed) {
            cfg_debugPrint(0, "### %s: Submit failed.\n", kPage);
            bool restored = true;
            // Restores raw bytes with their type instead of going through text. Each key is
            // attempted even if an earlier one could not be restored.
            for (int i = 0; i < count; ++i)
                restored &= cfg_put(&backups[i].key, backups[i].type, backups[i].value,
                                    backups[i].length) == OSL_OK;
            // A failed rollback shows only in this line; the returned status is OSL_ERROR either
            // way.
            if (!restored) cfg_debugPrint(0, "### %s: Rollback failed!\n", kPage);
            result = OSL_ERROR;
        }
    }
    // Runs on both the success and the failure path; values that were never read are null, which
    // free() ignores.
    for (int i = 0; i < count; ++i)
        free(backups[i].value);
    delete[] backups;
    return result;
}
