// The configuration repository on flash files in a temporary folder, for
// the tests of libraries that read the configuration. Made in a test
// environment's SetUp (before any test can make the repository elsewhere)
// and dropped in its TearDown, which forgets uncommitted changes and
// removes the folder.
#pragma once

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRepository {
public:
    // Call under ASSERT_NO_FATAL_FAILURE.
    void Open(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        folder = made;
        cfgF_SetFolder(folder.c_str());
        oslStatus st = 1;
        oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    // Deletes the repository there is (a test may have made it again).
    void Close() {
        cfg_rollbackCache(0);
        delete oslRepository::Existing(nullptr);
        cfgF_SetFolder(nullptr);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        folder.clear();
    }
    // The temporary folder that holds the flash files.
    const std::string& Folder() const { return folder; }

private:
    std::string folder;
};
