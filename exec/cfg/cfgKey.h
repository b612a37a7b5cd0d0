// Configuration keys: paths of at most 10 words, each a number or a key
// word from a fixed vocabulary, written in text as words joined by ".".
//
// The key-word ids are part of the stored format (the flash store writes
// them and the properties table matches them), so an id never changes
// meaning.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    // A word with this bit set is a key-word id; without it, a number.
    cfgID_KEYWORD = 0x80000000u,
    // No word: ends word lists, and stands for any text that is not a key
    // word.
    cfgID_NULL = 0x80000000u,
    // "#": in properties-table rows, any number.
    cfgID_ANY_NUMBER = 0x80000001u,
    // "ERROR": reserved.
    cfgID_ERROR = 0x80000002u,
    // "$": in properties-table rows, any key word.
    cfgID_ANY_WORD = 0x80000003u,
};

enum {
    cfgMAX_DEPTH = 10,
    // The longest word text a key can be parsed from.
    cfgMAX_WORD_LENGTH = 31,
};

// A plain record, copied by value. Words at depth and beyond mean nothing.
struct cfgKey {
    uint32_t words[cfgMAX_DEPTH];
    int32_t depth;
    uint32_t reserved; // always 0
};

inline bool cfg_isKeyWord(uint32_t word) {
    return (word & cfgID_KEYWORD) != 0;
}

// A new empty key (word 0 cfgID_NULL, depth 0); null when out of memory.
cfgKey* cfg_newKey();
// Frees a key made by cfg_newKey or cfg_copyKey; null is accepted.
void cfg_freeKey(cfgKey* key);
// A new copy of the whole record; null when out of memory.
cfgKey* cfg_copyKey(const cfgKey* key);

// Fills `key` from dotted text ("." and "/" both separate words) and
// returns it. A word of decimal digits is a number; any other word is
// looked up with cfg_wordToId, so text that is not a key word becomes
// cfgID_NULL. An empty word before a separator is the number 0; a trailing
// separator adds nothing. A number above 2,147,483,647 or a word longer
// than 31 characters becomes cfgID_NULL; words past the tenth are dropped.
// Neither such key has a properties-table row.
cfgKey* cfg_stringToKey(cfgKey* key, const char* text);

// Writes the key as text into `buffer` (`size` bytes with the terminating
// zero): numbers in decimal, key words as their table text, other ids as
// "?<id>?". Words that do not fit are dropped whole. Returns `buffer`, or
// null (nothing written) for no buffer or size 0.
char* cfg_keyToString(const cfgKey* key, char* buffer, size_t size);

// The id of the first table entry equal to `text` ignoring the case of ASCII
// letters, else cfgID_NULL.
uint32_t cfg_wordToId(const char* text);
// The table text of a key-word id; null for a number or an unknown id.
const char* cfg_idToWord(uint32_t word);

// -1, 0 or 1: words compared in turn as signed 32-bit values (so every key
// word sorts before every number), then the shorter key first.
int cfg_compareKeys(const cfgKey* a, const cfgKey* b);
// 0 when `a`'s words are the first words of `b` (an empty key is a prefix
// of every key, a key of itself), else 1.
int cfg_isPrefix(const cfgKey* a, const cfgKey* b);

// Fills `key` with the words that follow, ending with cfgID_NULL, and
// returns it; null (and the key left empty) when more than 10 words are
// given.
cfgKey* cfg_buildKey(cfgKey* key, ...);
cfgKey* cfg_vbuildKey(cfgKey* key, va_list words);

// The valid depth of a record, 0 to 10, whatever its depth field holds.
inline int cfg_keyDepth(const cfgKey* key) {
    return key->depth < 0 ? 0 : key->depth > cfgMAX_DEPTH ? cfgMAX_DEPTH : key->depth;
}

enum {
    // Room for the text of any key the system writes (99 characters).
    cfgKEY_TEXT_SIZE = 100,
};
