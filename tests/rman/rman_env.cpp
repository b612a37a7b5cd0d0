// What every host-link test runs over: the configuration repository on
// flash files in a temporary folder (the radio-parameter thread watches
// it) and the console service without a port (the "rman" console
// registers with it). Both are made before the first test, so that no test
// makes them elsewhere, and go after the last.
#include "TempRepository.h"

#include "osl/oslConsole.h"

#include <gtest/gtest.h>

namespace {

class HostLinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(repository.Open("rman-cfg"));
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }
    void TearDown() override {
        delete console;
        repository.Close();
    }

private:
    TempRepository repository;
    oslConsoleTask* console = nullptr;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new HostLinkEnvironment);

} // namespace
