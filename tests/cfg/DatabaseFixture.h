// A started database on a store in memory, with an empty cache, for each
// test.
#pragma once

#include "cfg/cfg.h"
#include "cfg/cfgDebug.h"

#include "LogCapture.h"
#include "MemoryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Puts a MemoryStore under the configuration database for the length of a test and gives short
// calls to read and write values by key text. SetUp swaps the store in and then rolls the cache
// back, so that each test starts without values left by another. The helpers go through the public
// cfg functions, while tests reach the store itself through its member.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cfg_init(), OSL_OK);
        previous = cfgF_SetStore(&store);
        cfg_setDebugLevel(0);
        ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    }
    void TearDown() override {
        // Uncommitted values are dropped while the test's store is still in place; only then does
        // the previous store return.
        cfg_rollbackCache(0);
        cfg_setDebugLevel(0);
        cfgF_SetStore(previous);
    }

    static cfgKey Key(const char* text) { return MemoryStore::Key(text); }

    static uint32_t Uint(const char* text) {
        cfgKey key = Key(text);
        // A start value that stands out if a failed read leaves it untouched, since the EXPECT
        // below does not stop the test.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(cfg_getUint(&key, &v), OSL_OK) << text;
        return v;
    }
    static int32_t Int(const char* text) {
        cfgKey key = Key(text);
        int32_t v = -12345;
        EXPECT_EQ(cfg_getInt(&key, &v), OSL_OK) << text;
        return v;
    }
    static std::string Ascii(const char* text) {
        cfgKey key = Key(text);
        char* value = nullptr;
        if (cfg_getAsciiString(&key, &value, 0) != OSL_OK) return "<failed>";
        std::string s = value;
        free(value);
        return s;
    }
    static oslStatus PutUint(const char* text, uint32_t v) {
        cfgKey key = Key(text);
        return cfg_putUint(&key, v);
    }
    static oslStatus PutInt(const char* text, int32_t v) {
        cfgKey key = Key(text);
        return cfg_putInt(&key, v);
    }
    static oslStatus PutAscii(const char* text, const char* v) {
        cfgKey key = Key(text);
        return cfg_putAsciiString(&key, v);
    }

    MemoryStore store;
    cfgFlashStore* previous = nullptr;
};
