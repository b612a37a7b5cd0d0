// The packed character-property table compiled into the program
// (uniTableData.cpp, made by tools/gen_unitable.py). Read by uniTable.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// {first record number, record size in bytes} pairs, ending with 0xFFFF.
extern const uint16_t uni_TableSegments[];
// The records, numbered in order, each its size in words.
extern const uint16_t uni_TablePool[];
extern const size_t uni_TablePoolWords;
// Character runs; see tools/gen_unitable.py.
extern const uint16_t uni_TableStream[];
extern const size_t uni_TableStreamWords;
