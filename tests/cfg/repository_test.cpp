// The classes the tasks use, over the real flash store in a temporary
// folder.
#include "FlashFolder.h"
#include "LogCapture.h"

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslBranch.h"
#include "cfg/oslConfigTask.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "lib/IpAddr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

uint32_t Word(const char* text) {
    return cfg_wordToId(text);
}

std::string FullText(const oslBranch& branch) {
    char text[cfgKEY_TEXT_SIZE];
    branch.GetFullPathText(text, sizeof text);
    return text;
}

TEST(Branches, PartsComposeIntoTheFullPath) {
    // Starts as OK so that the constructor is seen to write it: a branch with neither root nor
    // path answers OSL_NOT_FOUND until it gets some words.
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    EXPECT_EQ(st, OSL_NOT_FOUND);
    EXPECT_EQ(branch.GetStatus(), OSL_NOT_FOUND);

    // cfgID_NULL ends the argument list. Words and numbers mix as ids, so 97u stands for the
    // number 97 in the path.
    EXPECT_EQ(branch.SetRoot(Word("app"), 97u, Word("ansi"), cfgID_NULL), OSL_OK);
    EXPECT_EQ(branch.SetPath("screen"), OSL_OK);
    EXPECT_EQ(FullText(branch), "app.97.ansi.screen");
    const char* name = nullptr;
    EXPECT_EQ(branch.GetName(&name), OSL_OK);
    EXPECT_STREQ(name, "screen");
    char text[cfgKEY_TEXT_SIZE];
    branch.GetPathText(text, sizeof text);
    EXPECT_STREQ(text, "screen");

    // Six words of root and five of path are too many: 4 until shortened,
    // and the full path stays as it was.
    EXPECT_EQ(branch.SetRoot("app.97.ansi.screen.video.bold"), OSL_OK);
    EXPECT_EQ(FullText(branch), "app.97.ansi.screen.video.bold.screen");
    EXPECT_EQ(branch.SetPath("a.b.c.d.e"), OSL_NOT_FOUND);
    EXPECT_EQ(branch.GetStatus(), OSL_NOT_FOUND);
    EXPECT_EQ(FullText(branch), "app.97.ansi.screen.video.bold.screen");
    EXPECT_EQ(branch.SetPath("rownum"), OSL_OK);
    EXPECT_EQ(FullText(branch), "app.97.ansi.screen.video.bold.rownum");

    EXPECT_EQ(branch.SetRoot(static_cast<const char*>(nullptr)), OSL_BAD_PARAMETER);
    // Eleven ids before the terminator, one more than a key can hold.
    EXPECT_EQ(branch.SetRoot(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, cfgID_NULL),
              OSL_BAD_PARAMETER);

    // A number has no name.
    EXPECT_EQ(branch.SetRoot("app.97"), OSL_OK);
    EXPECT_EQ(branch.SetPath(cfgID_NULL), OSL_OK);
    EXPECT_EQ(branch.GetName(&name), OSL_NOT_FOUND);
}

TEST(Branches, AppendAndUp) {
    oslStatus st;
    cfgKey path;
    cfg_stringToKey(&path, "ansi");
    oslBranch branch(&st, &path);
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(branch.SetRoot("app.97"), OSL_OK);
    EXPECT_EQ(branch.AppendWord("screen"), OSL_OK);
    // An unknown word is refused and leaves the path as it was.
    EXPECT_EQ(branch.AppendWord("nosuchword"), OSL_NOT_FOUND);
    EXPECT_EQ(FullText(branch), "app.97.ansi.screen");

    // Up takes from the path first, then from the root.
    EXPECT_EQ(branch.Up(3), OSL_OK);
    EXPECT_EQ(FullText(branch), "app");
    cfgKey part;
    branch.GetPath(&part);
    EXPECT_EQ(part.depth, 0);
    branch.GetRoot(&part);
    EXPECT_EQ(part.depth, 1);
    // The last word cannot be taken away; it stays and is the first of the ten that the loop below
    // fills up.
    EXPECT_EQ(branch.Up(1), OSL_REACHED_LIMIT);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(branch.AppendWord(uint32_t(i)), OSL_OK);
    // The branch is full with ten words. Given as text, an eleventh is answered with the limit;
    // given as an id, it brings the branch into the too-long state, which Up then clears.
    EXPECT_EQ(branch.AppendWord("screen"), OSL_REACHED_LIMIT);
    EXPECT_EQ(branch.AppendWord(uint32_t(9)), OSL_NOT_FOUND) << "eleven words";
    EXPECT_EQ(branch.Up(2), OSL_OK);
    EXPECT_EQ(branch.GetStatus(), OSL_OK);
}

