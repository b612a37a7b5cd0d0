// A flash store in memory for the database's tests: it keeps values in the
// order they were committed, records what a commit staged and can be told
// to fail.
#pragma once

#include "cfg/cfgFlash.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Stands in for the flash store with plain vectors. Put and Delete only stage their work; Commit
// applies it to stored, which is what Get, ListKeys and the checks in Put and Delete look at.
// Tests fill stored with the Seed calls, which skip the staging, and set the fail members to make
// a step return an error.
class MemoryStore : public cfgFlashStore {
public:
    struct Entry {
        cfgKey key;
        std::string value;
    };

    // What the store holds, in its order.
    std::vector<Entry> stored;
    // Keys staged by the last commit, in the order they came.
    std::vector<std::string> puts, deletes;
    int commits = 0;
    int clears = 0;
    // Statuses to fail with (0: succeed).
    oslStatus failPut = OSL_OK, failDelete = OSL_OK, failCommit = OSL_OK;

    static cfgKey Key(const char* text) {
        cfgKey key;
        cfg_stringToKey(&key, text);
        return key;
    }
    static std::string Text(const cfgKey& key) {
        char text[cfgKEY_TEXT_SIZE];
        return cfg_keyToString(&key, text, sizeof text);
    }

    void Seed(const char* key, const std::string& value) { stored.push_back({Key(key), value}); }
    void SeedUint(const char* key, uint32_t v) {
        // Lowest byte first, so 258 is stored as 02 01 00 00.
        Seed(key, std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
    }
    const Entry* Find(const char* text) const { return Find(Key(text)); }

    oslStatus Get(const cfgKey* key, uint8_t** value, uint32_t* length) override {
        const Entry* e = Find(*key);
        // The caller gets a copy of its own to free. The extra byte keeps the request above zero
        // for an empty value, where malloc may return null.
        if (!e) return OSL_NOT_FOUND;
        *value = static_cast<uint8_t*>(malloc(e->value.size() + 1));
        memcpy(*value, e->value.data(), e->value.size());
        *length = uint32_t(e->value.size());
        return OSL_OK;
    }
    oslStatus Put(const cfgKey* key, const uint8_t* value, uint32_t length) override {
        if (failPut) return failPut;
        std::string bytes(reinterpret_cast<const char*>(value), length);
        const Entry* e = Find(*key);
        // A value equal to the committed one is not staged and leaves no trace in puts, so tests
        // can see that nothing needed writing.
        if (e && e->value == bytes) return OSL_OK;
        stagedPuts.push_back({*key, bytes});
        puts.push_back(Text(*key));
        return OSL_OK;
    }
    oslStatus Delete(const cfgKey* key) override {
        if (failDelete) return failDelete;
        if (!Find(*key)) return OSL_NOT_FOUND;
        stagedDeletes.push_back(*key);
        deletes.push_back(Text(*key));
        return OSL_OK;
    }
    oslStatus Commit() override {
        ++commits;
        if (failCommit) {
            // A failed commit drops what was staged and leaves stored as it was.
            ClearStaging();
            return failCommit;
        }
        // Deletes come before puts, so a key staged in both ends up stored with its new value.
        for (const cfgKey& k : stagedDeletes)
            Remove(k);
        for (const Entry& e : stagedPuts) {
            // The old entry goes and the new one is added at the end, so a rewritten key moves
            // behind the others: A, B becomes B, A after a new value for A.
            Remove(e.key);
            stored.push_back(e);
        }
        ClearStaging();
        return OSL_OK;
    }
    void ClearStaging() override {
        // Counts the calls made by Commit as well as those from outside.
        ++clears;
        stagedPuts.clear();
        stagedDeletes.clear();
    }
    oslStatus Erase() override {
        stored.clear();
        return OSL_OK;
    }
    oslStatus ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context) override {
        // Visits the keys in stored order; the first status other than zero from the visitor ends
        // the listing and is returned.
        for (const Entry& e : stored)
            if (cfg_isPrefix(branch, &e.key) == 0)
                if (oslStatus st = visit(&e.key, context)) return st;
        return OSL_OK;
    }

private:
    const Entry* Find(const cfgKey& key) const {
        for (const Entry& e : stored)
            if (cfg_compareKeys(&e.key, &key) == 0) return &e;
        return nullptr;
    }
    void Remove(const cfgKey& key) {
        for (auto it = stored.begin(); it != stored.end(); ++it)
            if (cfg_compareKeys(&it->key, &key) == 0) {
                stored.erase(it);
                // Erasing makes the iterator invalid, so the loop must end here.
                return;
            }
    }

    std::vector<Entry> stagedPuts;
    std::vector<cfgKey> stagedDeletes;
};
