// The configuration repository of every window-library test: its flash
// files in a temporary folder, made before the first test and removed
// after the last.
#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class RepositoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/win-cfg-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        folder = made;
        cfgF_SetFolder(folder.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    void TearDown() override {
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

private:
    std::string folder;
    oslRepository* repository = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

} // namespace
