#include "text/resData.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fixture;

namespace {

Bytes Payload(uint8_t first, size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.push_back(uint8_t(first + i));
    return b;
}

// The first payload byte of each chunk with that tag, in file order.
std::vector<int> FirstBytes(const char* tag) {
    std::vector<int> out;
    for (resHandle h = res_FindChunk(tag, 0); h; h = res_FindChunk(tag, h)) {
        const uint8_t* d = res_ChunkData(h);
        out.push_back(d ? d[0] : -1);
    }
    return out;
}

TEST(ResData, FindsChunksByTagAndSkipsOnlyABadPayload) {
    Bytes bad = Chunk("TEST", Payload(2, 8));
    bad[44] ^= 0xFF; // payload no longer matches its checksum
    TempFile f(Join({Chunk("TEST", Payload(1, 8)), Chunk("OTHR", Payload(9, 4)), bad,
                     Chunk("TEST", Payload(3, 8))}));
    res_UseFile(f.path.c_str());
    EXPECT_EQ(FirstBytes("TEST"), (std::vector<int>{1, 3}));
    EXPECT_EQ(FirstBytes("OTHR"), (std::vector<int>{9}));
    EXPECT_EQ(res_CountChunks("TEST"), 2);
    EXPECT_EQ(res_CountChunks("NONE"), 0);
}

TEST(ResData, OddPayloadIsPaddedAndTheNextChunkFollowsThePadding) {
    TempFile f(Join({Chunk("TEST", Payload(1, 5)), Chunk("TEST", Payload(7, 3))}));
    res_UseFile(f.path.c_str());
    resHandle h = res_FindChunk("TEST", 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(res_ChunkLength(h), 5u);
    EXPECT_EQ(res_ChunkData(h)[4], 5);
    resHandle next = res_FindChunk("TEST", h);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(res_ChunkLength(next), 3u);
    EXPECT_EQ(res_ChunkData(next)[0], 7);
    // A handle answers only until the next search.
    EXPECT_EQ(res_ChunkData(h), nullptr);
    EXPECT_EQ(res_ChunkLength(h), 0u);
}

TEST(ResData, EmptyPayloadIsFoundWithoutData) {
    TempFile f(Chunk("TEST", {}));
    res_UseFile(f.path.c_str());
    resHandle h = res_FindChunk("TEST", 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(res_ChunkData(h), nullptr);
    EXPECT_EQ(res_ChunkLength(h), 0u);
}

// Each damaged header ends the scan: the good chunk after it is not found.
TEST(ResData, DamagedHeaderHidesEverythingAfterIt) {
    auto headerWith = [](void (*damage)(Bytes*)) {
        Bytes c = Chunk("TEST", Payload(1, 8));
        damage(&c);
        // Rebalance the header so that only the damage itself is wrong.
        Put32At(&c, 36, 0);
        Put32At(&c, 36, 0u - Sum(c, 0, 44));
        return c;
    };
    struct Case {
        const char* what;
        Bytes first;
    } cases[] = {
        {"words not summing to 0",
         [] {
             Bytes c = Chunk("TEST", Payload(1, 8));
             c[36] ^= 1;
             return c;
         }()},
        {"header length 0", headerWith([](Bytes* c) { (*c)[1] = 0; })},
        // A longer header than the one layout would be read past the copy.
        {"header length 48", headerWith([](Bytes* c) { (*c)[1] = 48; })},
        {"total length not a multiple of 4", headerWith([](Bytes* c) { Put32At(c, 8, 54); })},
        {"total length below header + payload", headerWith([](Bytes* c) { Put32At(c, 8, 48); })},
        // 44 + 0xFFFFFFFD wraps to 41 in 32 bits; the total of 44 would pass.
        {"payload length that overflows", headerWith([](Bytes* c) {
             Put32At(c, 32, 0xFFFFFFFDu);
             Put32At(c, 8, 44);
         })},
        {"payload past the end of the file", headerWith([](Bytes* c) {
             Put32At(c, 32, 4000);
             Put32At(c, 8, 4044);
         })},
    };
    for (const Case& k : cases) {
        TempFile f(Join({k.first, Chunk("TEST", Payload(5, 8))}));
        res_UseFile(f.path.c_str());
        EXPECT_EQ(res_FindChunk("TEST", 0), 0u) << k.what;
    }
}

TEST(ResData, MissingOrTruncatedFileFindsNothing) {
    res_UseFile("/nonexistent/QilData.bin");
    EXPECT_EQ(res_FindChunk("TEST", 0), 0u);
    EXPECT_EQ(res_CountChunks("TEST"), 0);

    Bytes c = Chunk("TEST", Payload(1, 40));
    c.resize(60);
    TempFile f(c);
    res_UseFile(f.path.c_str());
    EXPECT_EQ(res_FindChunk("TEST", 0), 0u);
}

TEST(ResData, ChecksumSumsBigEndianWords) {
    const uint8_t block[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    EXPECT_EQ(res_Checksum(block, 8), 0u);          // 1 + 0xFFFFFFFF wraps
    EXPECT_EQ(res_Checksum(block, 9), 0x05000000u); // a partial word counts as padded
}

} // namespace