class Repository : public ::testing::Test {
protected:
    // The folder must be set before Instance, which starts the database on it. The status begins
    // as 1, so an Instance that did not write it would fail the check.
    void SetUp() override {
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        // The cache is dropped at the start, so puts left by an earlier test cannot show through.
        ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    }
    void TearDown() override {
        // Uncommitted puts go first, then the repository; the folder setting is cleared last,
        // because `folder` is destroyed after this and its path must not stay in use.
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    // A new start on the files as they are; the cache does not survive.
    void Restart() {
        // Without the rollback a value still in the cache could pass for one read from the files.
        cfg_rollbackCache(0);
        delete repository;
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
    }

    LogCapture log;
    FlashFolder folder;
    oslRepository* repository = nullptr;
};

TEST_F(Repository, KeysOnABranchReadTheirDefaults) {
    oslStatus st;
    oslBranch branch(&st);
    branch.SetRoot(Word("app"), 97u, Word("ansi"), cfgID_NULL);
    branch.SetPath(Word("screen"), cfgID_NULL);
    // The key works on this very branch and not on a copy: setting a full path through the key
    // further down changes what the branch itself reports.
    oslKey key(&st, &branch, Word("rownum"));
    EXPECT_EQ(st, OSL_OK);
    uint32_t value = 0;
    EXPECT_EQ(key.GetValue(&value), OSL_OK);
    EXPECT_EQ(value, 24u);
    EXPECT_EQ(key.SetKey("colnum"), OSL_OK);
    EXPECT_EQ(key.GetValue(&value), OSL_OK);
    EXPECT_EQ(value, 80u);
    // Moves the key to the given word before reading, as GetKeyName shows afterwards.
    EXPECT_EQ(key.GetValue(Word("pagenum"), &value), OSL_OK);
    EXPECT_EQ(value, 4u);
    const char* name = nullptr;
    EXPECT_EQ(key.GetKeyName(&name), OSL_OK);
    EXPECT_STREQ(name, "pagenum");

    // The whole key as text: the branch becomes its path.
    EXPECT_EQ(key.SetKey(oslFullPath{"app.97.ansi.screen.rownum"}), OSL_OK);
    cfgKey part;
    branch.GetRoot(&part);
    EXPECT_EQ(part.depth, 0);
    char text[cfgKEY_TEXT_SIZE];
    branch.GetPathText(text, sizeof text);
    EXPECT_STREQ(text, "app.97.ansi.screen");
    uint32_t id = 0;
    EXPECT_EQ(key.GetKeyId(&id), OSL_OK);
    EXPECT_EQ(id, Word("rownum"));
    EXPECT_EQ(key.SetKey(oslFullPath{""}), OSL_BAD_PARAMETER);

    EXPECT_EQ(key.SetKey(cfgID_NULL), OSL_BAD_PARAMETER);
    // An unknown word is a bad parameter, while a known word or a number that only lacks a row is
    // OSL_NOT_FOUND.
    EXPECT_EQ(key.SetKey("nosuchword"), OSL_BAD_PARAMETER);
    EXPECT_EQ(key.SetKey("screen"), OSL_NOT_FOUND) << "a word without a row";
    EXPECT_EQ(key.SetKey("97"), OSL_NOT_FOUND);
    // The key took the 97 despite the answer OSL_NOT_FOUND.
    key.GetKeyId(&id);
    EXPECT_EQ(id, 97u);

    // Too many words: every operation answers 4 before touching the
    // database.
    oslBranch deep(&st);
    deep.SetRoot("app.97.ansi.screen.video.bold");
    // Five words on top of six make eleven, so the constructor of the key already reports the
    // state of the branch.
    deep.SetPath("a.b.c.d.e");
    oslKey onDeep(&st, &deep, Word("rownum"));
    EXPECT_EQ(st, OSL_NOT_FOUND);
    EXPECT_EQ(onDeep.GetValue(&value), OSL_NOT_FOUND);
    EXPECT_EQ(onDeep.SetValue(30u, oslKEY_UINT32), OSL_NOT_FOUND);
    oslKey loose(&st);
    EXPECT_EQ(st, OSL_NOT_FOUND);
    EXPECT_EQ(loose.GetValue(&value), OSL_NOT_FOUND);
    oslBranch* none = &branch;
    EXPECT_EQ(loose.GetBranch(&none), OSL_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(loose.GetBranch(nullptr), OSL_BAD_PARAMETER);
}

TEST_F(Repository, TypeCodesAndLimits) {
    oslStatus st;
    oslBranch branch(&st);
    branch.SetRoot("cfgdbtest.1");
    oslKey key(&st, &branch);
    struct {
        const char* word;
        oslStatus status;
        int32_t code;
    } cases[] = {
        {"boolean", OSL_OK, oslKEY_BOOL},
        {"integer", OSL_OK, oslKEY_INT32},
        {"unsigned", OSL_OK, oslKEY_UINT32},
        {"binary", OSL_OK, oslKEY_BINARY},
        {"ipaddress", OSL_OK, oslKEY_IP},
        {"unistring", OSL_OK, oslKEY_UNISTRING},
        {"string", OSL_OK, oslKEY_ASCIISTRING},
        {"enumerated", OSL_BAD_DATA, -1},
        {"macaddress", OSL_BAD_DATA, -1},
        {"integerlist", OSL_BAD_DATA, -1},
        {"name", OSL_NOT_FOUND, -1},
    };
    for (auto& c : cases) {
        // The status is dropped: the key takes a word without a row too, which is how name gets to
        // GetType. The types of the three OSL_BAD_DATA words are in the table but get no oslKEY
        // code, and the output stays at -1.
        key.SetKey(c.word);
        int32_t code = -1;
        EXPECT_EQ(key.GetType(&code), c.status) << c.word;
        EXPECT_EQ(code, c.code) << c.word;
    }
    int32_t min, max;
    key.SetKey("rangedinteger");
    EXPECT_EQ(key.GetLimits(&min, &max), OSL_OK);
    EXPECT_EQ(min, 7);
    EXPECT_EQ(max, 9);
    uint32_t umin, umax;
    // The pointer type picks the overload, and it has to agree with the row: signed limits for an
    // int row, unsigned ones for a uint row.
    EXPECT_EQ(key.GetLimits(&umin, &umax), OSL_BAD_DATA_TYPE);
    key.SetKey("rangedunsigned");
    EXPECT_EQ(key.GetLimits(&umin, &umax), OSL_OK);
    EXPECT_EQ(umax, 8u);
}

TEST_F(Repository, TypedValues) {
    oslStatus st;
    oslBranch branch(&st);
    branch.SetRoot("cfgdbtest.1");
    oslKey key(&st, &branch, Word("unsigned"));
    // The code must match the overload in sign but may be narrower: an unsigned value with
    // oslKEY_UINT16 is taken, with oslKEY_INT32 refused. Add then works on the cached 7 and makes
    // it 12.
    EXPECT_EQ(key.SetValue(7u, oslKEY_INT32), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(key.SetValue(7u, oslKEY_UINT16), OSL_OK);
    EXPECT_EQ(key.Add(5), OSL_OK);
    uint32_t u = 0;
    EXPECT_EQ(key.GetValue(&u), OSL_OK);
    EXPECT_EQ(u, 12u);

    key.SetKey("integer");
    EXPECT_EQ(key.SetValue(int32_t(-3), oslKEY_UINT32), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(key.SetValue(int32_t(-3), oslKEY_INT8), OSL_OK);
    EXPECT_EQ(key.Add(-2), OSL_OK);
    int32_t i = 0;
    EXPECT_EQ(key.GetValue(&i), OSL_OK);
    EXPECT_EQ(i, -5);

    // A bool whose stored value is 2 reads true.
    key.SetKey("boolean");
    cfgKey full;
    ASSERT_EQ(key.GetFullKey(&full), OSL_OK);
    // Goes past the bool overload of SetValue to get a value other than 0 or 1 into the cache.
    ASSERT_EQ(cfg_putInt(&full, 2), OSL_OK);
    bool b = false;
    EXPECT_EQ(key.GetValue(&b), OSL_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(key.SetValue(false), OSL_OK);
    EXPECT_EQ(key.GetValue(&b), OSL_OK);
    EXPECT_FALSE(b);
    EXPECT_EQ(key.Add(1), OSL_NOT_SUPPORTED);

    key.SetKey("ipaddress");
    IpAddr address;
    EXPECT_EQ(key.GetValue(&address), OSL_OK);
    EXPECT_STREQ(address.GetText(), "10.128.0.134");
    EXPECT_EQ(key.SetValue(IpAddr("192.168.1.20")), OSL_OK);
    EXPECT_EQ(key.GetValue(&address), OSL_OK);
    EXPECT_STREQ(address.GetText(), "192.168.1.20");
    void* raw = nullptr;
    ASSERT_EQ(key.GetFullKey(&full), OSL_OK);
    // Looks at the stored bytes behind IpAddr. raw starts null and comes back as memory that the
    // test has to free.
    ASSERT_EQ(cfg_get(&full, cfgTYPE_IP, &raw, 0), OSL_OK);
    EXPECT_EQ(memcmp(raw, "\xc0\xa8\x01\x14", 4), 0) << "first octet first";
    free(raw);

    key.SetKey("string");
    EXPECT_EQ(key.SetValue("host-a"), OSL_OK);
    char small[4];
    char* buffer = small;
    // host-a needs 7 bytes with its zero and only 4 are there. With a null buffer and size 0 the
    // call allocates, and the caller frees the result.
    EXPECT_EQ(key.GetValue(&buffer, sizeof small), OSL_OUT_OF_SPACE);
    buffer = nullptr;
    EXPECT_EQ(key.GetValue(&buffer, 0), OSL_OK);
    EXPECT_STREQ(buffer, "host-a");
    free(buffer);

    key.SetKey("unistring");
    Buffer* text = buf_Create(&buf_TextPolicy, 0);
    const char16_t hi[] = u"Hi";
    // The length is in bytes: two char16_t units make 4, and the terminating zero is left out.
    buf_Insert(text, 0, hi, 4);
    EXPECT_EQ(key.SetValue(text), OSL_OK);
    // The value must outlive the buffer it was set from, since the read below comes after this.
    buf_Free(text);
    text = nullptr;
    EXPECT_EQ(key.GetValue(&text), OSL_OK);
    ASSERT_EQ(buf_Length(text), 4u);
    EXPECT_EQ(memcmp(buf_Data(text), hi, 4), 0);
    buf_Free(text);
}

TEST_F(Repository, RowDefaults) {
    oslStatus st;
    oslBranch branch(&st);
    branch.SetRoot("cfgdbtest.1");
    oslKey key(&st, &branch, Word("integer"));
    int32_t i = 0;
    EXPECT_EQ(key.GetDefault(&i), OSL_OK);
    EXPECT_EQ(i, 10);
    uint32_t u = 0;
    EXPECT_EQ(key.GetDefault(&u), OSL_BAD_DATA_TYPE);
    key.SetKey("unsigned");
    EXPECT_EQ(key.GetDefault(&u), OSL_OK);
    EXPECT_EQ(u, 6u);
    key.SetKey("boolean");
    bool b = false;
    EXPECT_EQ(key.GetDefault(&b), OSL_OK);
    EXPECT_TRUE(b);
    key.SetKey("ipaddress");
    IpAddr address;
    EXPECT_EQ(key.GetDefault(&address), OSL_OK);
    EXPECT_STREQ(address.GetText(), "10.128.0.134");

    key.SetKey("string"); // "It's in 3 inch lengths."
    char small[8];
    char* buffer = small;
    uint32_t size = sizeof small;
    // Unlike GetValue, which refuses a small buffer, this cuts the text: 8 bytes take 7 characters
    // and the zero, and the status says it was cut.
    EXPECT_EQ(key.GetDefault(&buffer, &size), OSL_REACHED_LIMIT);
    EXPECT_STREQ(small, "It's in");
    buffer = nullptr;
    // A null buffer is allocated and the size becomes 24, which is 23 characters and the zero.
    EXPECT_EQ(key.GetDefault(&buffer, &size), OSL_OK);
    EXPECT_STREQ(buffer, "It's in 3 inch lengths.");
    EXPECT_EQ(size, 24u);
    free(buffer);

    key.SetKey("unistring");
    Buffer* text = nullptr;
    // An empty default still yields a buffer, which the caller has to free.
    EXPECT_EQ(key.GetDefault(&text), OSL_OK);
    EXPECT_EQ(buf_Length(text), 0u);
    buf_Free(text);
    EXPECT_EQ(key.GetDefault(static_cast<Buffer**>(nullptr)), OSL_BAD_PARAMETER);
}

TEST_F(Repository, CommitRollbackAndFactoryDefaults) {
    oslStatus st;
    oslBranch branch(&st);
    branch.SetRoot("app.97.ansi.screen");
    oslKey key(&st, &branch, Word("rownum"));
    uint32_t rows = 0;

    ASSERT_EQ(key.SetValue(30u, oslKEY_UINT32), OSL_OK);
    EXPECT_EQ(repository->ClearCurrentChanges(), OSL_OK);
    key.GetValue(&rows);
    EXPECT_EQ(rows, 24u);

    ASSERT_EQ(key.SetValue(30u, oslKEY_UINT32), OSL_OK);
    ASSERT_EQ(repository->CommitChanges(), OSL_OK);
    // The restart empties the cache, so 30 can only come from the files.
    Restart();
    key.GetValue(&rows);
    EXPECT_EQ(rows, 30u);

    ASSERT_EQ(repository->Defaults(), OSL_OK);
    key.GetValue(&rows);
    EXPECT_EQ(rows, 24u);
    // No CommitChanges came between, so a 24 after the restart shows that Defaults reached the
    // files too.
    Restart();
    key.GetValue(&rows);
    EXPECT_EQ(rows, 24u);

    // One key or a branch's key back to its default, in the cache.
    ASSERT_EQ(key.SetValue(40u, oslKEY_UINT32), OSL_OK);
    EXPECT_EQ(repository->KeyToDefault(&key), OSL_OK);
    key.GetValue(&rows);
    EXPECT_EQ(rows, 24u);
    ASSERT_EQ(key.SetValue(40u, oslKEY_UINT32), OSL_OK);
    oslBranch whole(&st);
    // The path of this branch is itself a whole key with a row, which is what BranchToDefault
    // resets. app.97.ansi has no row and gets OSL_NOT_FOUND.
    whole.SetRoot("app.97.ansi.screen.rownum");
    EXPECT_EQ(repository->BranchToDefault(&whole), OSL_OK);
    key.GetValue(&rows);
    EXPECT_EQ(rows, 24u);
    whole.SetRoot("app.97.ansi");
    EXPECT_EQ(repository->BranchToDefault(&whole), OSL_NOT_FOUND);
}

// Another task checks the block while commits go on: it sees the block
// before or after each commit, never in the middle of one.
TEST_F(Repository, ACrcCheckDuringCommitsSeesAWholeBlock) {
    std::atomic<bool> committing{true};
    std::thread committer([&] {
        cfgKey key;
        cfg_stringToKey(&key, "app.97.ansi.screen.rownum");
        for (uint32_t i = 0; i < 200; ++i) {
            // Runs through 20 to 49 and starts over: i = 29 gives 49, i = 30 gives 20. Consecutive
            // values differ, so each commit has a changed row count to write.
            EXPECT_EQ(cfg_putUint(&key, 20 + i % 30), OSL_OK);
            EXPECT_EQ(cfg_commitCache(0), OSL_OK);
        }
        committing = false;
    });
    int torn = 0;
    // A short pause between checks: a reader that never lets go of the
    // store's lock starves the committer on a loaded machine.
    while (committing) {
        if (!cfgF_CheckCRC()) ++torn;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    committer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(cfgF_CheckCRC());
}

TEST_F(Repository, WordsAndPasswords) {
    uint32_t id = 0;
    EXPECT_EQ(repository->WordToId("rownum", &id), OSL_OK);
    EXPECT_EQ(id, Word("rownum"));
    EXPECT_EQ(repository->WordToId("nosuchword", &id), OSL_NOT_FOUND);
    char text[32];
    EXPECT_EQ(repository->IdToWord(Word("enabledsymbologies"), text), OSL_OK);
    EXPECT_STREQ(text, "enabledsymbologies");
    EXPECT_EQ(repository->IdToWord(97, text), OSL_NOT_FOUND);
    // The password keys have no rows.
    EXPECT_EQ(repository->SetPassword(1, "secret"), OSL_NOT_FOUND);
    EXPECT_EQ(repository->GetPassword(1, text, sizeof text), OSL_NOT_FOUND);
    uint32_t level = 0;
    EXPECT_EQ(repository->FindPasswordLevel("secret", &level), OSL_NOT_FOUND);
    // No level is no failure: the call gives an empty list, which still has to be freed.
    cfgList* levels = nullptr;
    EXPECT_EQ(repository->ListPasswordLevels(&levels), OSL_OK);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->count, 0);
    cfg_freeList(levels);
}

// A task that takes monitor messages on its own thread.
class Watcher : public oslTask, public MonitorMsg::Receiver {
public:
    // One message as Handle saw it. secondTake holds the answer to asking for the key again.
    struct Note {
        uint32_t info;
        std::string key;
        std::string branchPath;
        bool onTaskThread;
        oslStatus secondTake;
    };

    explicit Watcher(oslStatus* st) : oslTask(st, OSL_PRIORITY_NORMAL, "Watcher") {}
    // Ends a task that is still running when a failed assertion leaves the test early; control is
    // checked first in case the construction failed.
    ~Watcher() override {
        if (control && control->IsRunning()) End();
    }
    using oslTask::Handle;
    using oslTask::Receive;
    // Called on the thread that made the change, so it just queues the message; the work is done
    // in Handle on the task's thread.
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    // Owns the message and, once GetKey has handed it over, the key. The texts are copied into the
    // note before both are deleted, since the note outlives them.
    oslStatus Handle(MonitorMsg* m) override {
        Note note{m->info, "", "", false, OSL_OK};
        bool current = false;
        note.onTaskThread = control->IsCurrent(&current) == OSL_OK && current;
        oslKey* key = nullptr;
        if (m->GetKey(&key, true) == OSL_OK) {
            cfgKey full;
            key->GetFullKey(&full);
            note.key = Text(full);
            oslBranch* branch = nullptr;
            key->GetBranch(&branch);
            char text[cfgKEY_TEXT_SIZE];
            if (branch && branch->GetPathText(text, sizeof text) == OSL_OK) note.branchPath = text;
        }
        oslKey* again = nullptr;
        note.secondTake = m->GetKey(&again, true);
        delete key; // with its branch
        delete m;
        std::lock_guard<std::mutex> hold(lock);
        notes.push_back(note);
        changed.notify_all();
        return OSL_OK;
    }
    // Returns a copy once there are n notes or ten seconds have passed; on a timeout it is
    // shorter, so callers check the size.
    std::vector<Note> WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return notes.size() >= n; });
        return notes;
    }
    static std::string Text(const cfgKey& key) {
        char text[cfgKEY_TEXT_SIZE];
        return cfg_keyToString(&key, text, sizeof text);
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Note> notes;
};

TEST_F(Repository, MonitorMessagesReachTheTaskOnItsThread) {
    oslStatus st = 1;
    Watcher watcher(&st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(watcher.Start(), OSL_OK);

    oslBranch screen(&st);
    screen.SetRoot("app.97.ansi.screen");
    oslBranch ansi(&st);
    ansi.SetRoot("app.97.ansi");
    oslKey rownum(&st, &screen, Word("rownum"));
    // At this level the monitor calls write the log lines looked for below.
    cfg_setDebugLevel(3);
    // The number comes back as info and tells the four apart: 1 is the key, 2 the deferred screen
    // branch, 3 the recursive ansi branch and 4 the same branch without its deeper levels.
    ASSERT_EQ(repository->MonitorKey(&rownum, 1, &watcher, false), OSL_OK);
    ASSERT_EQ(repository->MonitorBranch(&screen, false, 2, &watcher, true), OSL_OK);
    ASSERT_EQ(repository->MonitorBranch(&ansi, true, 3, &watcher, false), OSL_OK);
    ASSERT_EQ(repository->MonitorBranch(&ansi, false, 4, &watcher, false), OSL_OK);

    // The put from this thread: the key monitor and the recursive branch at
    // once; the non-recursive "app.97.ansi" hears nothing two words down.
    ASSERT_EQ(rownum.SetValue(30u, oslKEY_UINT32), OSL_OK);
    auto notes = watcher.WaitFor(2);
    cfg_setDebugLevel(0);
    std::string said = log.Text();
    EXPECT_NE(said.find("c>Monitor key receiver="), std::string::npos) << said;
    EXPECT_NE(said.find("c>Monitor branch receiver="), std::string::npos) << said;
    EXPECT_NE(said.find("c>SendMonitorMsg ok\n"), std::string::npos) << said;
    ASSERT_EQ(notes.size(), 2u);
    std::vector<uint32_t> infos = {notes[0].info, notes[1].info};
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, (std::vector<uint32_t>{1, 3}));
    for (auto& n : notes) {
        EXPECT_EQ(n.key, "app.97.ansi.screen.rownum");
        // The branch handed out is the parent of the changed key, not the monitored one: message 3
        // was asked for on app.97.ansi and still brings app.97.ansi.screen.
        EXPECT_EQ(n.branchPath, "app.97.ansi.screen");
        EXPECT_TRUE(n.onTaskThread);
        EXPECT_EQ(n.secondTake, OSL_ACCESS_DENIED);
    }

    // The deferred branch monitor hears of it once it is committed.
    ASSERT_EQ(repository->CommitChanges(), OSL_OK);
    notes = watcher.WaitFor(3);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].info, 2u);
    EXPECT_EQ(notes[2].key, "app.97.ansi.screen.rownum");

    // A direct child reaches both branch monitors.
    oslKey termno(&st, &ansi, Word("termno"));
    ASSERT_EQ(termno.SetValue(5u, oslKEY_UINT32), OSL_OK);
    notes = watcher.WaitFor(5);
    ASSERT_EQ(notes.size(), 5u);
    infos = {notes[3].info, notes[4].info};
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, (std::vector<uint32_t>{3, 4}));

