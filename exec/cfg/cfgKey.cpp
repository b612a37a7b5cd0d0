/*
 * Builds configuration keys from text or from word lists, turns them back into text, and orders
 * them. Spelling and id meet in cfg_wordToId and cfg_idToWord, which both scan cfg_keyWordTable;
 * the parser and the printer go through them. The two fillers empty the record before they add
 * words, so a caller may pass an uninitialised key. The printer and the two comparisons take the
 * depth from cfg_keyDepth, so a bad depth field cannot lead them past the word array.
 */
#include "cfg/cfgKey.h"

#include "cfg/cfgDebug.h"
#include "cfg/cfgKeyWords.h"
#include "lib/util.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

void MakeEmpty(cfgKey* key) {
    // Clears the whole record, which also keeps `reserved` at 0. Word 0 is then set separately
    // because a zero word is the number 0, not "no word".
    memset(key, 0, sizeof *key);
    key->words[0] = cfgID_NULL;
}

// The word for one collected text; `tooLong` when characters were dropped.
uint32_t WordOf(const char* text, int length, bool tooLong) {
    // Comes first because a cut text must not be interpreted: 31 zeros followed by a 5 would
    // otherwise read as the number 0.
    if (tooLong) return cfgID_NULL;
    bool digits = true;
    for (int i = 0; i < length && digits; ++i)
        digits = text[i] >= '0' && text[i] <= '9';
    if (!digits) return cfg_wordToId(text);
    // An empty word (two separators in a row) is the number 0. A number
    // too large for 31 bits would turn into a key-word id: it is no word.
    uint64_t value = 0;
    for (int i = 0; i < length; ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
        // Tested after each digit, so `value` is at most 0x7FFFFFFF before the next multiplication
        // and the 64-bit sum cannot overflow, however many digits follow. 2147483647 passes,
        // 2147483648 does not.
        if (value > 0x7FFFFFFFu) return cfgID_NULL;
    }
    return uint32_t(value);
}

} // namespace

cfgKey* cfg_newKey() {
    cfgKey* key = new (std::nothrow) cfgKey;
    if (key) MakeEmpty(key);
    return key;
}

void cfg_freeKey(cfgKey* key) {
    delete key;
}

cfgKey* cfg_copyKey(const cfgKey* key) {
    if (!key) return nullptr;
    cfgKey* copy = new (std::nothrow) cfgKey;
    if (copy) *copy = *key;
    return copy;
}

cfgKey* cfg_stringToKey(cfgKey* key, const char* text) {
    if (!key) return nullptr;
    MakeEmpty(key);
    if (!text) return key;
    char word[cfgMAX_WORD_LENGTH + 1];
    int length = 0;
    bool tooLong = false;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == '.' || c == '/' || c == '\0') {
            // "app.1." gives two words and then stops here, and "" stops here with depth 0, while
            // "." gives one word, the number 0.
            if (c == '\0' && length == 0 && !tooLong) break; // trailing separator
            word[length] = '\0';
            // Words past the tenth are dropped: no row is that deep, so the
            // cut key matches nothing.
            if (key->depth < cfgMAX_DEPTH) key->words[key->depth++] = WordOf(word, length, tooLong);
            length = 0;
            tooLong = false;
            if (c == '\0') break;
        } else if (length < cfgMAX_WORD_LENGTH) {
            word[length++] = c;
        } else {
            tooLong = true;
        }
    }
    return key;
}

char* cfg_keyToString(const cfgKey* key, char* buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    buffer[0] = '\0';
    if (!key) return buffer;
    size_t at = 0;
    int depth = cfg_keyDepth(key);
    for (int i = 0; i < depth; ++i) {
        char number[16];
        const char* text = cfg_idToWord(key->words[i]);
        if (!cfg_isKeyWord(key->words[i])) {
            snprintf(number, sizeof number, "%d", int32_t(key->words[i]));
            text = number;
        } else if (!text) {
            // The key-word bit is taken off for printing: 0x800003E7, which has no table entry,
            // becomes "?999?". Parsing that text gives cfgID_NULL, not the id.
            snprintf(number, sizeof number, "?%u?", unsigned(key->words[i] & ~cfgID_KEYWORD));
            text = number;
        }
        size_t n = strlen(text);
        // Every word is counted with its separator, and the last separator's place later takes the
        // terminating zero. With size 8, "app" uses 4 bytes and "path" would need 5 more, so the
        // result is "app".
        if (at + n + 1 > size) break;
        memcpy(buffer + at, text, n);
        buffer[at + n] = '.';
        at += n + 1;
    }
    if (at > 0) buffer[at - 1] = '\0';
    return buffer;
}

uint32_t cfg_wordToId(const char* text) {
    if (!text) return cfgID_NULL;
    for (const cfgKeyWord& entry : cfg_keyWordTable)
        if (stricmp_ascii(entry.text, text) == 0) return cfgID_KEYWORD | entry.id;
    return cfgID_NULL;
}

const char* cfg_idToWord(uint32_t word) {
    if (!cfg_isKeyWord(word)) return nullptr;
    for (const cfgKeyWord& entry : cfg_keyWordTable)
        if ((cfgID_KEYWORD | entry.id) == word) return entry.text;
    return nullptr;
}

int cfg_compareKeys(const cfgKey* a, const cfgKey* b) {
    int da = cfg_keyDepth(a), db = cfg_keyDepth(b);
    for (int i = 0; i < da && i < db; ++i) {
        int32_t wa = int32_t(a->words[i]), wb = int32_t(b->words[i]);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return da == db ? 0 : da < db ? -1 : 1;
}

int cfg_isPrefix(const cfgKey* a, const cfgKey* b) {
    int da = cfg_keyDepth(a), db = cfg_keyDepth(b);
    if (da > db) return 1;
    for (int i = 0; i < da; ++i)
        if (a->words[i] != b->words[i]) return 1;
    return 0;
}

cfgKey* cfg_vbuildKey(cfgKey* key, va_list words) {
    if (!key) return nullptr;
    MakeEmpty(key);
    for (;;) {
        uint32_t word = va_arg(words, unsigned int);
        if (word == cfgID_NULL) break;
        // Tested after the end marker, so ten words followed by cfgID_NULL fit and only an
        // eleventh word fails.
        if (key->depth == cfgMAX_DEPTH) {
            cfg_debugPrint(0, "cfg_buildKey: Maximum tree depth reached, did you forget "
                              "cfgID_NULL?\n");
            MakeEmpty(key);
            return nullptr;
        }
        key->words[key->depth++] = word;
    }
    return key;
}

cfgKey* cfg_buildKey(cfgKey* key, ...) {
    va_list words;
    va_start(words, key);
    cfgKey* result = cfg_vbuildKey(key, words);
    va_end(words);
    return result;
}
