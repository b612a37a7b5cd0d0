// Small resource data files made by the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// High byte first: 0x1234 is appended as 0x12, 0x34.
inline void Put16(Bytes* b, uint16_t v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}

// Overwrites in place, high byte first; the 4 bytes at the offset must already exist.
inline void Put32At(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Adds big-endian 32-bit words, wrapping on overflow. n must be a multiple of 4, because each step
// reads a whole word.
inline uint32_t Sum(const Bytes& b, size_t from, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; i += 4)
        s += uint32_t(b[from + i]) << 24 | uint32_t(b[from + i + 1]) << 16 |
             uint32_t(b[from + i + 2]) << 8 | b[from + i + 3];
    return s;
}

// One chunk: a 44-byte header whose words sum to 0, the payload, padding.
inline Bytes Chunk(const char* tag, const Bytes& payload) {
    Bytes c(44, 0);
    c[1] = 44;
    for (int i = 0; i < 4; ++i)
        c[4 + i] = uint8_t(tag[i]);
    Bytes body = payload;
    while (body.size() % 4)
        body.push_back(0);
    // This size counts header and padding, the one at 32 only the real payload. A 5-byte payload
    // is padded to 8, giving 52 here and 5 there.
    Put32At(&c, 8, uint32_t(44 + body.size()));
    Put32At(&c, 32, uint32_t(payload.size()));
    c.insert(c.end(), body.begin(), body.end());
    // Must come before the header sum, which includes this field.
    Put32At(&c, 40, Sum(c, 44, body.size()));
    // The field at 36 is still 0 while the sum is taken, so storing the negated sum brings the
    // header's total to 0.
    Put32At(&c, 36, 0u - Sum(c, 0, 44));
    return c;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A "CMAP" payload: 96 bytes of preamble, then the record with its ids.
inline Bytes Cmap(const std::vector<uint16_t>& ids, uint8_t type, uint8_t setClass,
                  const Bytes& table, const char* name = "test") {
    Bytes p(96, 0);
    Bytes rec = {uint8_t(ids.size()), 1, type, setClass, 0, 0};
    for (uint16_t id : ids)
        Put16(&rec, id);
    for (const char* c = name; *c; ++c)
        rec.push_back(uint8_t(*c));
    rec.push_back(0);
    // Keeps the table at an even offset.
    if (rec.size() % 2) rec.push_back(0);
    // Length of the record before the table, held in one byte, so ids and name must stay short.
    // One id and "test" take 6 + 2 + 5 = 13 bytes, padded to 14.
    rec[5] = uint8_t(rec.size());
    rec.insert(rec.end(), table.begin(), table.end());
    p.insert(p.end(), rec.begin(), rec.end());
    return p;
}

inline Bytes Cmap(uint16_t id, uint8_t type, uint8_t setClass, const Bytes& table,
                  const char* name = "test") {
    return Cmap(std::vector<uint16_t>{id}, type, setClass, table, name);
}

// A type 0 table from 128 or 256 characters.
inline Bytes Table(const std::vector<uint16_t>& chars) {
    Bytes t;
    for (uint16_t c : chars)
        Put16(&t, c);
    return t;
}

// The identity on 0..n-1.
inline std::vector<uint16_t> Identity(int n) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint16_t(i));
    return v;
}

// A type 1 delta: parent and {byte, character} pairs.
inline Bytes Delta(uint16_t parent, const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    Bytes t;
    Put16(&t, parent);
    // The count precedes the pairs, and each pair takes 4 bytes, so one pair makes a table of 8
    // bytes.
    Put16(&t, uint16_t(pairs.size()));
    for (auto [b, c] : pairs) {
        Put16(&t, b);
        Put16(&t, c);
    }
    return t;
}

// A file in a fresh temporary folder, removed with it.
class TempFile {
public:
    explicit TempFile(const Bytes& contents) {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/text-test-XXXXXX";
        folder = mkdtemp(dir);
        path = folder + "/QilData.bin";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(contents.data(), 1, contents.size(), f);
        fclose(f);
    }
    ~TempFile() {
        // The file goes first, since rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
    std::string path;
};

} // namespace fixture
