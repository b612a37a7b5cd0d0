// The flash store on real block files in a temporary folder.
#include "FlashFolder.h"
#include "FlashImage.h"
#include "LogCapture.h"

#include "cfg/cfg.h"
#include "cfg/cfgFCore.h"
#include "cfg/cfgFDebug.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Erased() {
    return Bytes(cfgF_BLOCK_SIZE, 0xFF);
}

class FlashStore : public ::testing::Test {
protected:
    void TearDown() override { cfgF_setDebugLevel(0); }

    // A store over the folder, started.
    std::unique_ptr<cfgFCore> Start(oslStatus want = OSL_OK) {
        auto core = std::make_unique<cfgFCore>(folder.path.c_str());
        EXPECT_EQ(core->Init(), want);
        return core;
    }
    static Bytes ImageOf(const cfgFCore& core, int block) {
        const uint8_t* image = core.Image(block);
        return image ? Bytes(image, image + cfgF_BLOCK_SIZE) : Bytes();
    }
    static oslStatus Put(cfgFCore& core, const char* key, const Bytes& value) {
        cfgKey k = KeyOf(key);
        return core.Put(&k, value.data(), uint32_t(value.size()));
    }
    static oslStatus Delete(cfgFCore& core, const char* key) {
        cfgKey k = KeyOf(key);
        return core.Delete(&k);
    }
    // The stored value, or "<none>".
    static std::string Get(cfgFCore& core, const char* key) {
        cfgKey k = KeyOf(key);
        uint8_t* value = nullptr;
        uint32_t length = 0;
        if (core.Get(&k, &value, &length) != OSL_OK) return "<none>";
        std::string s(reinterpret_cast<char*>(value), length);
        free(value);
        return s;
    }
    static std::string U32(uint32_t v) {
        Bytes b = Le32(v);
        return std::string(b.begin(), b.end());
    }
    // A valid active block holding app.maxnumapps = `apps`.
    static Bytes BlockWith(uint32_t apps, uint8_t status = cfgF_STATUS_ACTIVE) {
        return FlashImage(status).Data("app.maxnumapps", Le32(apps)).Close();
    }

    LogCapture log; // the store's own lines
    FlashFolder folder;
};

TEST_F(FlashStore, FreshStartWithoutFiles) {
    auto core = Start();
    ASSERT_EQ(core->ActiveBlock(), cfgFCore::BLOCK_A);
    Bytes a = Erased();
    const uint8_t head[] = {0xFE, 0x01, 0xBF, 0x00, 0x05, 0x50, 0x1E};
    std::copy(std::begin(head), std::end(head), a.begin());
    EXPECT_EQ(ImageOf(*core, cfgFCore::BLOCK_A), a);
    EXPECT_EQ(core->Image(cfgFCore::BLOCK_B)[0], 0xFB);
    EXPECT_EQ(core->InsertPoint(cfgFCore::BLOCK_A), 2u);
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 7u);
    EXPECT_TRUE(core->CheckCRC());
    // Both files were made erased, for this user only.
    EXPECT_EQ(FlashFolder::Read(folder.A()), Erased());
    EXPECT_EQ(FlashFolder::Read(folder.B()), Erased());
    EXPECT_EQ(FlashFolder::Mode(folder.A()), 0600);
    EXPECT_EQ(FlashFolder::Mode(folder.B()), 0600);

    EXPECT_EQ(core->SaveAll(), OSL_OK);
    EXPECT_EQ(FlashFolder::Read(folder.A()), a);
    Bytes b = Erased();
    b[0] = 0xFB;
    EXPECT_EQ(FlashFolder::Read(folder.B()), b);
    EXPECT_EQ(core->Image(cfgFCore::BLOCK_A), nullptr);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"OpenOVa_100.par", "OpenOVb_100.par"}));
}

