/*
 * Checks how a KOVA session's settings are read from the configuration and turned into the
 * geometry it runs with. The helpers put values into the change cache, tpman_init loads them into
 * a KovaParams block, and kova_CheckParams derives the usable sizes and decides whether the
 * session may run. The cache outlives a single test, so the fixture rolls it back after each one.
 * The KovaParamsCheck tests fill the block directly and put nothing into the cache.
 */
#include "LogCapture.h"

#include "OpenApps/kova/KovaParams.h"
#include "cfg/cfg.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "text/unistring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a value into the change cache under app.<id>.kova.
void Put(int id, const std::string& key, uint32_t value, bool boolean = false) {
    oslStatus st;
    oslBranch b(&st);
    oslKey k(&st, &b);
    std::string path = "app." + std::to_string(id) + ".kova." + key;
    // A failed ASSERT leaves only this helper; the calling test carries on, so the path is added
    // to the message.
    ASSERT_EQ(k.SetKey(oslFullPath{path.c_str()}), OSL_OK) << path;
    // Flags are stored as bool and numbers as oslKEY_UINT32, so the caller has to pick the type
    // that suits the key.
    if (boolean) ASSERT_EQ(k.SetValue(value != 0), OSL_OK) << path;
    else ASSERT_EQ(k.SetValue(value, oslKEY_UINT32), OSL_OK) << path;
}

void PutText(int id, const std::string& key, const char* text) {
    oslStatus st;
    oslBranch b(&st);
    oslKey k(&st, &b);
    std::string path = "app." + std::to_string(id) + ".kova." + key;
    ASSERT_EQ(k.SetKey(oslFullPath{path.c_str()}), OSL_OK) << path;
    unistring* u = uni_FromAscii(nullptr, text);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(k.SetValue(u), OSL_OK);
    // The text built by uni_FromAscii belongs to this function, which frees it once SetValue has
    // returned.
    buf_Free(u);
}

class KovaParamsTest : public ::testing::Test {
protected:
    void TearDown() override { cfg_rollbackCache(0); }
};

TEST_F(KovaParamsTest, AFreshConfigurationGivesTheTableDefaults) {
    // Capturing starts before the load, because absent keys must fall back to defaults without a
    // "failed" message.
    LogCapture log;
    KovaParams p;
    tpman_init(&p, 0, nullptr); // no letter: 't'
    EXPECT_EQ(p.termNo, 1);
    EXPECT_EQ(p.columns, 80u);
    EXPECT_EQ(p.rows, 24u);
    EXPECT_EQ(p.pagesSaved, 16u);
    EXPECT_EQ(p.fieldsPerPage, 80u);
    EXPECT_EQ(p.runFlags, 0x006F);
    EXPECT_EQ(p.optionFlags, 0x0F67);
    EXPECT_EQ(p.serialFlags, 0);
    EXPECT_EQ(p.extraFlags, 0);
    EXPECT_EQ(p.charset, 8);
    EXPECT_EQ(p.fillChar, '.');
    EXPECT_EQ(p.video[1], 64);
    EXPECT_EQ(p.video[2], 128);
    EXPECT_EQ(p.video[3], 32);
    EXPECT_EQ(p.siPrefix, 10);
    EXPECT_EQ(p.soSuffix, 13);
    EXPECT_EQ(p.printer, 1);
    EXPECT_EQ(p.background, 7);
    EXPECT_EQ(p.originX, 1);
    EXPECT_EQ(p.platformDigit, char(osl_PlatformType() + '0'));
    EXPECT_EQ(p.labels[0][0], 0);
    EXPECT_FALSE(log.Contains("failed")) << log.Text();
}

