/*
 * Stores and finds leaves by walking one node per key byte. Insert and lookup take the same path:
 * each byte but the last leads to a child, and the last byte's cell holds the leaf, or the end
 * cell of its child does when longer keys go on from there. The 16-bit calls split their key into
 * two bytes and use the general ones. The root owns the nodes below it until trie_Free.
 */
#include "text/byteTrie.h"

#include <new>
#include <vector>

namespace {

// One past the largest byte value, so no key byte can select this cell.
constexpr int endCell = 256;

bool IsLeaf(const TrieCell& c) {
    return c.type > TRIE_CHILD;
}

} // namespace

TrieNode* trie_Create() {
    TrieNode* node = new (std::nothrow) TrieNode;
    if (!node) return nullptr;
    for (TrieCell& c : node->cells) {
        c.type = TRIE_EMPTY;
        c.value = 0;
    }
    return node;
}

void trie_Free(TrieNode* node) {
    // Iteratively, so that no key length can exhaust the stack.
    std::vector<TrieNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        TrieNode* n = pending.back();
        pending.pop_back();
        for (TrieCell& c : n->cells)
            if (c.type == TRIE_CHILD) pending.push_back(c.child);
        delete n;
    }
}

// A short key may follow longer ones but not the other way round: with 12 34 stored, 12 goes into
// the child's end cell; with 12 stored first, 12 34 is a conflict. After TRIE_NO_MEMORY the nodes
// already made stay linked, and trie_Free on the root releases them.
int trie_Insert(TrieNode* root, const uint8_t* key, size_t n, uint32_t type, uintptr_t value) {
    if (!root || !key || n == 0 || type <= TRIE_CHILD) return TRIE_CONFLICT;
    TrieNode* node = root;
    for (size_t i = 0; i + 1 < n; ++i) {
        TrieCell& c = node->cells[key[i]];
        if (IsLeaf(c)) return TRIE_CONFLICT;
        if (c.type == TRIE_EMPTY) {
            TrieNode* child = trie_Create();
            if (!child) return TRIE_NO_MEMORY;
            c.type = TRIE_CHILD;
            c.child = child;
        }
        node = c.child;
    }
    TrieCell* c = &node->cells[key[n - 1]];
    if (c->type == TRIE_CHILD) c = &c->child->cells[endCell];
    if (c->type != TRIE_EMPTY) return TRIE_CONFLICT;
    c->type = type;
    c->value = value;
    return TRIE_OK;
}

int trie_Lookup(const TrieNode* root, const uint8_t* key, size_t n, uint32_t* type,
                uintptr_t* value) {
    if (!root || !key || n == 0) return TRIE_ABSENT;
    const TrieNode* node = root;
    for (size_t i = 0; i + 1 < n; ++i) {
        const TrieCell& c = node->cells[key[i]];
        if (c.type != TRIE_CHILD) return TRIE_ABSENT;
        node = c.child;
    }
    const TrieCell* c = &node->cells[key[n - 1]];
    if (c->type == TRIE_CHILD) c = &c->child->cells[endCell];
    if (!IsLeaf(*c)) return TRIE_ABSENT;
    if (type) *type = c->type;
    if (value) *value = c->value;
    return TRIE_OK;
}

int trie_Match(const TrieNode* root, const uint8_t** bytes, size_t* n, uint32_t* type,
               uintptr_t* value) {
    if (!root || !bytes || !*bytes || !n) return TRIE_ABSENT;
    const uint8_t* p = *bytes;
    const TrieNode* node = root;
    const TrieCell* best = nullptr;
    size_t bestLength = 0;
    for (size_t i = 0;; ++i) {
        // Comes before p[i] is read, and wins over a shorter match already found: with keys 12 and
        // 12 34 56, the stream 12 34 gives TRIE_ENDS_INSIDE, while 12 34 99 yields key 12 and
        // consumes one byte.
        if (i == *n) return TRIE_ENDS_INSIDE;
        const TrieCell& c = node->cells[p[i]];
        if (IsLeaf(c)) {
            best = &c;
            bestLength = i + 1;
            break;
        }
        if (c.type != TRIE_CHILD) break;
        node = c.child;
        if (IsLeaf(node->cells[endCell])) {
            best = &node->cells[endCell];
            bestLength = i + 1;
        }
    }
    if (!best) return TRIE_ABSENT;
    if (type) *type = best->type;
    if (value) *value = best->value;
    *bytes += bestLength;
    *n -= bestLength;
    return TRIE_OK;
}

int trie_Insert16(TrieNode* root, uint16_t key, uint32_t type, uintptr_t value) {
    const uint8_t k[2] = {uint8_t(key >> 8), uint8_t(key)};
    return trie_Insert(root, k, 2, type, value);
}

int trie_Lookup16(const TrieNode* root, uint16_t key, uint32_t* type, uintptr_t* value) {
    const uint8_t k[2] = {uint8_t(key >> 8), uint8_t(key)};
    return trie_Lookup(root, k, 2, type, value);
}