TEST_F(FlashStore, CommittedPutsInTheirStoredForm) {
    auto core = Start();
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(10)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    Bytes want = Erased();
    const uint8_t first[] = {0xFE, 0x01, 0x3F, 0x00, 0x05, 0x50, 0x1E,                    // old CRC
                             0x9F, 0x00, 0x0C, 0x02, 0xC9, 0x01, 0x8F, 0x01, 10, 0, 0, 0, // entry
                             0xBF, 0x00, 0x05, 0xED, 0xCC};                               // CRC
    std::copy(std::begin(first), std::end(first), want.begin());
    EXPECT_EQ(ImageOf(*core, cfgFCore::BLOCK_A), want);
    // The commit wrote the file at once.
    EXPECT_EQ(FlashFolder::Read(folder.A()), want);
    EXPECT_EQ(core->InsertPoint(cfgFCore::BLOCK_A), 19u);
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 19u);
    EXPECT_EQ(core->Free(), cfgF_BLOCK_SIZE - 24);

    ASSERT_EQ(Put(*core, "serial.1.mode", Le32(1)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    const Bytes entry = {0x9F, 0x00, 0x0D, 0x03, 0xA1, 0x06, 0x02, 0xD5, 0x01, 0x01, 0, 0, 0};
    Bytes image = ImageOf(*core, cfgFCore::BLOCK_A);
    EXPECT_EQ(image[19], 0x3F);
    EXPECT_EQ(Bytes(image.begin() + 24, image.begin() + 37), entry);
    EXPECT_EQ(image[37], 0xBF);
    EXPECT_TRUE(core->CheckCRC());
    EXPECT_EQ(Get(*core, "serial.1.mode"), U32(1));
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(10));
}

TEST_F(FlashStore, ChangesRetireTheirOldEntries) {
    auto core = Start();
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(10)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(12)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    Bytes image = ImageOf(*core, cfgFCore::BLOCK_A);
    EXPECT_EQ(image[7], 0x1F);  // the old value
    EXPECT_EQ(image[19], 0x3F); // the CRC record of the first commit
    EXPECT_EQ(image[24], 0x9F); // the new value
    EXPECT_EQ(image[36], 0xBF);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(12));
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 19u);

    // The same value again stages nothing: the commit adds only its CRC.
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(12)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    EXPECT_EQ(core->InsertPoint(cfgFCore::BLOCK_A), 41u);
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 19u);

    EXPECT_EQ(Delete(*core, "serial.1.mode"), OSL_NOT_FOUND);
    ASSERT_EQ(Delete(*core, "app.maxnumapps"), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), "<none>");
    EXPECT_EQ(ImageOf(*core, cfgFCore::BLOCK_A)[24], 0x1F);
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 7u);

    // A fresh start finds the same.
    ASSERT_EQ(core->SaveAll(), OSL_OK);
    core = Start();
    EXPECT_EQ(Get(*core, "app.maxnumapps"), "<none>");
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 7u);
    EXPECT_EQ(core->InsertPoint(cfgFCore::BLOCK_A), 46u);
}

