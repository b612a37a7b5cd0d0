// Character-set maps and conversion.
//
// Text inside the system is UCS-2 (surrogate pairs kept together); hosts,
// scanners and printers use 7-bit and 8-bit sets, double-byte sets and
// UTF-8. The library registers the set descriptions of the "CMAP" chunks of
// the resource data file and the built-in UTF-8 set, keeps up to 32 sets
// loaded, makes mixed sets from two others at run time, and converts text
// buffers between any two sets through UCS-2.
//
// Character-set ids: 10 UCS-2 itself (never loaded, converted by copying),
// 99 UTF-8, 0x1000-0x1009 mixed sets, 31 a free slot; every other id comes
// from the data file.
//
// Results of the conversion routines ("library codes"): 0 everything was
// converted; -10 input remains (no room, or a sequence cut at the end of
// the input) or no memory; -12 a byte or character without mapping, or
// malformed (conversion stops in front of it), or a bad argument; -15 a
// conversion or set that is not available.
//
// Loading, selecting, mixing and converting hold the mapping mutex, a leaf
// lock; conversions run in the caller's thread.
#pragma once

#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr uint16_t CS_ID_UCS2 = 10;
constexpr uint16_t CS_ID_UTF8 = 99;
constexpr uint16_t CS_ID_FREE = 31;
constexpr uint16_t CS_ID_MIXED = 0x1000; // first of CS_MIXED_COUNT mixed-set ids

constexpr int CS_SLOTS = 32;
constexpr int CS_MIXED_COUNT = 10;

enum { CS_OK = 0, CS_NO_MEMORY = -10, CS_BAD_PARAMETER = -12, CS_FAILURE = -15 };

// What a conversion does with its source.
enum {
    CS_MODE_KEEP = 0,    // leave it as it was
    CS_MODE_CONSUME = 1, // the data reference advances, the length shrinks
    CS_MODE_SHIFT = 2,   // the unconverted rest moves to the front of the data
};

// Set classes: 0 not registered, 1 seven-bit, 2 eight-bit, 3-5 double-byte
// (class 5 cannot be mixed again), 6 UTF-8.
enum : uint8_t {
    CS_CLASS_NONE = 0,
    CS_CLASS_7BIT = 1,
    CS_CLASS_8BIT = 2,
    CS_CLASS_DOUBLE = 3,
    CS_CLASS_DOUBLE_MIXED = 5,
    CS_CLASS_UTF8 = 6,
};

// A text buffer handed to the conversions. UCS-2 text (charset 10) is in
// host byte order.
struct CsBuffer {
    uint16_t charset;
    uint16_t capacity; // bytes
    uint16_t length;   // bytes
    uint8_t* data;
};

// A conversion: (data, source, destination, mode) -> library code. It
// converts from the start of the source as far as the destination has
// room, sets the destination's length to the bytes produced, then acts on
// the source by mode.
typedef int (*CsConvertFn)(const void* data, CsBuffer* source, CsBuffer* destination, int mode);

// A loaded-set slot; a screen holds a copy of one. Call a conversion as
//     e.toUcs2(e.toUcs2Data.get(), &src, &dst, CS_MODE_CONSUME);
// The data is shared: a copy keeps its conversions valid however long it
// lives, even after the library has reused the slot.
struct CharsetEntry {
    CsConvertFn toUcs2 = nullptr;
    std::shared_ptr<const void> toUcs2Data;
    CsConvertFn fromUcs2 = nullptr;
    std::shared_ptr<const void> fromUcs2Data;
    uint16_t charset = CS_ID_FREE;
    uint16_t spare = 0; // cleared when the slot is freed
};

// Owner of a mixed set: a screen id (its four characters); 0 is none.
typedef uint32_t CsOwner;

// Creates the mutex, the free slots and the id table, then registers every
// "CMAP" chunk of the resource data file and the built-in UTF-8 set. May be
// called again: everything registered before is dropped (copies of slots
// keep working). 0; 2 out of memory; 4 no "CMAP" chunk (UTF-8 is still
// registered); 8 a chunk that does not read (it is left out, the others
// are registered).
oslStatus ini_chs();

// Registers the description in a "CMAP" record of `length` bytes and enters
// each of its ids. 0, -10 out of memory, -12 a record that does not read.
// An id registered before keeps its first description.
int register_encoding(const uint8_t* record, size_t length);
// Registers id 99, UTF-8. 0 or -10.
int load_standard_encodings();

// Class of a registered set; 0 when the id is not registered.
int cs_class(uint16_t id);
// True for the double-byte classes 3-5.
bool cs_isdoublebyte(uint16_t id);

// Loads set id when needed and copies its slot into *entry: 0 or -15.
// Nothing to do when the entry already holds id; id 10 only sets the
// entry's id. A mixed id is given only to an owner that holds it.
int cs_select(uint16_t id, CsOwner owner, CharsetEntry* entry);

// Makes or reuses the mixed set with `first` in its low half (0x00-0x7F)
// and `second` in its high half (0x80-0xFF), and gives owner one hold on
// it. Every owner that asks for the same pair shares one set, so the ten
// mixed sets bound the distinct pairs in use; each successful call is one
// hold, which the owner gives back with cs_releasemixed. -15 when either
// set is 8-bit or not registered, -12 without an id out or for a UTF-8 set
// or a mixed double-byte set, -10 when all ten mixed sets are held or no
// slot is free.
int cs_createmixed(uint16_t first, uint16_t second, uint16_t* id, CsOwner owner);
// Gives back one of owner's holds on a mixed set; a set nobody holds stays
// loaded for reuse until another pair needs its entry. 0; -12 for an id
// outside 0x1000-0x1009; -15 when owner holds none of it.
int cs_releasemixed(uint16_t id, CsOwner owner);

// Converts source (in its charset) into destination (in its charset). One
// call converts at most about 100 characters when neither side is UCS-2;
// callers repeat while -10 comes back and input remains. On an error the
// converted part is in the destination and the source is acted on by mode
// so that it starts at the first character not converted.
int cs_convert(CsBuffer* source, CsBuffer* destination, int mode);