TEST_F(KovaParamsTest, KeysOfTheSessionsLetterFillTheBlock) {
    // The branch is named by the letter's character code: 'u' is 117, so termno is put at
    // app.117.kova.termno.
    const int u = 'u';
    Put(u, "termno", 12);
    Put(u, "screen.colnum", 79);
    Put(u, "screen.rownum", 5);
    Put(u, "screen.fieldsperpage", 33);
    Put(u, "features.queueing", 0, true);
    Put(u, "features.kbdlocked", 1, true);
    Put(u, "fields.entrymode", 3);
    Put(u, "fields.ignorebarcodefield", 1, true);
    Put(u, "scanner.appendenter", 0, true);
    Put(u, "features.sendmile", 1, true);
    Put(u, "serial.si.mode", 2);
    Put(u, "serial.so.crc", 1, true);
    Put(u, "fields.editmode.enhanced", 1, true);
    Put(u, "features.lclprocess.saveonreset", 1, true);
    Put(u, "characters.charset", 82);
    Put(u, "anchorview.origin.y", 7);
    // Label keys count from 1 and the array from 0, so label.3 lands in labels[2]. Of these twelve
    // characters nine are kept.
    PutText(u, "screen.label.3", "ABCDEFGHIJKL");
    PutText(u, "screen.label.30", "Ok");

    KovaParams p;
    tpman_init(&p, 'u', nullptr);
    EXPECT_EQ(p.termNo, 12);
    // Entry mode 3 is shifted to bits 9 and 10 (0x0600); the whole word comes to 0x867B.
    EXPECT_EQ(p.runFlags, (0x006F & ~0x0004) | 0x0010 | (3 << 9) | 0x8000);
    EXPECT_EQ(p.optionFlags, (0x0F67 & ~0x0004) | 0x4000);
    EXPECT_EQ(p.serialFlags, 0x0020 | 0x0001);
    EXPECT_EQ(p.extraFlags, 0x0002 | 0x0008);
    EXPECT_EQ(p.charset, 82);
    EXPECT_EQ(p.originY, 7);
    EXPECT_EQ(std::u16string(p.labels[2]), u"ABCDEFGHI");
    EXPECT_EQ(std::u16string(p.labels[29]), u"Ok");

    KovaGeometry g;
    EXPECT_TRUE(kova_CheckParams(p, &g));
    // Columns and rows round down to even numbers (79 to 78, 5 to 4), while fields per page round
    // up to a multiple of 16 (33 to 48).
    EXPECT_EQ(g.columns, 78u);
    EXPECT_EQ(g.rows, 4u);
    EXPECT_EQ(g.fieldsPerPage, 48u);
    EXPECT_EQ(g.termNo, 12);

    // 't' reads a branch of its own.
    tpman_init(&p, 't', nullptr);
    // The block still held 12 from 'u', so loading again must also replace old values where the
    // branch has no key.
    EXPECT_EQ(p.termNo, 1);
}

// Fields per page stop at 224. The 0xFFFFFFFF case guards the rounding: adding 15 in 32 bits would
// wrap to 14 and round down to 0.
TEST(KovaParamsCheck, GeometryAndRefusals) {
    struct Case {
        uint32_t columns, rows, pages, fields;
        uint16_t termNo;
        bool runs;
        uint32_t usedColumns, usedRows, usedFields;
    } cases[] = {
        {80, 24, 16, 80, 1, true, 80, 24, 80},
        {79, 5, 2, 33, 1, true, 78, 4, 48},
        {80, 24, 16, 240, 1, true, 80, 24, 224},
        {80, 24, 16, 224, 1, true, 80, 24, 224},
        {80, 24, 16, 80, 0, false, 80, 24, 80},  // terminal number 0
        {19, 24, 16, 80, 1, false, 18, 24, 80},
        {82, 24, 16, 80, 1, false, 0, 24, 80},   // above 80: 0
        {80, 3, 16, 80, 1, false, 80, 2, 80},
        {80, 26, 16, 80, 1, false, 80, 0, 80},
        {80, 24, 1, 80, 1, false, 80, 24, 80},
        {80, 24, 17, 80, 1, false, 80, 24, 80},
        {80, 24, 16, 31, 1, true, 80, 24, 32},
        {80, 24, 16, 16, 1, false, 80, 24, 16},
        {80, 24, 16, 0xFFFFFFFFu, 1, true, 80, 24, 224},
    };
    for (const Case& c : cases) {
        KovaParams p;
        tpman_defaults(&p);
        p.columns = c.columns;
        p.rows = c.rows;
        p.pagesSaved = c.pages;
        p.fieldsPerPage = c.fields;
        p.termNo = c.termNo;
        KovaGeometry g;
        // All cases share the same EXPECT lines, so the trace tells which one failed.
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " p" << c.pages << " f"
                                        << c.fields << " t" << c.termNo);
        EXPECT_EQ(kova_CheckParams(p, &g), c.runs);
        // The geometry is compared for refused cases too: kova_CheckParams fills it in even when
        // it returns false.
        EXPECT_EQ(g.columns, c.usedColumns);
        EXPECT_EQ(g.rows, c.usedRows);
        EXPECT_EQ(g.fieldsPerPage, c.usedFields);
    }
}

// tpman_defaults leaves terminal number 0, unlike the 1 that tpman_init gives for an absent key,
// and 0 is refused.
TEST(KovaParamsCheck, TheBlocksOwnDefaultsEndTheSession) {
    KovaParams p;
    tpman_defaults(&p);
    EXPECT_EQ(p.termNo, 0); // a failed read of termno leaves it so
    KovaGeometry g;
    EXPECT_FALSE(kova_CheckParams(p, &g));
}

} // namespace
