// A byte trie: maps keys of a few bytes to leaves.
//
// A node has 257 cells: one per next byte, and one for a key that ends at
// the node while longer keys go on through it. A cell is empty (type 0),
// holds a child node (type 1), or is a leaf of any other type, whose type
// and value belong to the user. Used for the character-set ids, the
// Unicode-to-bytes tables of the character sets and the character-property
// table, all keyed by 16-bit values high byte first.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t { TRIE_EMPTY = 0, TRIE_CHILD = 1 };

enum {
    TRIE_OK = 0,
    TRIE_NO_MEMORY = 1,   // insert: a node could not be made
    TRIE_ENDS_INSIDE = 1, // match: the stream ended inside the trie
    TRIE_CONFLICT = 2,    // insert: the key runs into an existing leaf
    TRIE_ABSENT = 2,      // lookup and match: no such key
};

struct TrieNode;

struct TrieCell {
    uint32_t type;
    union {
        TrieNode* child;
        uintptr_t value;
    };
};

struct TrieNode {
    TrieCell cells[257];
};

// A new empty node, or none when memory runs out.
TrieNode* trie_Create();
// Frees a node and all its children; none is accepted.
void trie_Free(TrieNode* node);

// Inserts a key of n (>= 1) bytes with a leaf of that type (>= 2). An
// existing leaf is never replaced. TRIE_OK, TRIE_NO_MEMORY, TRIE_CONFLICT.
int trie_Insert(TrieNode* root, const uint8_t* key, size_t n, uint32_t type, uintptr_t value);

// Looks a key up: TRIE_OK with the leaf's type and value, or TRIE_ABSENT.
int trie_Lookup(const TrieNode* root, const uint8_t* key, size_t n, uint32_t* type,
                uintptr_t* value);

// Matches the longest leaf at the start of a byte stream. TRIE_OK consumes
// the bytes of the leaf's key (*bytes and *n move on); TRIE_ENDS_INSIDE when
// the stream ends before a longer key could be ruled out; TRIE_ABSENT when
// no key starts the stream. Nothing is consumed on failure.
int trie_Match(const TrieNode* root, const uint8_t** bytes, size_t* n, uint32_t* type,
               uintptr_t* value);

// Leaf helpers for 16-bit keys, high byte first.
int trie_Insert16(TrieNode* root, uint16_t key, uint32_t type, uintptr_t value);
int trie_Lookup16(const TrieNode* root, uint16_t key, uint32_t* type, uintptr_t* value);