TEST_F(FlashStore, StartUpPicksTheBlockTheFilesSay) {
    Bytes shortFile(cfgF_BLOCK_SIZE - 1, 0x00);
    Bytes corrupt = BlockWith(5);
    corrupt[20] ^= 0x01; // flips a bit inside the data: bad CRC
    Bytes noCrc = FlashImage().Data("app.maxnumapps", Le32(5)).bytes; // data never closed
    // The first entry reads as the end of data, yet the CRC matches.
    Bytes entry = BlockWith(5);
    Bytes endFirst = FlashImage().Entry(0xFF, Bytes(entry.begin() + 5, entry.begin() + 14)).Close();
    Bytes unknown = BlockWith(5);
    unknown[0] = 0x7E; // live, but neither full nor active
    const Bytes none;
    struct {
        const char* name;
        Bytes a, b;
        int active;
        const char* apps; // the value read afterwards
        bool aBad, bBad;  // a ".bad" copy kept
    } cases[] = {
        {"both missing", none, none, cfgFCore::BLOCK_A, "<none>", false, false},
        {"A active", BlockWith(5), none, cfgFCore::BLOCK_A, "5", false, false},
        {"A obsolete, B active", BlockWith(5, 0xFA), BlockWith(6), cfgFCore::BLOCK_B, "6", false,
         false},
        {"both active", BlockWith(5), BlockWith(6), cfgFCore::BLOCK_A, "5", false, false},
        {"A full", BlockWith(5, cfgF_STATUS_FULL), BlockWith(6), cfgFCore::BLOCK_B, "6", false,
         false},
        {"A short", shortFile, BlockWith(6), cfgFCore::BLOCK_B, "6", true, false},
        {"A corrupt, B active", corrupt, BlockWith(6), cfgFCore::BLOCK_B, "6", true, false},
        {"A corrupt, B missing", corrupt, none, cfgFCore::BLOCK_A, "<none>", true, false},
        {"A without CRC record", noCrc, none, cfgFCore::BLOCK_A, "<none>", true, false},
        {"A ends before its data", endFirst, none, cfgFCore::BLOCK_A, "<none>", true, false},
        {"A unknown status", unknown, BlockWith(6), cfgFCore::BLOCK_B, "6", true, false},
        {"B corrupt", BlockWith(5), corrupt, cfgFCore::BLOCK_A, "5", false, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFolder here;
        if (!c.a.empty()) FlashFolder::Write(here.A(), c.a);
        if (!c.b.empty()) FlashFolder::Write(here.B(), c.b);
        StderrCapture err;
        cfgFCore core(here.path.c_str());
        ASSERT_EQ(core.Init(), OSL_OK);
        std::string said = err.Stop();
        EXPECT_EQ(core.ActiveBlock(), c.active);
        EXPECT_TRUE(core.CheckCRC());
        std::string apps = Get(core, "app.maxnumapps");
        EXPECT_EQ(apps == "<none>" ? apps : std::to_string(apps[0]), c.apps);
        EXPECT_EQ(core.Image(1 - c.active)[0] & cfgF_STATUS_LIVE_BIT, 0) << "other not obsolete";
        // A damaged file is kept whole beside its block, and said so.
        EXPECT_EQ(FlashFolder::Exists(here.A() + ".bad"), c.aBad);
        EXPECT_EQ(FlashFolder::Exists(here.B() + ".bad"), c.bBad);
        if (c.aBad) {
            EXPECT_EQ(FlashFolder::Read(here.A() + ".bad"), c.a);
        }
        if (c.bBad) {
            EXPECT_EQ(FlashFolder::Read(here.B() + ".bad"), c.b);
        }
        EXPECT_EQ(said.find("is damaged") != std::string::npos, c.aBad || c.bBad) << said;
        // Every file is a whole block again.
        EXPECT_EQ(FlashFolder::Read(here.A()).size(), cfgF_BLOCK_SIZE);
        EXPECT_EQ(FlashFolder::Read(here.B()).size(), cfgF_BLOCK_SIZE);
    }
}

TEST_F(FlashStore, DamagedEntriesAreSkippedAndTheDefaultApplies) {
    FlashImage image;
    image.Data("app.maxnumapps", {10, 0, 0});                             // too short for a number
    image.Data("app.1.name", {'h', 'o', 's', 't'});                       // no terminating zero
    image.Entry(cfgF_HEADER_DATA, {11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); // 11 words
    image.Data("app.97.ansi.screen.rownum", Le32(61));                    // above 60
    image.Data("serial.1.mode", Le32(1));
    FlashFolder::Write(folder.A(), image.Close());

    auto core = Start();
    EXPECT_EQ(core->ActiveBlock(), cfgFCore::BLOCK_A);
    std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("### Flash block A: entry at offset", at)) != text.npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 4u) << text;
    EXPECT_EQ(Get(*core, "app.maxnumapps"), "<none>");
    EXPECT_EQ(Get(*core, "app.97.ansi.screen.rownum"), "<none>");
    EXPECT_EQ(Get(*core, "app.1.name"), "<none>");
    EXPECT_EQ(Get(*core, "serial.1.mode"), U32(1));
    std::vector<std::string> listed;
    cfgKey all = KeyOf("");
    core->ListKeys(
        &all,
        [](const cfgKey* key, void* context) {
            char text[cfgKEY_TEXT_SIZE];
            static_cast<std::vector<std::string>*>(context)->push_back(
                cfg_keyToString(key, text, sizeof text));
            return oslStatus(OSL_OK);
        },
        &listed);
    EXPECT_EQ(listed, std::vector<std::string>{"serial.1.mode"});

    // A new value retires the damaged entry.
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(9)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    EXPECT_EQ(core->Image(cfgFCore::BLOCK_A)[2], 0x1F);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(9));
}

// A damaged block may hold two valid entries of one key: the first is read,
// and a change retires both, so that the old second one does not come back.
TEST_F(FlashStore, EveryEntryOfAKeyIsRetired) {
    FlashImage image;
    image.Data("app.maxnumapps", Le32(5));
    image.Data("serial.1.mode", Le32(1));
    image.Data("app.maxnumapps", Le32(6));
    image.Data("serial.1.mode", Le32(2));
    FlashFolder::Write(folder.A(), image.Close());
    ASSERT_EQ(cfg_init(), OSL_OK);
    auto core = Start();
    cfgFlashStore* previous = cfgF_SetStore(core.get());
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(5));
    cfgList* list = nullptr;
    ASSERT_EQ(cfg_getDirFull(&list), OSL_OK);
    EXPECT_EQ(list->count, 2) << "each key once";
    cfg_freeList(list);

    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(9)), OSL_OK);
    ASSERT_EQ(Delete(*core, "serial.1.mode"), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(9));
    EXPECT_EQ(Get(*core, "serial.1.mode"), "<none>");
    const uint8_t* block = core->Image(cfgFCore::BLOCK_A);
    for (uint32_t at : {2u, 14u, 27u, 39u})
        EXPECT_EQ(block[at], 0x1F) << at;
    cfgF_SetStore(previous);
}

