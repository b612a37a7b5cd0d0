// The radio manager's settings read through the configuration repository:
// the lookups a session's Open makes, on the database in a temporary
// folder that every host-link test shares (rman_env.cpp).
#include "rman/RmanSettings.h"
#include "rman/RmanTask.h"
#include "cfg/cfg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test writes its keys into the configuration cache and reads them back through
// rman_Settings(). Nothing here commits, so the rollback in TearDown is what keeps one test's
// values from the next.
class RepositorySettings : public ::testing::Test {
protected:
    void SetUp() override { rman_SetSettings(nullptr); } // the repository's keys
    void TearDown() override { cfg_rollbackCache(0); }
    // A failed ASSERT leaves this helper alone, not the test that called it; the key text in the
    // message tells which write failed.
    static void Put(const char* text, uint32_t value) {
        cfgKey key{};
        ASSERT_NE(cfg_stringToKey(&key, text), nullptr) << text;
        ASSERT_EQ(cfg_putUint(&key, value), OSL_OK) << text;
    }
    static void PutText(const char* text, const char* value) {
        cfgKey key{};
        ASSERT_NE(cfg_stringToKey(&key, text), nullptr) << text;
        ASSERT_EQ(cfg_putAsciiString(&key, value), OSL_OK) << text;
    }
};

TEST_F(RepositorySettings, DefaultsComeFromThePropertiesTable) {
    RmanSettings& s = *rman_Settings();
    bool cell = true;
    uint32_t count = 0, termNo = 0, type = 9, port = 0;
    // Starts as "x" so that the empty string compared below must have been written by HostAddr.
    char addr[RMAN_HOST_ADDR_SIZE] = "x";
    EXPECT_EQ(s.Cellular802(&cell), OSL_OK);
    EXPECT_FALSE(cell);
    EXPECT_EQ(s.MaxNumApps(&count), OSL_OK);
    EXPECT_EQ(count, RMAN_DEFAULT_MAXNUMAPPS);
    EXPECT_EQ(s.TermNo(97, RMAN_KIND_ANSI, &termNo), OSL_OK);
    EXPECT_EQ(termNo, RMAN_DEFAULT_TERMNO);
    EXPECT_EQ(s.TermNo(116, RMAN_KIND_KOVA, &termNo), OSL_OK);
    // 3 is neither of the two kinds used above, so the lookup must refuse it instead of falling
    // back to the default.
    EXPECT_EQ(s.TermNo(97, 3, &termNo), OSL_BAD_PARAMETER);
    EXPECT_EQ(s.HostType(97, &type), OSL_OK);
    EXPECT_EQ(type, RMAN_DEFAULT_HOST_TYPE);
    EXPECT_EQ(s.HostPort(97, &port), OSL_OK);
    EXPECT_EQ(port, RMAN_DEFAULT_HOST_PORT);
    EXPECT_EQ(s.HostAddr(97, addr, sizeof addr), OSL_OK);
    EXPECT_STREQ(addr, "");
}

TEST_F(RepositorySettings, ASessionFindsItsApplicationAndHost) {
    // Terminal 7 is configured under 'i' (105), the last id searched with
    // the default of 8 applications, and again under 'j' (106), beyond it.
    for (uint32_t id = 97; id <= 106; ++id)
        Put(("app." + std::to_string(id) + ".ansi.termno").c_str(), 100 + id);
    // The loop gave ids 97 to 106 the terminals 197 to 206. After this write and the one for 106
    // below, 7 stands under 105 alone and 8 under 106 alone.
    Put("app.105.ansi.termno", 7);
    Put("app.105.host.type", 0);
    Put("app.105.host.port", 2323);
    PutText("app.105.host.addr", "127.0.0.1");
    Put("app.106.ansi.termno", 8);

    RmanSettings& s = *rman_Settings();
    uint32_t id = 0;
    EXPECT_EQ(rman_FindApplication(s, RMAN_KIND_ANSI, 7, &id), OSL_OK);
    EXPECT_EQ(id, 105u);
    // Terminal 8 does exist, under 106, so this result shows that the search ends before that id.
    EXPECT_EQ(rman_FindApplication(s, RMAN_KIND_ANSI, 8, &id), OSL_NOT_FOUND);
    char addr[RMAN_HOST_ADDR_SIZE];
    uint16_t port = 0;
    ASSERT_TRUE(rman_HostOf(s, RMAN_KIND_ANSI, 7, addr, &port));
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(port, 2323);

    oslStatus st = 1;
    RmanTask* task = RmanTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    uint32_t type = 9;
    EXPECT_EQ(task->GetHostType(7, RMAN_KIND_ANSI, &type), OSL_OK);
    EXPECT_EQ(type, 0u);
    // The switch is put but not committed, and the next GetHostType must already see it: the same
    // terminal that gave type 0 now gives 10.
    cfgKey cell{};
    cfg_stringToKey(&cell, "radio.dot11.cellular802");
    ASSERT_EQ(cfg_putBool(&cell, 1), OSL_OK);
    EXPECT_EQ(task->GetHostType(7, RMAN_KIND_ANSI, &type), OSL_OK);
    EXPECT_EQ(type, 10u) << "the cellular-802 switch wins over every application";
    delete task;
}

} // namespace
