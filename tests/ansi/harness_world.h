// The world the harness tests run in: the real configuration repository over
// a temporary flash folder, the window library and the character sets from
// the generated resource data file.
#pragma once

#include "ansi_harness.h"
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class HarnessWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ansi-harness-XXXXXX";
        folder = mkdtemp(pattern);
        ASSERT_TRUE(ansi_HarnessWorld(folder.c_str(), ORVALIS_QILDATA));
    }
    void TearDown() override {
        oslStatus st;
        cfg_rollbackCache(0);
        delete oslRepository::Instance(&st);
        cfgF_SetFolder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};