// Damage that still carries a valid CRC reaches the entry parser: random
// bytes and lengths must never crash it or make it read outside the block.
TEST_F(FlashStore, RandomDamageBehindAValidCrcIsSurvived) {
    FlashImage base;
    base.Data("app.maxnumapps", Le32(10));
    base.Data("app.1.name", {'h', 'o', 's', 't', 0});
    base.Data("cfgdbtest.1.binary", Bytes(40, 0xAB));
    base.Data("cfgdbtest.1.ipaddress", {10, 0, 0, 1});
    base.Data("app.97.ansi.screen.rownum", Le32(30), 0x1F);
    base.Data("serial.1.mode", Le32(1));
    const uint32_t end = base.at;
    const char* keys[] = {"app.maxnumapps",
                          "app.1.name",
                          "cfgdbtest.1.binary",
                          "cfgdbtest.1.ipaddress",
                          "app.97.ansi.screen.rownum",
                          "serial.1.mode"};
    uint32_t seed = 12345;
    auto random = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (int round = 0; round < 1500; ++round) {
        FlashImage damaged = base;
        for (uint32_t n = 1 + random() % 8; n > 0; --n)
            damaged.bytes[2 + random() % (end - 2)] = uint8_t(random());
        if (round % 3 == 0) { // an entry length of any size
            uint32_t at = 2 + random() % (end - 4);
            damaged.bytes[at + 1] = uint8_t(random());
            damaged.bytes[at + 2] = uint8_t(random());
        }
        damaged.at = end;
        FlashFolder here;
        FlashFolder::Write(here.A(), damaged.Close());
        FlashFolder::Write(here.B(), Erased()); // so that no start spends time making it
        StderrCapture quiet;
        cfgFCore core(here.path.c_str());
        ASSERT_EQ(core.Init(), OSL_OK) << round;
        for (const char* key : keys)
            Get(core, key);
        cfgKey all = KeyOf("");
        core.ListKeys(
            &all, [](const cfgKey*, void*) { return oslStatus(OSL_OK); }, nullptr);
        const uint32_t apps = uint32_t(round) % 21; // within the key's limits
        ASSERT_EQ(Put(core, "app.maxnumapps", Le32(apps)), OSL_OK);
        ASSERT_EQ(Delete(core, "serial.1.mode") == OSL_OUT_OF_SPACE, false);
        ASSERT_EQ(core.Commit(), OSL_OK) << round;
        EXPECT_TRUE(core.CheckCRC()) << round;
        EXPECT_EQ(Get(core, "app.maxnumapps"), U32(apps)) << round;
    }
}

// Blocks near their end, made by hand: one large entry of `big` bytes at
// offset 2, then an obsolete one of `retired` bytes, then the CRC record.
Bytes NearlyFull(uint32_t big, uint32_t retired) {
    FlashImage image;
    image.Data("cfgdbtest.1.binary", Bytes(big - 7, 0x5A));
    if (retired) image.Data("cfgdbtest.3.binary", Bytes(retired - 7, 0x33), 0x1F);
    return image.Close();
}

