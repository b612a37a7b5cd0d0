// What every host-link test runs over: the configuration repository on
// flash files in a temporary folder (the radio-parameter thread watches
// it) and the console service without a port (the "rman" console
// registers with it). Both are made before the first test, so that no test
// makes them elsewhere, and go after the last.
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "osl/oslConsole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class HostLinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/rman-cfg-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        cfgF_SetFolder(folder.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    void TearDown() override {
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
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new HostLinkEnvironment);

} // namespace