    // After StopMonitoring nothing more arrives: the task handles what is
    // queued before its shut-down message.
    EXPECT_EQ(repository->StopMonitoring(&watcher), OSL_OK);
    // One call removes the four monitors of this receiver, so the second finds nothing.
    EXPECT_EQ(repository->StopMonitoring(&watcher), OSL_NOT_FOUND);
    ASSERT_EQ(rownum.SetValue(31u, oslKEY_UINT32), OSL_OK);
    ASSERT_EQ(repository->CommitChanges(), OSL_OK);
    ASSERT_EQ(watcher.End(), OSL_OK);
    // Read without the lock, which is possible because the task has ended.
    EXPECT_EQ(watcher.notes.size(), 5u);

    // A key without a row is said and not sent.
    MonitorRegistration registration{9, 1, 0, 0, &watcher};
    cfgKey odd;
    cfg_stringToKey(&odd, "app.97.ansi.nosuchword");
    log.Clear();
    SendMonitorMsg(&odd, &registration);
    EXPECT_EQ(log.Text(), "c>SendMonitorMsg bad key! app.97.ansi.?0?\n");
    EXPECT_EQ(watcher.PendingCount(), 0u);

    EXPECT_EQ(repository->MonitorKey(nullptr, 1, &watcher, false), OSL_BAD_PARAMETER);
    oslKey loose(&st);
    EXPECT_EQ(repository->MonitorKey(&loose, 1, &watcher, false), OSL_BAD_PARAMETER);
}