TEST_F(FlashStore, SpaceTestAndPacking) {
    // The CRC record at 64,531 leaves 1,000 bytes after it.
    const uint32_t record = 64531, freeBytes = 1000;
    struct {
        const char* name;
        uint32_t retired; // obsolete bytes in the block
        uint32_t staged;  // bytes of the new entry
        oslStatus result;
        int active;
    } cases[] = {
        {"fits exactly", 100, freeBytes - 5, OSL_OK, cfgFCore::BLOCK_A},
        {"one byte more packs", 100, freeBytes - 4, OSL_OK, cfgFCore::BLOCK_B},
        {"no obsolete bytes: the test needs one to spare", 0, freeBytes - 5, OSL_OUT_OF_SPACE,
         cfgFCore::BLOCK_A},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFolder here;
        Bytes a = NearlyFull(record - 2 - c.retired, c.retired);
        FlashFolder::Write(here.A(), a);
        cfgFCore core(here.path.c_str());
        ASSERT_EQ(core.Init(), OSL_OK);
        ASSERT_EQ(core.Free(), freeBytes);
        Bytes before = ImageOf(core, cfgFCore::BLOCK_A);
        ASSERT_EQ(Put(core, "cfgdbtest.2.binary", Bytes(c.staged - 7, 0x77)), OSL_OK);
        EXPECT_EQ(core.Commit(), c.result);
        EXPECT_EQ(core.ActiveBlock(), c.active);
        EXPECT_TRUE(core.CheckCRC());
        if (c.result != OSL_OK) {
            EXPECT_EQ(ImageOf(core, cfgFCore::BLOCK_A), before) << "nothing may change";
            EXPECT_EQ(FlashFolder::Read(here.A()), a);
            EXPECT_EQ(Get(core, "cfgdbtest.2.binary"), "<none>");
            continue;
        }
        EXPECT_EQ(Get(core, "cfgdbtest.2.binary"), std::string(c.staged - 7, 0x77));
        EXPECT_EQ(Get(core, "cfgdbtest.1.binary").size(), record - 2 - c.retired - 7);
        EXPECT_EQ(Get(core, "cfgdbtest.3.binary"), "<none>");
        if (c.active == cfgFCore::BLOCK_A) {
            EXPECT_EQ(core.Free(), 0u); // the new CRC record ends the block
        } else {
            // Packed: the live entry, the packing's CRC (now obsolete), the
            // new entry and its CRC; the old block full and obsolete. Both
            // files were written.
            const uint8_t* b = core.Image(cfgFCore::BLOCK_B);
            uint32_t packed = 2 + (record - 2 - c.retired);
            EXPECT_EQ(b[packed], 0x3F);
            EXPECT_EQ(b[packed + 5], 0x9F);
            EXPECT_EQ(core.Image(cfgFCore::BLOCK_A)[0], 0xF8);
            EXPECT_EQ(FlashFolder::Read(here.A())[0], 0xF8);
            EXPECT_EQ(FlashFolder::Read(here.B()), ImageOf(core, cfgFCore::BLOCK_B));
        }
        // What the files hold is what a fresh start reads.
        cfgFCore again(here.path.c_str());
        ASSERT_EQ(again.Init(), OSL_OK);
        EXPECT_EQ(again.ActiveBlock(), c.active);
        EXPECT_EQ(Get(again, "cfgdbtest.2.binary"), std::string(c.staged - 7, 0x77));
    }
}

TEST_F(FlashStore, StagingLimits) {
    auto core = Start();
    // 4,096 bytes of new entries at most.
    ASSERT_EQ(Put(*core, "cfgdbtest.1.binary", Bytes(4096 - 7, 1)), OSL_OK);
    EXPECT_EQ(Put(*core, "cfgdbtest.2.binary", Bytes(1, 1)), OSL_OUT_OF_SPACE);
    core->ClearStaging();
    EXPECT_EQ(Put(*core, "cfgdbtest.1.binary", Bytes(70000, 1)), OSL_OUT_OF_SPACE);
    // At most 100 entries retired by one commit.
    for (int i = 0; i < 101; ++i) {
        std::string key = "cfgdbtest." + std::to_string(i) + ".integer";
        ASSERT_EQ(Put(*core, key.c_str(), Le32(1)), OSL_OK);
    }
    ASSERT_EQ(core->Commit(), OSL_OK);
    for (int i = 0; i < 100; ++i) {
        std::string key = "cfgdbtest." + std::to_string(i) + ".integer";
        ASSERT_EQ(Delete(*core, key.c_str()), OSL_OK) << i;
    }
    EXPECT_EQ(Delete(*core, "cfgdbtest.100.integer"), OSL_OUT_OF_SPACE);
    EXPECT_EQ(Put(*core, "cfgdbtest.100.integer", Le32(2)), OSL_OUT_OF_SPACE);
}

TEST_F(FlashStore, EraseEmptiesTheActiveBlockUntilTheNextCommitWritesIt) {
    auto core = Start();
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(10)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    Bytes committed = FlashFolder::Read(folder.A());
    ASSERT_EQ(core->Erase(), OSL_OK);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), "<none>");
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 7u);
    EXPECT_EQ(FlashFolder::Read(folder.A()), committed);
    ASSERT_EQ(core->Commit(), OSL_OK);
    Bytes image = FlashFolder::Read(folder.A());
    EXPECT_EQ(image[2], 0x3F);
    EXPECT_EQ(image[7], 0xBF);
    EXPECT_EQ(image[12], 0xFF);
}

