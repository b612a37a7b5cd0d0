// Reader of the resource data file "QilData.bin".
//
// The file is a sequence of chunks: a 44-byte header, then the payload
// padded with zeros to a multiple of 4. Numbers are big-endian.
//
//   offset size field
//    1     1   header length: 44
//    4     4   tag: four ASCII characters ("CMAP", "GSET", "FONT")
//    8     4   total length: a multiple of 4, at least 44 + payload length
//   32     4   payload length before padding
//   40     4   payload checksum (sum of the padded payload's words)
//   (the other fields are not interpreted)
//
// The header's eleven words sum to 0 modulo 2^32. A damaged header ends the
// scan (nothing after it can be trusted); a chunk whose payload fails its
// checksum is skipped.
//
// The whole file is read into memory on the first search, from the working
// directory, and stays there for the whole run; payload pointers stay valid
// as long as the process lives. The reader keeps one scan position and one
// current chunk for the process: a handle answers res_ChunkData and
// res_ChunkLength only until the next search. It is meant for device
// start-up; calls are serialised but a handle is not protected against a
// search made by another thread in between.
#pragma once

#include <cstddef>
#include <cstdint>

// A chunk found by res_FindChunk; 0 is none.
typedef uintptr_t resHandle;

enum : uint32_t { RES_HEADER_LENGTH = 44 };

// The next good chunk with this tag: from the start of the file when
// previous is 0, else after the chunk found last. 0 when there is none, or
// when the file cannot be opened or read whole.
resHandle res_FindChunk(const char* tag, resHandle previous);

// The payload of the chunk found last; none when the handle is not that
// chunk or its payload is empty.
const uint8_t* res_ChunkData(resHandle handle);
// Its payload length; 0 in the same cases.
uint32_t res_ChunkLength(resHandle handle);

// Number of good chunks with this tag.
int res_CountChunks(const char* tag);

// Sum modulo 2^32 of the big-endian 32-bit words of a block; a partial
// last word counts as if padded with zeros.
uint32_t res_Checksum(const void* block, size_t length);

// Points the reader at another file (tests and tools; the program uses
// "QilData.bin" in the working directory). The next search loads it.
// Memory of a file read before is kept, so older payload pointers stay valid.
void res_UseFile(const char* path);
// Frees that kept memory (tests and tools that switch files many times, once
// nothing holds a payload pointer of an earlier file: fonts released, and
// character-set maps, which copy what they read).
void res_ReleaseRetired();
