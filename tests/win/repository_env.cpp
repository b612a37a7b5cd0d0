// The configuration repository of every window-library test: its flash
// files in a temporary folder, made before the first test and removed
// after the last.
#include "TempRepository.h"

#include <gtest/gtest.h>

namespace {

class RepositoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(repository.Open("win-cfg")); }
    void TearDown() override { repository.Close(); }

private:
    TempRepository repository;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

} // namespace