// A full disk in the middle of a commit's file write: the commit fails,
// memory and the file stay as they were, no temporary file is left.
TEST_F(FlashStore, CommitWhoseFileCannotBeWrittenChangesNothing) {
    {
        auto core = Start();
        ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(10)), OSL_OK);
        ASSERT_EQ(core->Commit(), OSL_OK);
    }
    Bytes onDisk = FlashFolder::Read(folder.A());
    std::string path = folder.path;
    int code = RunInChild([&] {
        cfgFCore core(path.c_str());
        if (core.Init() != OSL_OK) return 1;
        Bytes before = ImageOf(core, cfgFCore::BLOCK_A);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        if (Put(core, "app.maxnumapps", Le32(11)) != OSL_OK) return 3;
        if (core.Commit() != OSL_HARDWARE_ERROR) return 4;
        if (ImageOf(core, cfgFCore::BLOCK_A) != before) return 5;
        if (Get(core, "app.maxnumapps") != U32(10)) return 6;
        if (!core.CheckCRC()) return 7;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(FlashFolder::Read(folder.A()), onDisk);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"OpenOVa_100.par", "OpenOVb_100.par"}));
}

// A block file that is not a plain file (a pipe, a folder) cannot be read,
// and the start says so at once instead of waiting on it.
TEST_F(FlashStore, ABlockFileThatIsNoPlainFileIsRefusedAtOnce) {
    struct {
        const char* what;
        int (*make)(const char* path);
    } cases[] = {
        {"pipe", [](const char* path) { return mkfifo(path, 0600); }},
        {"folder", [](const char* path) { return mkdir(path, 0700); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlashFolder here;
        ASSERT_EQ(c.make(here.A().c_str()), 0);
        std::string path = here.path;
        int code = RunInChild([&] {
            alarm(20); // a start that waits for a writer is ended here
            cfgFCore core(path.c_str());
            oslStatus st = core.Init();
            // Why, for the start-up to say.
            if (core.Failure() != "the flash file \"" + path +
                                      "/OpenOVa_100.par\" cannot be read (not a plain file)")
                return 100;
            return int(st);
        });
        EXPECT_EQ(code, OSL_NO_MEMORY);
    }
}

// A start that cannot make its block files (here the disk takes no whole
// block) fails with 2, says why in a "###" line and leaves nothing behind.
TEST_F(FlashStore, AStartThatCannotMakeItsFilesSaysWhy) {
    std::string path = folder.path;
    EXPECT_EQ(RunInChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  rlimit limit{1024, 1024};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
                  const std::string why =
                      "the flash file \"" + path + "/OpenOVa_100.par\" cannot be made (" +
                      strerror(EFBIG) + ")";
                  LogCapture lines;
                  cfgFCore core(path.c_str());
                  if (core.Init() != OSL_NO_MEMORY) return 2;
                  if (core.Failure() != why) return 3;
                  if (!lines.Contains("### Configuration: " + why + ".\n")) return 4;
                  return 0;
              }),
              0);
    EXPECT_TRUE(folder.Names().empty());
}

