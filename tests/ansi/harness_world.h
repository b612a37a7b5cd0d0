// The world the harness tests run in: the real configuration repository over
// a temporary flash folder, the window library and the character sets from
// the generated resource data file.
#pragma once

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class HarnessWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ansi-harness-XXXXXX";
        folder = mkdtemp(pattern);
        cfgF_SetFolder(folder.c_str());
        oslStatus st = 1;
        oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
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
