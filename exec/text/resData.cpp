/*
 * Loads the resource file into memory once and walks its chunks, header by header, for a
 * four-character tag. Searches and payload queries share one process-wide reader under its lock,
 * and the helpers that take a Reader expect that lock to be held. A search leaves its position and
 * the chunk it found in the reader; res_ChunkData and res_ChunkLength answer from there after
 * checking the handle. Any new search, counting included, replaces that chunk, so a handle must be
 * used up before the next one.
 */
#include "text/resData.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// The file is ours and a few hundred kilobytes; anything far larger is not it.
constexpr long maxFileSize = 256L << 20;

struct ChunkHeader {
    uint32_t headerLength;
    char tag[4];
    uint32_t totalLength;
    uint32_t payloadLength;
    uint32_t checksum;
};

struct Reader {
    std::mutex lock;
    std::string path = "QilData.bin";
    bool loaded = false;
    std::unique_ptr<std::vector<uint8_t>> image;
    // Images of files read before res_UseFile; their payloads may be in use.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> retired;
    // Offset at which the next search goes on. It equals the image size once a search has run out,
    // so repeated calls keep finding nothing until one passes previous as 0.
    uint64_t scan = 0;
    resHandle current = 0;
    uint64_t currentHeader = 0;
    uint64_t currentPayload = 0;
    uint32_t currentLength = 0;
};

Reader& TheReader() {
    static Reader reader;
    return reader;
}

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool Load(Reader& r) {
    if (r.loaded) return r.image != nullptr;
    // Set before the attempt, so a file that fails to load is not tried again at each search, only
    // after res_UseFile.
    r.loaded = true;
    FILE* f = fopen(r.path.c_str(), "rb");
    if (!f) return false;
    std::unique_ptr<std::vector<uint8_t>> image;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size >= 0 && size <= maxFileSize && fseek(f, 0, SEEK_SET) == 0) {
            try {
                image = std::make_unique<std::vector<uint8_t>>(size_t(size));
                ok = fread(image->data(), 1, image->size(), f) == image->size();
            } catch (const std::bad_alloc&) {
                ok = false; // as a file that cannot be read
            }
        }
    }
    fclose(f);
    if (ok) r.image = std::move(image);
    return ok;
}

// Reads and checks a header; at least 44 bytes remain at p.
bool ReadHeader(const uint8_t* p, ChunkHeader* h) {
    h->headerLength = p[1];
    memcpy(h->tag, p + 4, 4);
    h->totalLength = Word(p + 8);
    h->payloadLength = Word(p + 32);
    h->checksum = Word(p + 40);
    // Only the one header layout exists; a longer header would be read
    // beyond what is checked here.
    if (h->headerLength != RES_HEADER_LENGTH || h->totalLength % 4 != 0) return false;
    if (res_Checksum(p, RES_HEADER_LENGTH) != 0) return false;
    // Added in 64 bits, so a huge payload length cannot wrap and pass.
    return uint64_t(h->totalLength) >= uint64_t(h->headerLength) + h->payloadLength;
}

uint64_t Padded(uint32_t length) {
    // In 64 bits 5 gives 8 and 0xFFFFFFFF gives 0x100000000; in 32 bits the latter would wrap to 0
    // and pass the room check in Find.
    return (uint64_t(length) + 3) & ~uint64_t(3);
}

// previous only tells whether to start over. The position comes from r.scan, so passing an older
// handle does not go back to that chunk.
resHandle Find(Reader& r, const char* tag, resHandle previous) {
    r.current = 0;
    if (!tag || !Load(r)) return 0;
    const std::vector<uint8_t>& image = *r.image;
    const uint64_t size = image.size();
    if (!previous) r.scan = 0;
    while (r.scan <= size && size - r.scan >= RES_HEADER_LENGTH) {
        const uint64_t at = r.scan;
        ChunkHeader h;
        if (!ReadHeader(image.data() + at, &h)) break;
        const uint64_t payload = at + RES_HEADER_LENGTH;
        const uint64_t padded = Padded(h.payloadLength);
        // The loop condition left at least 44 bytes at this offset, so the subtraction cannot
        // wrap.
        if (padded > size - payload) break;
        // Moved on before the tag and checksum tests, because both continue statements must reach
        // the next header and not this one again.
        r.scan = payload + padded;
        if (memcmp(h.tag, tag, 4) != 0) continue;
        if (h.payloadLength != 0 && res_Checksum(image.data() + payload, padded) != h.checksum)
            continue;
        // Offset plus one, since a chunk at offset 0 would otherwise get the handle that means
        // none.
        r.current = resHandle(at + 1);
        r.currentHeader = at;
        r.currentPayload = payload;
        r.currentLength = h.payloadLength;
        return r.current;
    }
    r.scan = size;
    return 0;
}

// The current chunk when `handle` is it and its header still checks.
bool Current(Reader& r, resHandle handle) {
    if (!handle || handle != r.current || !r.image) return false;
    ChunkHeader h;
    return ReadHeader(r.image->data() + r.currentHeader, &h);
}

} // namespace

uint32_t res_Checksum(const void* block, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!p) return 0;
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        sum += Word(p + i);
    if (i < length) {
        uint8_t last[4] = {0, 0, 0, 0};
        memcpy(last, p + i, length - i);
        sum += Word(last);
    }
    return sum;
}

resHandle res_FindChunk(const char* tag, resHandle previous) {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    return Find(r, tag, previous);
}

const uint8_t* res_ChunkData(resHandle handle) {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!Current(r, handle) || r.currentLength == 0) return nullptr;
    return r.image->data() + r.currentPayload;
}

uint32_t res_ChunkLength(resHandle handle) {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    return Current(r, handle) ? r.currentLength : 0;
}

int res_CountChunks(const char* tag) {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    int count = 0;
    for (resHandle h = Find(r, tag, 0); h; h = Find(r, tag, h))
        ++count;
    return count;
}

void res_UseFile(const char* path) {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    // Only the owning pointer moves; the bytes stay at their address, which is what keeps older
    // payload pointers usable.
    if (r.image) r.retired.push_back(std::move(r.image));
    r.path = path ? path : "QilData.bin";
    r.loaded = false;
    r.scan = 0;
    r.current = 0;
}

void res_ReleaseRetired() {
    Reader& r = TheReader();
    std::lock_guard<std::mutex> guard(r.lock);
    r.retired.clear();
}