// Killed right after a commit that swapped blocks: the next start takes
// the new block, not the old one whose file still said "active".
TEST_F(FlashStore, SwapSurvivesAKill) {
    FlashFolder::Write(folder.A(), NearlyFull(64529 - 100, 100));
    std::string path = folder.path;
    int status = ChildStatus([&] {
        cfgFCore core(path.c_str());
        if (core.Init() != OSL_OK) return 1;
        if (Put(core, "cfgdbtest.2.binary", Bytes(1000, 0x77)) != OSL_OK) return 2;
        if (core.Commit() != OSL_OK || core.ActiveBlock() != cfgFCore::BLOCK_B) return 3;
        raise(SIGKILL);
        return 4;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    auto core = Start();
    EXPECT_EQ(core->ActiveBlock(), cfgFCore::BLOCK_B);
    EXPECT_EQ(Get(*core, "cfgdbtest.2.binary"), std::string(1000, 0x77));
}

// A commit that swaps blocks writes two files. Whichever write fails, what
// the commit reports is what the next start reads: from B to A the new
// block A wins at the next start as soon as its file is written.
TEST_F(FlashStore, ASwapReportsWhatTheNextStartReads) {
    struct {
        const char* name;
        bool fromB;       // B is active before the commit, else A
        bool failNewFile; // the new active block's file fails, else the old one's
        oslStatus result;
    } cases[] = {
        {"A to B, B's file fails", false, true, OSL_HARDWARE_ERROR},
        {"A to B, A's file fails", false, false, OSL_HARDWARE_ERROR},
        {"B to A, A's file fails", true, true, OSL_HARDWARE_ERROR},
        {"B to A, B's file fails", true, false, OSL_OK},
    };
    const Bytes value(1000, 0x77);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFolder here;
        Bytes full = NearlyFull(64529 - 100, 100);
        Bytes old = BlockWith(5, 0xFA); // an obsolete block
        FlashFolder::Write(c.fromB ? here.B() : here.A(), full);
        FlashFolder::Write(c.fromB ? here.A() : here.B(), old);
        StderrCapture quiet;
        std::string failing;
        {
            cfgFCore core(here.path.c_str());
            ASSERT_EQ(core.Init(), OSL_OK);
            ASSERT_EQ(core.ActiveBlock(), c.fromB ? cfgFCore::BLOCK_B : cfgFCore::BLOCK_A);
            // A folder in the file's place: the file cannot be replaced.
            failing = (c.fromB == c.failNewFile) ? here.A() : here.B();
            Bytes kept = FlashFolder::Read(failing);
            ASSERT_EQ(unlink(failing.c_str()), 0);
            ASSERT_EQ(mkdir(failing.c_str(), 0700), 0);
            ASSERT_EQ(Put(core, "cfgdbtest.2.binary", value), OSL_OK);
            EXPECT_EQ(core.Commit(), c.result);
            EXPECT_EQ(Get(core, "cfgdbtest.2.binary"),
                      c.result == OSL_OK ? std::string(value.begin(), value.end()) : "<none>");
            // The file is as the failed write left it: as it was.
            ASSERT_EQ(rmdir(failing.c_str()), 0);
            FlashFolder::Write(failing, kept);
        }
        cfgFCore again(here.path.c_str());
        ASSERT_EQ(again.Init(), OSL_OK);
        EXPECT_EQ(Get(again, "cfgdbtest.2.binary"),
                  c.result == OSL_OK ? std::string(value.begin(), value.end()) : "<none>");
    }
}

// Temporary files of writes that a kill or power loss cut short are the
// store's own: the next start removes them, and nothing else.
TEST_F(FlashStore, StartRemovesStaleTemporaryFiles) {
    const std::vector<std::string> stale = {"OpenOVa_100.par.Ab3dE9", "OpenOVb_100.par.zzzzzz",
                                            "OpenOVa_100.par.bad.QQ12QQ",
                                            "OpenOVb_100.par.2.bad.x1Y2z3"};
    std::vector<std::string> kept = {"OpenOVa_100.par.bad",
                                     "OpenOVa_100.par.2.bad",
                                     "OpenOVa_100.par.Ab3dE",
                                     "OpenOVa_100.par.Ab3dE99",
                                     "OpenOVa_100.par.Ab-dE9",
                                     "OpenOVc_100.par.Ab3dE9",
                                     "notes.txt"};
    for (const auto& name : stale)
        FlashFolder::Write(folder.File(name), Erased());
    for (const auto& name : kept)
        FlashFolder::Write(folder.File(name), {1, 2, 3});
    auto core = Start();
    kept.push_back("OpenOVa_100.par");
    kept.push_back("OpenOVb_100.par");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Names(), kept);
}

