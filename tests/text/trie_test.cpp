/*
 * Checks a trie that maps byte strings to a type and a value, by insertion, exact lookup and
 * longest-prefix matching on a stream. The Trie struct owns one root per test and stores its
 * string keys with type 2. Stored leaves are not replaced, so the order of insertions decides
 * which succeed. Matching also moves the caller's pointer and count, so each stream starts with
 * fresh ones.
 */
#include "text/byteTrie.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Trie {
    Trie() : root(trie_Create()) {}
    ~Trie() { trie_Free(root); }
    int Insert(const char* key, uintptr_t value) {
        return trie_Insert(root, reinterpret_cast<const uint8_t*>(key), strlen(key), 2, value);
    }
    TrieNode* root;
};

TEST(ByteTrie, InsertLookupAndConflicts) {
    Trie t;
    EXPECT_EQ(t.Insert("AB", 1), TRIE_OK);
    EXPECT_EQ(t.Insert("AB", 9), TRIE_CONFLICT);  // a leaf is never replaced
    EXPECT_EQ(t.Insert("ABC", 9), TRIE_CONFLICT); // runs into the leaf AB
    EXPECT_EQ(t.Insert("A", 2), TRIE_OK);         // ends where AB goes on
    EXPECT_EQ(t.Insert("A", 9), TRIE_CONFLICT);
    uint32_t type = 0;
    uintptr_t value = 0;
    EXPECT_EQ(trie_Lookup(t.root, reinterpret_cast<const uint8_t*>("AB"), 2, &type, &value),
              TRIE_OK);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(trie_Lookup(t.root, reinterpret_cast<const uint8_t*>("A"), 1, &type, &value),
              TRIE_OK);
    EXPECT_EQ(value, 2u);
    // B occurs only as the second byte of AB, and a key is followed from its first byte.
    EXPECT_EQ(trie_Lookup(t.root, reinterpret_cast<const uint8_t*>("B"), 1, &type, &value),
              TRIE_ABSENT);
    EXPECT_EQ(trie_Insert16(t.root, 0x4E00, 3, 77), TRIE_OK);
    EXPECT_EQ(trie_Lookup16(t.root, 0x4E00, &type, &value), TRIE_OK);
    EXPECT_EQ(value, 77u);
    // Differs from the stored key in the low byte only, so agreeing on the high byte is not
    // enough.
    EXPECT_EQ(trie_Lookup16(t.root, 0x4E01, &type, &value), TRIE_ABSENT);
}

TEST(ByteTrie, MatchTakesTheLongestLeafAndConsumesIt) {
    Trie t;
    t.Insert("AB", 1);
    t.Insert("A", 2);
    t.Insert("XYZ", 3);
    struct Case {
        const char* stream;
        int result;
        uintptr_t value;
        size_t consumed;
    } cases[] = {
        {"ABq", TRIE_OK, 1, 2},         {"Aq", TRIE_OK, 2, 1},    {"XYZ", TRIE_OK, 3, 3},
        {"XY", TRIE_ENDS_INSIDE, 0, 0}, {"q", TRIE_ABSENT, 0, 0}, {"XQ", TRIE_ABSENT, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c.stream);
        size_t n = strlen(c.stream);
        uint32_t type = 0;
        uintptr_t value = 0;
        EXPECT_EQ(trie_Match(t.root, &p, &n, &type, &value), c.result) << c.stream;
        // n holds the bytes left: for "ABq" it goes from 3 to 1, so 2 were consumed. A failed
        // match must leave it unchanged.
        EXPECT_EQ(strlen(c.stream) - n, c.consumed) << c.stream;
        if (c.result == TRIE_OK) {
            EXPECT_EQ(value, c.value) << c.stream;
        }
    }
}

} // namespace
