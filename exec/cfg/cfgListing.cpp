// Listings: the choices of a key, the children of a branch, every stored
// key; and the reset of a subtree built on them.
#include "cfg/cfgCache.h"
#include "cfg/cfgDebug.h"
#include "cfg/cfgFlash.h"
#include "lib/Buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A growable array that reports running out of memory instead of throwing.
template <class T> struct Array {
    // The block is owned here and moved by realloc as raw bytes, so T must be a plain type such as
    // uint32_t or cfgKey. Copying a filled Array would make two owners free one block; pass it by
    // pointer or reference.
    T* items = nullptr;
    int count = 0;
    int capacity = 0;
    ~Array() { free(items); }

    bool Add(const T& item) {
        if (count == capacity) {
            // Capacity runs 16, 32, 64 and so on. `items` is replaced only after realloc succeeds,
            // so on failure the old elements stay valid and the destructor still frees them.
            int grown = capacity ? capacity * 2 : 16;
            T* more = static_cast<T*>(realloc(items, sizeof(T) * size_t(grown)));
            if (!more) return false;
            items = more;
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

bool Contains(const Array<uint32_t>& words, uint32_t word) {
    for (int i = 0; i < words.count; ++i)
        if (words.items[i] == word) return true;
    return false;
}

// Allocated with malloc because cfg_freeList releases item texts with free. Returns null when
// memory runs out.
char* CopyText(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

// Returns a zeroed list whose `count` is still 0; the parameter only sizes the array. Callers
// raise `count` as they fill items, so cfg_freeList can release a half-filled list. With a count
// of 0, `items` stays null.
cfgList* NewList(uint32_t itemType, int count) {
    cfgList* list = static_cast<cfgList*>(calloc(1, sizeof(cfgList)));
    if (!list) return nullptr;
    list->itemType = itemType;
    if (count > 0) {
        list->items = static_cast<cfgListItem*>(calloc(size_t(count), sizeof(cfgListItem)));
        if (!list->items) {
            free(list);
            return nullptr;
        }
    }
    return list;
}

// "::: Got 3 from cache: 1 2 3", in one line.
void PrintWords(const char* where, const Array<uint32_t>& words) {
    if (cfg_getDebugLevel() < cfgDEBUG_TRACE) return;
    char line[512];
    size_t at = size_t(snprintf(line, sizeof line, "::: Got %d from %s:", words.count, where));
    // snprintf returns the length it wanted to write, so `at` can pass the end of `line`. The test
    // against sizeof line ends the loop before the unsigned `sizeof line - at` could wrap around.
    for (int i = 0; i < words.count && at < sizeof line; ++i)
        at += size_t(snprintf(line + at, sizeof line - at, " %d", int32_t(words.items[i])));
    cfg_debugPrint(cfgDEBUG_TRACE, "%s\n", line);
}

// What ChildWords hands to VisitFlashChild. `cached` points to the caller's result array and is
// only read; words found in flash alone go to `flash`, so that the trace can report the two
// sources separately.
struct ChildWalk {
    const cfgKey* branch;
    int depth;
    const Array<uint32_t>* cached;
    Array<uint32_t> flash;
};

// Adds the word that follows the branch in one stored key, and returns OSL_OK for keys it skips.
// For branch "app.1" (depth 2) both "app.1.video.bold" and "app.1.video.blink" yield words[2],
// "video", which is taken once. The depth test before it also keeps that index below cfgMAX_DEPTH.
oslStatus VisitFlashChild(const cfgKey* key, void* context) {
    ChildWalk* walk = static_cast<ChildWalk*>(context);
    // The branch itself, or a key outside it, has no child word.
    if (cfg_keyDepth(key) <= walk->depth || cfg_isPrefix(walk->branch, key) != 0) return OSL_OK;
    // A value about to be deleted by the next commit is no longer a child.
    const cfgCacheElement* element = cfg_cacheFind(key);
    if (element && cfg_cacheIsDefault(element)) return OSL_OK;
    uint32_t word = key->words[walk->depth];
    if (word == cfgID_NULL || Contains(*walk->cached, word) || Contains(walk->flash, word))
        return OSL_OK;
    return walk->flash.Add(word) ? OSL_OK : OSL_NO_MEMORY;
}

// The child words of a branch: the cached ones first, then those only in
// flash.
oslStatus ChildWords(const cfgKey* branch, Array<uint32_t>* words) {
    char text[cfgKEY_TEXT_SIZE];
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Getting dir for \"%s\".\n",
                   cfg_keyToString(branch, text, sizeof text));
    ChildWalk walk{branch, cfg_keyDepth(branch), words, {}};
    oslStatus st = OSL_OK;
    // Held across both walks: the first follows the cache's `next` pointers, and the visitor of
    // the second looks into the cache again.
    cfg_lock();
    for (const cfgCacheElement* e = cfg_cacheHead(); e && st == OSL_OK; e = e->next) {
        if (cfg_keyDepth(&e->key) <= walk.depth || cfg_isPrefix(branch, &e->key) != 0 ||
            cfg_cacheIsDefault(e))
            continue;
        uint32_t word = e->key.words[walk.depth];
        if (word != cfgID_NULL && !Contains(*words, word) && !words->Add(word)) st = OSL_NO_MEMORY;
    }
    if (st == OSL_OK) st = cfgF_ListKeys(branch, &VisitFlashChild, &walk);
    cfg_unlock();
    if (st == OSL_NO_MEMORY) cfg_debugPrint(0, "### cfg_getDirCommon: Out of memory.\n");
    if (st) return st;
    PrintWords("cache", *words);
    PrintWords("flash", walk.flash);
    for (int i = 0; i < walk.flash.count; ++i) {
        if (!words->Add(walk.flash.items[i])) {
            cfg_debugPrint(0, "### cfg_getDirCommon: Out of memory.\n");
            return OSL_NO_MEMORY;
        }
    }
    return OSL_OK;
}

// State of the full listing. `cached` is how many of the leading keys came from the cache, so the
// rest of `keys` came from flash.
struct KeyWalk {
    Array<cfgKey> keys;
    int cached;
};

// The search covers the cached keys too, so a key present in both places is listed once. Each
// flash key is compared with all those collected so far, which makes the cost grow with the square
// of the number of keys.
oslStatus VisitFlashKey(const cfgKey* key, void* context) {
    KeyWalk* walk = static_cast<KeyWalk*>(context);
    // A damaged block may hold a key twice; it is listed once.
    for (int i = 0; i < walk->keys.count; ++i)
        if (cfg_compareKeys(&walk->keys.items[i], key) == 0) return OSL_OK;
    return walk->keys.Add(*key) ? OSL_OK : OSL_NO_MEMORY;
}

// Resets the key itself if it has a row, then everything stored below it. The first error is kept
// and returned, but the remaining children are still visited, so an error can mean a partly reset
// tree. The recursion ends because each child is one word deeper and ChildWords finds nothing
// below depth 10.
oslStatus ResetTree(const cfgKey* key) {
    oslStatus result = OSL_OK;
    if (cfg_findProperty(key)) result = cfg_resetToDefault(key);
    // A key with a row may still have stored keys below it.
    Array<uint32_t> children;
    // The children are collected into an array before any of them is reset, so the resets cannot
    // disturb a walk in progress.
    oslStatus st = ChildWords(key, &children);
    if (st) return result ? result : st;
    for (int i = 0; i < children.count; ++i) {
        cfgKey child = *key;
        child.words[child.depth++] = children.items[i];
        st = ResetTree(&child);
        if (!result) result = st;
    }
    return result;
}

} // namespace

// Only text and Unicode items own memory, so `itemType` decides what is freed for each item.
// `count` must cover just the items that were filled.
void cfg_freeList(cfgList* list) {
    if (!list) return;
    for (int32_t i = 0; list->items && i < list->count; ++i) {
        if (list->itemType == cfgTYPE_ASCIISTRING || list->itemType == cfgTYPE_ENUM)
            free(list->items[i].text);
        else if (list->itemType == cfgTYPE_UNISTRING)
            buf_Free(list->items[i].uniText);
    }
    free(list->items);
    free(list);
}

// Returns the permitted values of a key along with the index of its present value. `*out` is
// written only on success; every failure after the list exists frees it first.
oslStatus cfg_getList(const cfgKey* key, cfgList** out) {
    if (!key || !out) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    const cfgProperty* row = cfg_findProperty(key);
    if (!row) return OSL_NOT_FOUND;
    if (!row->choices || (row->type != cfgTYPE_ENUM && row->type != cfgTYPE_VLIST))
        return OSL_BAD_DATA_TYPE;
    const bool texts = row->type == cfgTYPE_ENUM;
    cfgList* list = NewList(texts ? cfgTYPE_ASCIISTRING : cfgTYPE_INT, int(row->choiceCount));
    if (!list) {
        cfg_debugPrint(0, "### Error, Out of memory.\n");
        return OSL_NO_MEMORY;
    }
    // `count` rises only after an item is complete. If the third copy fails, it is 2 and
    // cfg_freeList releases exactly two texts.
    for (uint32_t i = 0; i < row->choiceCount; ++i, ++list->count) {
        const cfgChoice& choice = row->choices[i];
        if (!texts) {
            list->items[i].number = choice.number;
            continue;
        }
        if (!choice.text) {
            cfg_debugPrint(0, "### Error, corrupt propTable.\n");
            cfg_freeList(list);
            return OSL_CORRUPT_DATA;
        }
        if (!(list->items[i].text = CopyText(choice.text))) {
            cfg_debugPrint(0, "### Error, Out of memory.\n");
            cfg_freeList(list);
            return OSL_NO_MEMORY;
        }
    }

    // The list starts zeroed, and 0 would name the first choice; -1 marks "not found yet" and also
    // ends the searches below at the first match.
    list->current = -1;
    if (texts) {
        char* current = nullptr;
        if (oslStatus st = cfg_getAsciiString(key, &current, 0)) {
            cfg_debugPrint(0, "### Error reading current value.\n");
            cfg_freeList(list);
            return st;
        }
        for (int32_t i = 0; i < list->count && list->current < 0; ++i)
            if (strcmp(current, list->items[i].text) == 0) list->current = i;
        free(current);
    } else {
        int32_t current;
        if (oslStatus st = cfg_getInt(key, &current)) {
            cfg_debugPrint(0, "### Error reading current value.\n");
            cfg_freeList(list);
            return st;
        }
        for (int32_t i = 0; i < list->count && list->current < 0; ++i)
            if (list->items[i].number == current) list->current = i;
    }
    // A present value that is not among the choices fails the whole call, so a returned list
    // always has a valid `current`.
    if (list->current < 0) {
        cfg_debugPrint(0, "### Error finding current value.\n");
        cfg_freeList(list);
        return OSL_CORRUPT_DATA;
    }
    *out = list;
    return OSL_OK;
}

// Gives the children as raw words: the number 1 stays 1, and "app" is 0x80000064. A branch without
// children gives OSL_OK and a list with count 0, not OSL_NOT_FOUND.
oslStatus cfg_getDirIds(const cfgKey* branch, cfgList** out) {
    if (!branch || !out) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    Array<uint32_t> words;
    if (oslStatus st = ChildWords(branch, &words)) return st;
    cfgList* list = NewList(cfgTYPE_INT, words.count);
    if (!list) {
        cfg_debugPrint(0, "### cfg_getDirCommon: Out of memory.\n");
        return OSL_NO_MEMORY;
    }
    for (int i = 0; i < words.count; ++i)
        list->items[i].word = words.items[i];
    // Set in one go, because nothing in the loop above can fail.
    list->count = words.count;
    *out = list;
    return OSL_OK;
}

// The same children in the same order as cfg_getDirIds, but as text copies that the list owns.
oslStatus cfg_getDir(const cfgKey* branch, cfgList** out) {
    if (!branch || !out) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    Array<uint32_t> words;
    if (oslStatus st = ChildWords(branch, &words)) return st;
    cfgList* list = NewList(cfgTYPE_ASCIISTRING, words.count);
    if (!list) {
        cfg_debugPrint(0, "### cfg_getDir: Out of memory.\n");
        return OSL_NO_MEMORY;
    }
    for (int i = 0; i < words.count; ++i, ++list->count) {
        uint32_t word = words.items[i];
        char number[16];
        const char* text = cfg_idToWord(word);
        if (!cfg_isKeyWord(word)) {
            snprintf(number, sizeof number, "%d", int32_t(word));
            text = number;
        } else if (!text) {
            // An id without a table entry fails the whole listing here, whereas cfg_keyToString
            // would print it as "?<id>?".
            cfg_debugPrint(0, "### cfg_getDir: Corrupt data.\n");
            cfg_freeList(list);
            return OSL_CORRUPT_DATA;
        }
        if (!(list->items[i].text = CopyText(text))) {
            cfg_debugPrint(0, "### cfg_getDir: Out of memory.\n");
            cfg_freeList(list);
            return OSL_NO_MEMORY;
        }
    }
    *out = list;
    return OSL_OK;
}

oslStatus cfg_getDirFull(cfgList** out) {
    if (!out) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    KeyWalk walk{{}, 0};
    oslStatus st = OSL_OK;
    cfg_lock();
    for (const cfgCacheElement* e = cfg_cacheHead(); e && st == OSL_OK; e = e->next)
        if (!cfg_cacheIsDefault(e) && !walk.keys.Add(e->key)) st = OSL_NO_MEMORY;
    walk.cached = walk.keys.count;
    cfgKey all;
    // Empty text gives a key of depth 0, which is a prefix of every key, so the flash listing is
    // not narrowed to a branch.
    cfg_stringToKey(&all, "");
    if (st == OSL_OK) st = cfgF_ListKeys(&all, &VisitFlashKey, &walk);
    // The keys were copied into `walk`, so the lock is not needed while their texts are made.
    cfg_unlock();
    if (st) return st;
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Got %d elements from flash.\n",
                   walk.keys.count - walk.cached);
    cfg_debugPrint(cfgDEBUG_TRACE, "::: Got %d elements from cache.\n", walk.cached);

    cfgList* list = NewList(cfgTYPE_ASCIISTRING, walk.keys.count);
    if (!list) return OSL_NO_MEMORY;
    for (int i = 0; i < walk.keys.count; ++i, ++list->count) {
        char text[cfgKEY_TEXT_SIZE];
        if (!(list->items[i].text =
                  CopyText(cfg_keyToString(&walk.keys.items[i], text, sizeof text)))) {
            cfg_freeList(list);
            return OSL_NO_MEMORY;
        }
    }
    *out = list;
    return OSL_OK;
}

// Takes the subtree's root as text and returns the first error met below it. Texts of 100
// characters or more are refused before parsing.
oslStatus cfg_deltree(const char* text) {
    if (!text || strlen(text) >= cfgKEY_TEXT_SIZE) return OSL_BAD_PARAMETER;
    if (!cfg_isStarted()) return OSL_SERVICE_UNAVAILABLE;
    cfgKey key;
    cfg_stringToKey(&key, text);
    if (cfg_keyDepth(&key) == 0) {
        // The children of the empty text are ".app" and the like, which
        // name no key: nothing is reset, the result is the listing's.
        Array<uint32_t> children;
        return ChildWords(&key, &children);
    }
    return ResetTree(&key);
}