// A damaged file is replaced at the start that kept its copy, so the next
// start neither reports it again nor overwrites the copy; a later damage
// gets a copy of its own.
TEST_F(FlashStore, DamagedFilesAreReplacedOnceTheirCopyIsKept) {
    Bytes first = BlockWith(5);
    first[20] ^= 0x01; // bad CRC
    Bytes second = BlockWith(7);
    second[0] = 0x7E; // unknown status
    Bytes shortFile(100, 0x00);
    FlashFolder::Write(folder.B(), BlockWith(6));
    struct {
        const Bytes* file; // written as block A before the start, or none
        const char* copy;  // where its copy is kept
    } starts[] = {
        {&first, "OpenOVa_100.par.bad"},
        {nullptr, nullptr}, // the next start finds nothing to report
        {&second, "OpenOVa_100.par.2.bad"},
        {nullptr, nullptr},
        {&shortFile, "OpenOVa_100.par.3.bad"},
        {nullptr, nullptr},
    };
    int round = 0;
    for (auto& s : starts) {
        SCOPED_TRACE(round++);
        if (s.file) FlashFolder::Write(folder.A(), *s.file);
        StderrCapture err;
        cfgFCore core(folder.path.c_str());
        ASSERT_EQ(core.Init(), OSL_OK);
        std::string said = err.Stop();
        EXPECT_EQ(core.ActiveBlock(), cfgFCore::BLOCK_B);
        EXPECT_EQ(Get(core, "app.maxnumapps"), U32(6));
        EXPECT_EQ(said.find("is damaged") != std::string::npos, s.file != nullptr) << said;
        if (s.file) {
            EXPECT_NE(said.find(s.copy), std::string::npos) << said;
            EXPECT_EQ(FlashFolder::Read(folder.File(s.copy)), *s.file);
        }
        // No clean shut-down: the process just ends.
    }
    EXPECT_EQ(FlashFolder::Read(folder.File("OpenOVa_100.par.bad")), first);
    EXPECT_EQ(FlashFolder::Read(folder.File("OpenOVa_100.par.2.bad")), second);
    EXPECT_EQ(FlashFolder::Read(folder.File("OpenOVa_100.par.3.bad")), shortFile);
}

// The length of the last CRC record lies outside what its CRC covers; the
// walk stops there whatever it says, and the block stays in use. Later
// commits and starts go on from it.
TEST_F(FlashStore, ADamagedLengthOfTheLastCrcRecordKeepsTheBlock) {
    for (uint16_t length : {0x0000, 0x0007, 0xFFFF}) {
        SCOPED_TRACE(length);
        FlashFolder here;
        FlashImage image;
        image.Data("app.maxnumapps", Le32(10));
        Bytes a = image.Close();
        a[image.at + 1] = uint8_t(length >> 8);
        a[image.at + 2] = uint8_t(length);
        FlashFolder::Write(here.A(), a);
        StderrCapture err;
        {
            cfgFCore core(here.path.c_str());
            ASSERT_EQ(core.Init(), OSL_OK);
            EXPECT_EQ(core.ActiveBlock(), cfgFCore::BLOCK_A);
            EXPECT_TRUE(core.CheckCRC());
            EXPECT_EQ(Get(core, "app.maxnumapps"), U32(10));
            ASSERT_EQ(Put(core, "serial.1.mode", Le32(1)), OSL_OK);
            ASSERT_EQ(core.Commit(), OSL_OK);
        }
        cfgFCore again(here.path.c_str());
        ASSERT_EQ(again.Init(), OSL_OK);
        EXPECT_EQ(again.ActiveBlock(), cfgFCore::BLOCK_A);
        EXPECT_EQ(Get(again, "app.maxnumapps"), U32(10));
        EXPECT_EQ(Get(again, "serial.1.mode"), U32(1));
        EXPECT_EQ(err.Stop().find("is damaged"), std::string::npos);
        EXPECT_FALSE(FlashFolder::Exists(here.A() + ".bad"));
    }
}

// Through the database: a value back at its default leaves flash.
TEST_F(FlashStore, ValueEqualToItsDefaultIsDeletedByTheCommit) {
    ASSERT_EQ(cfg_init(), OSL_OK);
    auto core = Start();
    cfgFlashStore* previous = cfgF_SetStore(core.get());
    cfgKey apps = KeyOf("app.maxnumapps");
    ASSERT_EQ(cfg_putUint(&apps, 10), OSL_OK);
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), U32(10));
    ASSERT_EQ(cfg_putUint(&apps, 8), OSL_OK); // the default
    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(Get(*core, "app.maxnumapps"), "<none>");
    EXPECT_EQ(core->Stored(cfgFCore::BLOCK_A), 7u);
    uint32_t value = 0;
    EXPECT_EQ(cfg_getUint(&apps, &value), OSL_OK);
    EXPECT_EQ(value, 8u);
    cfgF_SetStore(previous);
}

TEST_F(FlashStore, TraceAtHigherDebugLevels) {
    auto core = Start();
    cfgF_setDebugLevel(5);
    log.Clear();
    ASSERT_EQ(Put(*core, "app.maxnumapps", Le32(10)), OSL_OK);
    ASSERT_EQ(core->Commit(), OSL_OK);
    EXPECT_EQ(log.Text(), "cfgF_Put(): Putting: app.maxnumapps\n"
                          "cfgF_Commit(): Committing data in memory.\n");
    cfgF_setDebugLevel(12); // refused
    EXPECT_EQ(cfgF_getDebugLevel(), 5);
}

} // namespace
