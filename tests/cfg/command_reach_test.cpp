// Which keys a "cfg" or "cfgf" console argument would change, read as the
// interpreters read it (the console application's security check asks).
#include "cfg/cfgCommand.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool Changes(const char* arg, const char* root) {
    cfgKey key{};
    cfg_stringToKey(&key, root);
    return cfg_CommandChangesBelow(arg, strlen(arg), &key);
}

TEST(CommandReach, CfgArgumentsAgainstTheProtectedBranches) {
    struct Case {
        const char* arg;
        bool hidden;   // reaches hidden.*
        bool security; // reaches system.security.*
    } cases[] = {
        {"put hidden.security.supervisor.password 1", true, false},
        {"puthidden.security.user.password x", true, false}, // no space needed
        {"put   HIDDEN/x", true, false},                     // words in any case
        {"put system.security.current 70", false, true},
        {"put system.security 1", false, true},
        {"put #.security.current 70", true, true}, // a wildcard stands for any word
        {"put $.security.current 70", false, false}, // no key: "$" ends the token
        {"put system.serial.x 1", false, false},
        {"put app.1.name hidden.x", false, false}, // the value is not the key
        {"put", false, false},
        {"Put hidden.x 1", false, false}, // not a command: "put" is exact
        {"deltree hidden", true, false},
        {"deltree system", false, true}, // the subtree holds system.security
        {"deltree system.security.user", false, true},
        {"deltree $.security", true, true},
        {"deltree", true, true}, // every key
        {"deltree system.serial", false, false},
        {"deltree app", false, false},
        {"ERASE", true, true},
        {"erase now", false, false}, // not a command
        {"get hidden.security.supervisor.password", false, false},
        {"getDirFull", false, false},
        {"commitCache", false, false},
        {"help", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Changes(c.arg, "hidden"), c.hidden) << c.arg;
        EXPECT_EQ(Changes(c.arg, "system.security"), c.security) << c.arg;
    }
    // The length bounds the argument.
    cfgKey hidden{};
    cfg_stringToKey(&hidden, "hidden");
    EXPECT_FALSE(cfg_CommandChangesBelow("put hidden.x", 3, &hidden));
}

TEST(CommandReach, OnlyTheCorruptCommandOfCfgfWrites) {
    EXPECT_TRUE(cfgF_CommandWrites("c", 1));
    EXPECT_TRUE(cfgF_CommandWrites("corrupt", 7));
    for (const char* arg : {"", "b", "d7", "i", "iav", "C", "x"})
        EXPECT_FALSE(cfgF_CommandWrites(arg, strlen(arg))) << arg;
}

} // namespace
