/*
 * Ties status codes and platform numbers to their exact texts, including the fallback text each
 * lookup gives for a number it does not know.
 */
#include "lib/oslStatus.h"

#include <gtest/gtest.h>

TEST(Status, TextsOfKnownAndUnknownCodes) {
    struct {
        oslStatus code;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {1, "ERROR"},
        {8, "Corrupt Data"},
        {17, "Service Unavailable"},
        {21, "SetPriority Failed"},
        {24, "Message Undeliverable"},
        {25, "Undefined Error"},
        {-1, "Undefined Error"},
        {INT32_MIN, "Undefined Error"},
    };
    // Code 25 and the negative codes check both ends of the range, where a plain table index would
    // run outside.
    for (auto& c : cases) EXPECT_STREQ(osl_StatusText(c.code), c.text) << c.code;
}

TEST(Status, PlatformIsTheDesktopBuild) {
    EXPECT_EQ(osl_PlatformType(), 6);
    EXPECT_STREQ(osl_PlatformName(osl_PlatformType()), "DizIZ1");
    EXPECT_STREQ(osl_PlatformName(1), "Ravo1");
    EXPECT_STREQ(osl_PlatformName(206), "PC");
    EXPECT_STREQ(osl_PlatformName(7), "Unknown");
}
