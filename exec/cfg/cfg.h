// The configuration database in plain functions: typed reads and writes of
// keys, validated against the properties table; the change cache that holds
// written values until they are committed to the flash store or rolled
// back; listings of a branch's children; the database lock.
//
// A read takes the value from the first place that has it: the change
// cache, the flash store, the key's default. Writes go only into the cache.
// A commit moves every cached value to flash (a value equal to its default
// is deleted from flash instead) and empties the cache; a rollback empties
// it. Nothing writes the cache at shut-down: uncommitted changes are lost.
//
// Every function that reaches the database returns 17 (Service
// Unavailable) until cfg_init has made the database lock. Values are bytes
// in the stored form of their type (numbers 4 bytes, little-endian); a
// buffer the database allocates for the caller is released with free().
#pragma once

#include "cfg/cfgDebug.h"
#include "cfg/cfgKey.h"
#include "cfg/cfgProperties.h"
#include "lib/oslStatus.h"

#include <cstdint>

struct Buffer;

// Creates the database lock; the status of its creation (0 when it exists).
oslStatus cfg_init();

// The database lock (recursive); it guards the cache, the flash store and
// the monitors.
oslStatus cfg_lock();
oslStatus cfg_unlock();

// Reads the value of `key` as `type` into *value: `size` bytes, or, with
// size 0 and *value null, a new buffer of exactly the value's length that
// the caller frees. 0; 3 for a bad call; 4 when the key has no row; 7 when
// only the first `size` bytes fit (they are copied); 10 when the type does
// not fit the cached value's or the row's (a value from flash is not
// checked); 2.
oslStatus cfg_get(const cfgKey* key, uint32_t type, void** value, uint32_t size);
// Reads 4 bytes as "bool"; any value but 0 reads as 1.
oslStatus cfg_getBool(const cfgKey* key, int32_t* value);
oslStatus cfg_getInt(const cfgKey* key, int32_t* value);
oslStatus cfg_getUint(const cfgKey* key, uint32_t* value);
// Reads "asciistring" as cfg_get does; the text in the buffer is always
// terminated, even when it had to be cut (7).
oslStatus cfg_getAsciiString(const cfgKey* key, char** buffer, uint32_t size);
// Reads a "unistring" value into a new 16-bit text object (buf_TextPolicy)
// that the caller frees with buf_Free; an odd last byte is left out. 4 when
// the key has no value.
oslStatus cfg_getUniString(const cfgKey* key, Buffer** text);
// Makes a 16-bit text object hold the units of `length` bytes of a stored
// "unistring" value (an odd last byte is left out). 0; 3; 2.
oslStatus cfg_setUnits(Buffer* text, const void* value, uint32_t length);
// Reads an "int" key into a narrower variable; 7 when the value does not
// fit it.
oslStatus cfg_getInt16(const cfgKey* key, int16_t* value);
oslStatus cfg_getUint16(const cfgKey* key, uint16_t* value);
oslStatus cfg_getInt8(const cfgKey* key, int8_t* value);
oslStatus cfg_getUint8(const cfgKey* key, uint8_t* value);
// The length cfg_get would return; -1 when there is no value or no key.
int32_t cfg_getLength(const cfgKey* key);

// Checks a value as cfg_put does, without storing it: 4 without a row; 10
// when the type does not fit the row's; 9 when the value lacks the stored
// form of the row's type (4 bytes for a number, a text with its zero, ...),
// when an "int" or "uint" value lies outside the row's limits, or an "enum"
// or "vlist" value is not among its choices.
oslStatus cfg_validate(const cfgKey* key, uint32_t type, const void* value, uint32_t length);
// Validates and caches a value: 0; 3 for a bad call; 4, 9, 10; 2. The
// cached value keeps the writer's type.
oslStatus cfg_put(const cfgKey* key, uint32_t type, const void* value, uint32_t length);
// Stores 1 for any value but 0.
oslStatus cfg_putBool(const cfgKey* key, int32_t value);
oslStatus cfg_putInt(const cfgKey* key, int32_t value);
oslStatus cfg_putUint(const cfgKey* key, uint32_t value);
// Stores the text with its terminating zero.
oslStatus cfg_putAsciiString(const cfgKey* key, const char* text);
// Stores the 16-bit text object's code units ("unistring"; an odd last
// byte is left out); 9 when there is no object.
oslStatus cfg_putUniString(const cfgKey* key, const Buffer* text);
// Copies one key's value (its length, row type and bytes) to another key.
oslStatus cfg_cloneValue(const cfgKey* from, const cfgKey* to);

// The same with the key made from a format and its arguments (at most 99
// characters). A failed read or write prints "Failed to get ..." or
// "Failed to put ..." on standard output.
oslStatus cfg_getFmt(uint32_t type, void** value, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
oslStatus cfg_putFmt(uint32_t type, const void* value, uint32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
oslStatus cfg_validateFmt(uint32_t type, const void* value, uint32_t length, const char* format,
                          ...) __attribute__((format(printf, 4, 5)));

// Puts the row's default (its type, bytes and length) into the cache; 4
// without a row.
oslStatus cfg_resetToDefault(const cfgKey* key);
// Resets the key named by `text` (a key text, never a format; at most 99
// characters, else 3) and every stored key below it to their defaults in
// the cache. The first error, else 0. The empty text names no key and
// resets nothing.
oslStatus cfg_deltree(const char* text);

// Moves the cache into the flash store. `argument` must be 0 (else 12).
// On failure the cache stays as it was and the error is returned.
oslStatus cfg_commitCache(int argument);
// Drops the cache. `argument` must be 0 (else 12).
oslStatus cfg_rollbackCache(int argument);
// Factory defaults: drops the cache, empties the flash store and commits,
// which writes the empty store. Each step runs; the first error.
oslStatus cfg_factoryDefaults();

// 0 when values of the two types may stand for each other (equal types,
// "int" with "vlist", "asciistring" with "enum", "bool" with "int"); else
// an error line and 10.
oslStatus cfg_typesCompatible(uint32_t a, uint32_t b);

// The result of the listing and choice functions; release it with
// cfg_freeList. The record, its item array and its 8-bit texts come from
// malloc.
union cfgListItem {
    int32_t number;  // item type 2
    uint32_t word;   // item type 2, from cfg_getDirIds
    char* text;      // item type 22, owned by the list
    Buffer* uniText; // item type 21, a 16-bit text object owned by the list
};

struct cfgList {
    int32_t count;
    int32_t current; // choice lists: the index of the key's current value
    uint32_t itemType;
    cfgListItem* items;
};

// Frees the list with its texts and text objects; null is accepted.
void cfg_freeList(cfgList* list);

// The choices of an "enum" (texts) or "vlist" (numbers) key and the index
// of its current value; 4 without a row, 10 for a row without choices, 8
// when the current value is not among them.
oslStatus cfg_getList(const cfgKey* key, cfgList** list);
// The words just below a branch in every stored key (cached ones first, in
// cache order, then those only in flash), as texts.
oslStatus cfg_getDir(const cfgKey* branch, cfgList** list);
// The same as words.
oslStatus cfg_getDirIds(const cfgKey* branch, cfgList** list);
// Every stored key as text: cached keys first, then those only in flash.
oslStatus cfg_getDirFull(cfgList** list);
