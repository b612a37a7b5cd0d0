// What the built-in programs run over in these tests: the configuration
// repository on flash files in a temporary folder, the character sets of
// the generated resource data file, the window library, and the console
// service with the configuration task (the "cfg" commands). All are made
// before the first test and go after the last.
#include "TempRepository.h"

#include "cfg/oslConfigTask.h"
#include "osl/oslConsole.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/screen.h"

#include <gtest/gtest.h>

namespace {

class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(repository.Open("apps-cfg"));
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        configTask = oslConfigTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(configTask->Start(), OSL_OK);
    }
    void TearDown() override {
        delete configTask;
        delete console;
        repository.Close();
    }

private:
    TempRepository repository;
    oslConsoleTask* console = nullptr;
    oslConfigTask* configTask = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

} // namespace