TEST(MonitorMessage, TheKeyIsHandedOutOnce) {
    // A message without a key answers the same way as one whose key has been taken.
    MonitorMsg message(7, nullptr);
    oslKey* key = nullptr;
    EXPECT_EQ(message.GetKey(nullptr, false), OSL_BAD_PARAMETER);
    EXPECT_EQ(message.GetKey(&key, true), OSL_ACCESS_DENIED);
}

// The registration cannot be made when the database did not start: the
// failure comes back and nothing stays registered.
int MonitorWithoutADatabase() {
    // A folder that does not exist makes the start fail, yet Instance still returns an object to
    // call. The return codes tell which step went wrong.
    cfgF_SetFolder("/nonexistent/cfg-folder");
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (st != OSL_NO_MEMORY || !repository) return 1;
    oslBranch branch(&st);
    branch.SetRoot("app.97.ansi");
    oslKey key(&st, &branch, Word("termno"));
    if (st != OSL_NO_MEMORY) return 2;
    // Serves as a non-null address only. The registrations must fail, so no message is to be sent
    // through it.
    MonitorMsg::Receiver* receiver = reinterpret_cast<MonitorMsg::Receiver*>(&branch);
    if (repository->MonitorKey(&key, 1, receiver, false) != OSL_SERVICE_UNAVAILABLE) return 3;
    if (repository->MonitorBranch(&branch, true, 2, receiver, true) != OSL_SERVICE_UNAVAILABLE)
        return 4;
    if (repository->StopMonitoring(receiver) != OSL_NOT_FOUND) return 5;
    return 0;
}

