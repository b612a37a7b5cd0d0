/*
 * Joins a root key and a path key into one full key and keeps a status that tells whether the two
 * fit together. The methods that change a part end in Compose, which rebuilds the full key, so the
 * getters only copy or format what is already there. The text and word-list setters first build a
 * cfgKey and then go through the key setter.
 */
#include "cfg/oslBranch.h"

#include <cstdarg>

namespace {

cfgKey EmptyKey() {
    cfgKey key{};
    key.words[0] = cfgID_NULL;
    return key;
}

} // namespace

oslBranch::oslBranch(oslStatus* status_)
    : status(OSL_NOT_FOUND), stale(false), path(EmptyKey()), root(EmptyKey()), full(EmptyKey()) {
    if (status_) *status_ = status;
}

// A null path_ hands back OSL_BAD_PARAMETER, while the branch's own status stays OSL_NOT_FOUND.
oslBranch::oslBranch(oslStatus* status_, const cfgKey* path_) : oslBranch(nullptr) {
    oslStatus st = SetPath(path_);
    if (status_) *status_ = st;
}

oslStatus oslBranch::Compose() {
    int rootDepth = cfg_keyDepth(&root);
    int pathDepth = cfg_keyDepth(&path);
    if (rootDepth + pathDepth > cfgMAX_DEPTH) {
        status = OSL_NOT_FOUND;
        // Cleared so that GetStatus keeps OSL_NOT_FOUND: the full key still holds the last path
        // that fitted, and judging by its depth would give OSL_OK. The new parts are kept, so a
        // later Up can make them fit again.
        stale = false;
        return status;
    }
    full = EmptyKey();
    for (int i = 0; i < rootDepth; ++i)
        full.words[full.depth++] = root.words[i];
    for (int i = 0; i < pathDepth; ++i)
        full.words[full.depth++] = path.words[i];
    stale = true;
    return GetStatus();
}

oslStatus oslBranch::GetStatus() {
    if (stale) {
        status = cfg_keyDepth(&full) <= cfgMAX_DEPTH ? OSL_OK : OSL_NOT_FOUND;
        stale = false;
    }
    return status;
}

oslStatus oslBranch::WordsToKey(uint32_t first, va_list rest, cfgKey* key) {
    *key = EmptyKey();
    // The terminator is tested before the depth, so ten words and then cfgID_NULL pass, while an
    // eleventh word gives OSL_BAD_PARAMETER. Without a terminator va_arg would read past the
    // arguments.
    for (uint32_t word = first; word != cfgID_NULL; word = va_arg(rest, uint32_t)) {
        if (key->depth == cfgMAX_DEPTH) return OSL_BAD_PARAMETER;
        key->words[key->depth++] = word;
    }
    return OSL_OK;
}

oslStatus oslBranch::SetRoot(uint32_t word, ...) {
    cfgKey key;
    va_list rest;
    va_start(rest, word);
    oslStatus st = WordsToKey(word, rest, &key);
    va_end(rest);
    return st ? st : SetRoot(&key);
}

oslStatus oslBranch::SetRoot(const char* text) {
    if (!text) return OSL_BAD_PARAMETER;
    cfgKey key;
    cfg_stringToKey(&key, text);
    return SetRoot(&key);
}

oslStatus oslBranch::SetRoot(const cfgKey* key) {
    if (!key) return OSL_BAD_PARAMETER;
    root = *key;
    root.depth = cfg_keyDepth(key);
    return Compose();
}

oslStatus oslBranch::SetPath(uint32_t word, ...) {
    cfgKey key;
    va_list rest;
    va_start(rest, word);
    oslStatus st = WordsToKey(word, rest, &key);
    va_end(rest);
    return st ? st : SetPath(&key);
}

oslStatus oslBranch::SetPath(const char* text) {
    if (!text) return OSL_BAD_PARAMETER;
    cfgKey key;
    cfg_stringToKey(&key, text);
    return SetPath(&key);
}

oslStatus oslBranch::SetPath(const cfgKey* key) {
    if (!key) return OSL_BAD_PARAMETER;
    path = *key;
    path.depth = cfg_keyDepth(key);
    return Compose();
}

// Returns OSL_OK whatever the branch's status is. After an overflow the copy is the last path that
// fitted, so callers that care ask GetStatus first.
oslStatus oslBranch::GetFullPath(cfgKey* out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = full;
    return OSL_OK;
}

oslStatus oslBranch::GetPath(cfgKey* out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = path;
    return OSL_OK;
}

oslStatus oslBranch::GetRoot(cfgKey* out) const {
    if (!out) return OSL_BAD_PARAMETER;
    *out = root;
    return OSL_OK;
}

oslStatus oslBranch::GetPathText(char* buffer, size_t size) const {
    return cfg_keyToString(&path, buffer, size) ? OSL_OK : OSL_BAD_PARAMETER;
}

oslStatus oslBranch::GetFullPathText(char* buffer, size_t size) const {
    return cfg_keyToString(&full, buffer, size) ? OSL_OK : OSL_BAD_PARAMETER;
}

oslStatus oslBranch::GetName(const char** name) const {
    if (!name) return OSL_BAD_PARAMETER;
    int depth = cfg_keyDepth(&full);
    const char* text = depth ? cfg_idToWord(full.words[depth - 1]) : nullptr;
    if (!text) return OSL_NOT_FOUND;
    *name = text;
    return OSL_OK;
}

// With 6 root words and 4 path words this test passes; Compose then finds 11 words and returns
// OSL_NOT_FOUND, and the word stays in the path part.
oslStatus oslBranch::AppendWord(uint32_t word) {
    if (cfg_keyDepth(&path) == cfgMAX_DEPTH) return OSL_REACHED_LIMIT;
    path.words[path.depth++] = word;
    return Compose();
}

oslStatus oslBranch::AppendWord(const char* text) {
    if (!text) return OSL_BAD_PARAMETER;
    if (cfg_keyDepth(&full) >= cfgMAX_DEPTH) return OSL_REACHED_LIMIT;
    uint32_t word = cfg_wordToId(text);
    if (word == cfgID_NULL) return OSL_NOT_FOUND;
    return AppendWord(word);
}

oslStatus oslBranch::Up(int n) {
    if (n < 0) return OSL_BAD_PARAMETER;
    int pathDepth = cfg_keyDepth(&path);
    int rootDepth = cfg_keyDepth(&root);
    if (pathDepth + rootDepth - n < 1) return OSL_REACHED_LIMIT;
    // With 3 root words, 2 path words and n = 3, fromPath is 2: the path part becomes empty and
    // the root keeps 2 words.
    int fromPath = n < pathDepth ? n : pathDepth;
    path.depth = pathDepth - fromPath;
    root.depth = rootDepth - (n - fromPath);
    if (path.depth == 0) path.words[0] = cfgID_NULL;
    if (root.depth == 0) root.words[0] = cfgID_NULL;
    return Compose();
}
