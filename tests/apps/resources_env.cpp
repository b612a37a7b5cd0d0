// The fonts loaded by LoadResourceData live for the process; the last
// test lets them go, so that leak checks see only real leaks.
#include "text/font.h"

#include <gtest/gtest.h>

namespace {

class FontsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { font_Release(); }
};

const ::testing::Environment* const fonts =
    ::testing::AddGlobalTestEnvironment(new FontsEnvironment);

} // namespace
