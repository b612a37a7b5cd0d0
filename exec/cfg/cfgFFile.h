// The block files: each holds exactly the 65,536-byte image of its block.
// A file is only ever replaced whole and atomically, so that a crash or a
// full disk in the middle of a write leaves the previous file in place; a
// damaged file is kept beside it as "<name>.bad" before its block is set
// aside.
#pragma once

#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the file whole into `image` (cfgF_BLOCK_SIZE bytes). 0; 4 when
// there is no such file; 20 (Wrong Size) when it is not exactly that long,
// its length in *size; 2 when it cannot be read or is not a plain file,
// with errno telling why (0 for a file that is not a plain one).
oslStatus cfgF_ReadBlockFile(const std::string& path, uint8_t* image, long long* size);

// Replaces the file with `n` bytes, mode 0600: a temporary file in the same
// folder is written, flushed to disk and renamed over it, then the folder
// is flushed. On failure the file is as it was and no temporary file is
// left. 0; 2 when the temporary file cannot be made; 14 when a write fails;
// on failure errno tells why.
oslStatus cfgF_WriteBlockFile(const std::string& path, const uint8_t* bytes, size_t n);

// Keeps a damaged block file as "<path>.bad", or as "<path>.2.bad",
// "<path>.3.bad"... when earlier copies are there, and says so in one line
// on standard error: a copy of `image` when one is given (the file stays),
// else the file itself is moved (it is gone afterwards in any case).
// Whether the copy was kept.
bool cfgF_SetAside(const std::string& path, const uint8_t* image, const char* why);

// Removes the temporary files that writes of the block file `path` and of
// its copies left behind when the process ended in the middle of one.
void cfgF_RemoveTemporaries(const std::string& path);
