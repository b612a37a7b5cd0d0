// What the built-in programs run over in these tests: the configuration
// repository on flash files in a temporary folder, the character sets of
// the generated resource data file, the window library, and the console
// service with the configuration task (the "cfg" commands). All are made
// before the first test and go after the last.
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslConfigTask.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/apps-cfg-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        cfgF_SetFolder(folder.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        configTask = oslConfigTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(configTask->Start(), OSL_OK);
    }
    void TearDown() override {
        delete configTask;
        delete console;
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

private:
    std::string folder;
    oslRepository* repository = nullptr;
    oslConsoleTask* console = nullptr;
    oslConfigTask* configTask = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

} // namespace
