/*
 * Pins the numeric key codes and the helpers that convert between codes and numbers, probing each
 * range at its edges so that a shifted constant shows up.
 */
#include "win/keycodes.h"

#include <gtest/gtest.h>

TEST(KeyCodes, MacroAndFunctionArithmetic) {
    EXPECT_EQ(key_Macro(1), 0xE056);
    EXPECT_EQ(key_Macro(10), 0xE05F); // Ctrl+0 is M10, not M0
    EXPECT_EQ(key_Macro(12), KEY_M12);
    // The number is the code less 0xE055, so 0xE05F gives 10; 0xE055 and 0xE062 lie just outside
    // M1 to M12 and give 0.
    EXPECT_EQ(key_MacroNumber(0xE05F), 10);
    EXPECT_EQ(key_MacroNumber(0xE055), 0);
    EXPECT_EQ(key_MacroNumber(0xE062), 0);
    EXPECT_EQ(key_Function(1), KEY_F1);
    EXPECT_EQ(key_Function(11), KEY_F11);
    EXPECT_EQ(key_Function(30), KEY_F30);
}

TEST(KeyCodes, RangesThatConsumersTest) {
    EXPECT_TRUE(key_IsSpecial(0xE000));
    EXPECT_TRUE(key_IsSpecial(0xE09F));
    EXPECT_FALSE(key_IsSpecial(0xE0A0));
    EXPECT_FALSE(key_IsSpecial(KEY_ENTER));
    EXPECT_TRUE(key_IsHostKey(0xE03F));
    EXPECT_FALSE(key_IsHostKey(0xE040));
    EXPECT_EQ(key_HostKeyNumber(KEY_HOST_SESSION), 0x31);
    for (uint16_t k = 0xE081; k <= 0xE086; ++k)
        EXPECT_EQ(key_IsEvent(k), k >= 0xE082 && k <= 0xE085) << std::hex << k;
}

TEST(KeyCodes, ToolbarBlockKeysBecomeHostKeysSkippingTheUnassignedOne) {
    // "Reset" ... "H.Reset" in toolbar order.
    const uint16_t expected[] = {0xE03F, 0xE03E, 0xE03D, 0xE03C, 0xE03B, 0xE03A, 0xE039, 0xE038,
                                 0xE036, 0xE035, 0xE034, 0xE033, 0xE032, 0xE031, 0xE030};
    // Codes fall by one per step except over 0xE037: i = 7 gives 0xE038 and i = 8 gives 0xE036.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(key_BlockHostKey(uint16_t(KEY_BLOCK_RESET + i)), expected[i]) << i;
    EXPECT_EQ(key_BlockHostKey(0xE087), 0);
    EXPECT_EQ(key_BlockHostKey(0xE097), 0);
}