TEST(RepositoryStart, FailedRegistrationsAreReported) {
    // This style runs the child from a fresh start of the test binary, so the failed start meets
    // no database state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(MonitorWithoutADatabase()), ::testing::ExitedWithCode(0), "");
}

// A commit is on disk when it returns: killed right after, the next start
// reads it; what was not committed is gone.
TEST(RepositoryStart, ACommitSurvivesAKill) {
    LogCapture log;
    FlashFolder folder;
    std::string path = folder.path;
    // Both keys of a process share one branch; the second call just sets the same root again.
    auto key = [](oslBranch* branch, const char* word) {
        oslStatus st;
        branch->SetRoot("app.97.ansi.screen");
        return new oslKey(&st, branch, Word(word));
    };
    int status = ChildStatus([&] {
        cfgF_SetFolder(path.c_str());
        oslStatus st;
        oslRepository* repository = oslRepository::Instance(&st);
        if (st) return 1;
        oslBranch branch(&st);
        oslKey* rows = key(&branch, "rownum");
        oslKey* cols = key(&branch, "colnum");
        if (rows->SetValue(33u, oslKEY_UINT32) || repository->CommitChanges()) return 2;
        // Stays uncommitted, so the next process must read the default 80 and not 100.
        if (cols->SetValue(100u, oslKEY_UINT32)) return 3;
        // This signal cannot be caught, so no destructor or exit handler gets to write anything;
        // only what the commit put on disk remains.
        raise(SIGKILL);
        return 4;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    int code = RunInChild([&] {
        cfgF_SetFolder(path.c_str());
        oslStatus st;
        oslRepository::Instance(&st);
        if (st) return 1;
        oslBranch branch(&st);
        uint32_t rows = 0, cols = 0;
        key(&branch, "rownum")->GetValue(&rows);
        key(&branch, "colnum")->GetValue(&cols);
        return rows == 33 && cols == 80 ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}

TEST(ConfigTask, CfgAndCfgfLinesReachTheirInterpreters) {
    oslStatus st = 1;
    oslConfigTask* task = oslConfigTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    oslConsoleTask* console = oslConsoleTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    EXPECT_EQ(task->End(), OSL_SERVICE_UNAVAILABLE) << "never started";
    auto log = std::make_unique<LogCapture>(); // after the console, which takes the log over
    ASSERT_EQ(task->Start(), OSL_OK);
    EXPECT_EQ(task->Start(), OSL_SERVICE_UNAVAILABLE);

    ASSERT_EQ(console->DispatchLine("cfg debugLevel"), OSL_OK);
    ASSERT_EQ(console->DispatchLine("cfgf dx"), OSL_OK);
    const std::string want = "=== Debug is OFF ( 0 ).\n"
                             "Current debug level: 0\n";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The lines are interpreted on the task's thread, so the log is polled for up to ten seconds;
    // the comparison after the loop reports what was there on a timeout.
    while (log->Text() != want && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(log->Text(), want);
    log.reset();

    EXPECT_EQ(task->Handle(new ConsoleCommandMsg("other", "x")), OSL_CORRUPT_DATA);
    EXPECT_EQ(task->End(), OSL_OK);
    EXPECT_EQ(task->End(), OSL_SERVICE_UNAVAILABLE);
    // The task goes before the console, since it gives its names back to it.
    delete task;
    // Its names went back to the console.
    EXPECT_EQ(console->DispatchLine("cfg help"), OSL_NOT_FOUND);
    delete console;
}

} // namespace
