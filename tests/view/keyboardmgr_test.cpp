/*
 * Drives the keyboard manager through its public calls and reads the results from recording
 * receivers and a recording indicator. The fixture installs the indicator factory before a manager
 * exists, then Make writes a key-map file to a temporary folder and gets the manager there.
 * Recorder takes messages on the sending thread, so its lists can be checked once a send returns,
 * while KeyTask queues them for its own thread and must be waited for. Two tests send from other
 * threads, to check the toggle permission and the order of delivery.
 */
#include "view/KeyboardMgr.h"

#include "view_support.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the mapping indicator was told, for the manager under test.
struct IndicatorLog {
    std::mutex lock;
    std::vector<std::string> labels; // "1:On@0" = value, label, attribute
    std::vector<int> states;
};
// Global because the factory is a plain function that gets no pointer to the fixture; set in SetUp
// and cleared only after the manager is gone.
IndicatorLog* indicatorLog = nullptr;

class RecordingIndicator : public KeyMapIndicator {
public:
    oslStatus AddLabel(const char16_t* label, uint8_t attribute, int value) override {
        std::string text = std::to_string(value) + ":";
        // Narrows each UTF-16 unit to a char, which keeps ASCII labels readable: "Map" with value
        // 1 and attribute 0 becomes "1:Map@0".
        for (const char16_t* p = label; *p; ++p)
            text += char(*p);
        text += "@" + std::to_string(attribute);
        std::lock_guard<std::mutex> guard(indicatorLog->lock);
        indicatorLog->labels.push_back(text);
        return OSL_OK;
    }
    oslStatus SetState(int value) override {
        std::lock_guard<std::mutex> guard(indicatorLog->lock);
        indicatorLog->states.push_back(value);
        return OSL_OK;
    }
};

KeyMapIndicator* MakeRecording(oslStatus* status) {
    *status = OSL_OK;
    return new RecordingIndicator;
}

// Takes keys and touches in the sender's thread; can refuse them.
class Recorder : public KeyMsg::Receiver, public TouchMsg::Receiver {
public:
    oslStatus Receive(KeyMsg* m) override {
        // A refused message is neither recorded nor deleted: it stays the sender's to free.
        // Accepted ones are deleted here.
        if (refuse != OSL_OK) return refuse;
        std::lock_guard<std::mutex> guard(lock);
        keys.push_back(m->GetKey());
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(KeyMsg* m) override {
        delete m;
        return OSL_OK;
    }
    oslStatus Receive(TouchMsg* m) override {
        std::lock_guard<std::mutex> guard(lock);
        touches.push_back({m->x, m->y});
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(TouchMsg* m) override {
        delete m;
        return OSL_OK;
    }
    std::vector<uint16_t> Keys() {
        std::lock_guard<std::mutex> guard(lock);
        return keys;
    }

    oslStatus refuse = OSL_OK;
    std::mutex lock;
    std::vector<uint16_t> keys;
    std::vector<std::pair<int32_t, int32_t>> touches;
};

class KeyboardMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        indicatorLog = &log;
        previousFactory = keymgr_SetIndicatorFactory(&MakeRecording);
    }
    void TearDown() override {
        // Goes first, while the factory and indicatorLog are still in place, since
        // RecordingIndicator uses the pointer unchecked.
        delete manager;
        keymgr_SetIndicatorFactory(previousFactory);
        indicatorLog = nullptr;
    }
    // Makes the manager with this key-map file (none: no file).
    void Make(const char* file) {
        if (file) dir.Write("OpenOVMap.txt", file);
        // Stays in effect until Make returns, so that Instance below runs within it. An empty
        // string still writes a file; only nullptr leaves it out.
        viewtest::InDir in(dir.path);
        oslStatus st = 1;
        manager = KeyboardMgr::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_NE(manager, nullptr);
    }
    std::vector<int> States() {
        std::lock_guard<std::mutex> guard(log.lock);
        return log.states;
    }

    viewtest::TempDir dir;
    IndicatorLog log;
    KeyMapIndicatorFactory previousFactory = nullptr;
    // Owned by the fixture; a test that deletes it sets it to null, or TearDown would delete it
    // twice.
    KeyboardMgr* manager = nullptr;
};

TEST_F(KeyboardMgrTest, OneInstanceUntilDeleted) {
    Make(nullptr);
    oslStatus st = 1;
    EXPECT_EQ(KeyboardMgr::Instance(&st), manager);
    EXPECT_EQ(st, OSL_OK);
    delete manager;
    manager = nullptr;
    // Deleting it clears the instance: the next call makes a new one.
    manager = KeyboardMgr::Instance(&st);
    // Compared with null and not with the old address, because the allocator may hand out the same
    // address again.
    EXPECT_NE(manager, nullptr);
}

TEST_F(KeyboardMgrTest, KeyboardKeysAreRemappedOnlyWithTheMapFlag) {
    Make("# F1 becomes the Display Menu, a becomes b\n"
         "0xE001 0xE041\n"
         "97 98\n"
         "97 99\n" // never used: the first rule wins
         "0xE00B 0xE07E\n");
    Recorder r;
    ASSERT_EQ(manager->RegisterReceivers(&r), OSL_OK);
    EXPECT_EQ(manager->MapKey(97), 98);
    EXPECT_EQ(manager->MapKey(100), 100);
    EXPECT_EQ(manager->SendKey(KEY_F1, 1), OSL_OK);
    EXPECT_EQ(manager->SendKey(KEY_F1, 0), OSL_OK); // the toolbar's F1
    EXPECT_EQ(manager->SendKey(97, 1), OSL_OK);
    EXPECT_EQ(manager->SendKey(100, 1), OSL_OK);
    // A rule that yields the toggle code delivers it as an ordinary key.
    EXPECT_EQ(manager->SendKey(KEY_F11, 1), OSL_OK);
    // In order: F1 mapped, F1 without the flag, 97 by its first rule, 100 without a rule, and
    // F11's result. A toggle key typed here would be swallowed, as no line of the file allows it,
    // so the last entry shows that the toggle check looks at the key as sent, not as mapped.
    EXPECT_EQ(r.Keys(), (std::vector<uint16_t>{KEY_DISPLAY_MENU, KEY_F1, 98, 100, KEY_MAP_TOGGLE}));
    EXPECT_TRUE(manager->IsMappingOn());
}

TEST_F(KeyboardMgrTest, TheToggleKeyFollowsTheSecurityLevel) {
    Make("OnIndicator Map\nOffIndicator NoMap\n65 66\n");
    Recorder r;
    ASSERT_EQ(manager->RegisterReceivers(&r), OSL_OK);
    EXPECT_EQ(log.labels, (std::vector<std::string>{"1:Map@0", "2:NoMap@0"}));
    EXPECT_EQ(States(), (std::vector<int>{1}));
    EXPECT_FALSE(manager->IsToggleAllowed());

    // Not allowed: nothing delivered, mapping unchanged.
    EXPECT_EQ(manager->SendKey(KEY_MAP_TOGGLE, 1), OSL_OK);
    EXPECT_TRUE(manager->IsMappingOn());

    manager->SetToggleAllowed(true); // supervisor level
    EXPECT_EQ(manager->SendKey(KEY_MAP_TOGGLE, 1), OSL_OK);
    EXPECT_FALSE(manager->IsMappingOn());
    EXPECT_EQ(manager->SendKey(65, 1), OSL_OK);
    EXPECT_EQ(manager->SendKey(KEY_MAP_TOGGLE, 1), OSL_OK);
    EXPECT_EQ(manager->SendKey(65, 1), OSL_OK);
    EXPECT_EQ(manager->SendKey(KEY_MAP_TOGGLE, 0), OSL_OK); // off again
    EXPECT_FALSE(manager->IsMappingOn());

    // Below supervisor: mapping is forced on and the "on" label shows.
    manager->SetToggleAllowed(false);
    EXPECT_TRUE(manager->IsMappingOn());
    EXPECT_EQ(manager->SendKey(KEY_MAP_TOGGLE, 1), OSL_OK);
    EXPECT_TRUE(manager->IsMappingOn());
    EXPECT_EQ(r.Keys(), (std::vector<uint16_t>{65, 66}));
    // One entry per change: on at the start, then off, on, off by the three allowed toggles, then
    // on when the permission is withdrawn. The refused toggles add nothing.
    EXPECT_EQ(States(), (std::vector<int>{1, 2, 1, 2, 1}));
}

// Looks for a race: a toggle that passes the permission check before SetToggleAllowed(false) but
// acts after it would leave mapping off. The manager has to make check and switch one step against
// that call.
TEST_F(KeyboardMgrTest, NoToggleSwitchesMappingOffOnceTheLevelForbidsIt) {
    Make(nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread toggler([&] {
        while (!done) {
            manager->SendKey(KEY_MAP_TOGGLE, 1);
            ++sent;
        }
    });
    while (sent == 0)
        std::this_thread::yield();
    int switchedOff = 0;
    for (int i = 0; i < 100000 && switchedOff == 0; ++i) {
        manager->SetToggleAllowed(true);
        manager->SetToggleAllowed(false);
        // The toggle is forbidden from here until the next round.
        for (int k = 0; k < 3; ++k)
            switchedOff += !manager->IsMappingOn();
    }
    // The thread must be joined before TearDown deletes the manager it uses.
    done = true;
    toggler.join();
    EXPECT_EQ(switchedOff, 0);
}

TEST_F(KeyboardMgrTest, ToggleLinesOfTheFile) {
    // ToggleOn allows the toggle and fixes it, so a later drop in level does not take it away. A
    // following ToggleOff undoes both, as the last line counts.
    struct {
        const char* file;
        bool allowed, fixed, allowedAfterLevelDrop;
    } cases[] = {
        {"ToggleOn\n", true, true, true},
        {"ToggleOn\nToggleOff\n", false, false, false},
        {"toggleoff\nTOGGLEON\n", true, true, true},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Instance would return the existing manager with the old file's settings, so each case
        // needs a new one.
        delete manager;
        manager = nullptr;
        Make(c.file);
        EXPECT_EQ(manager->IsToggleAllowed(), c.allowed);
        EXPECT_EQ(manager->IsToggleFixed(), c.fixed);
        manager->SetToggleAllowed(true);
        manager->SetToggleAllowed(false);
        EXPECT_EQ(manager->IsToggleAllowed(), c.allowedAfterLevelDrop);
    }
}

TEST_F(KeyboardMgrTest, WithoutAFileThereAreNoRulesNoLabelsAndMappingIsOn) {
    Make(nullptr);
    EXPECT_EQ(manager->MapKey(65), 65);
    EXPECT_TRUE(manager->IsMappingOn());
    EXPECT_FALSE(manager->IsToggleAllowed());
    EXPECT_TRUE(log.labels.empty());
    // With no receiver a key is dropped and that is no error.
    EXPECT_EQ(manager->SendKey(65, 1), OSL_OK);
}

TEST_F(KeyboardMgrTest, ReceiversInRegistrationOrderAndTheFirstErrorStopsDelivery) {
    Make(nullptr);
    Recorder first, refusing, last, touchOnly;
    ASSERT_EQ(manager->RegisterReceivers(&first, &first), OSL_OK);
    ASSERT_EQ(manager->RegisterReceivers(nullptr, &touchOnly), OSL_OK);
    ASSERT_EQ(manager->RegisterReceivers(&refusing), OSL_OK);
    ASSERT_EQ(manager->RegisterReceivers(&last, &last), OSL_OK);

    EXPECT_EQ(manager->SendKey(65, 1), OSL_OK);
    refusing.refuse = OSL_REACHED_LIMIT; // its queue is full
    // first has taken 66 before refusing turns it down; last is never offered it, and the refusal
    // is the result of SendKey.
    EXPECT_EQ(manager->SendKey(66, 1), OSL_REACHED_LIMIT);
    EXPECT_EQ(first.Keys(), (std::vector<uint16_t>{65, 66}));
    EXPECT_EQ(last.Keys(), (std::vector<uint16_t>{65}));

    EXPECT_EQ(manager->SendTouch(10, -20), OSL_OK);
    EXPECT_EQ(first.touches, (std::vector<std::pair<int32_t, int32_t>>{{10, -20}}));
    EXPECT_EQ(touchOnly.touches, first.touches);
    EXPECT_EQ(last.touches, first.touches);
    EXPECT_TRUE(refusing.touches.empty());

    EXPECT_EQ(manager->Unregister(&refusing), OSL_OK);
    EXPECT_EQ(manager->Unregister(&refusing), OSL_NOT_FOUND);
    EXPECT_EQ(manager->SendKey(67, 1), OSL_OK);
    EXPECT_EQ(last.Keys(), (std::vector<uint16_t>{65, 67}));
}

// A task that takes keys on its own thread, as the presentation manager does.
class KeyTask : public oslTask, public KeyMsg::Receiver {
public:
    explicit KeyTask(oslStatus* st) : oslTask(st, OSL_PRIORITY_NORMAL, "KeyTask") {}
    // Runs on the sender's thread and only queues; Handle records on the task's thread. Post's
    // status goes back, so the caller learns of a key that was not queued.
    oslStatus Receive(KeyMsg* m) override { return Post(m); }
    oslStatus Handle(KeyMsg* m) override {
        std::lock_guard<std::mutex> guard(lock);
        keys.push_back(m->GetKey());
        delete m;
        return OSL_OK;
    }
    std::vector<uint16_t> Keys() {
        std::lock_guard<std::mutex> guard(lock);
        return keys;
    }

private:
    std::mutex lock;
    std::vector<uint16_t> keys;
};

TEST_F(KeyboardMgrTest, KeysFromSeveralThreadsReachATaskEachInItsOrder) {
    Make("0x100 0x200\n");
    oslStatus st = 1;
    auto task = std::make_unique<KeyTask>(&st);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(task->Start(), OSL_OK);
    ASSERT_EQ(manager->RegisterReceivers(task.get()), OSL_OK);

    constexpr int kThreads = 4, kKeys = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            // Each thread's keys: 0x1000 * (t + 1) + i; thread 0 also sends
            // the mapped key with and without the map flag.
            for (int i = 0; i < kKeys; ++i)
                manager->SendKey(uint16_t(0x1000 * (t + 1) + i), 1);
            if (t == 0) {
                manager->SendKey(0x100, 1);
                manager->SendKey(0x100, 0);
            }
        });
    for (std::thread& s : senders)
        s.join();
    const size_t total = kThreads * kKeys + 2;
    // The task may lag behind the senders, so poll until all 4 * 200 + 2 = 802 keys have arrived,
    // with a bound so that a lost key fails the test rather than hanging it.
    for (int spin = 0; spin < 10000 && task->Keys().size() < total; ++spin)
        oslSleep(1);
    // Unregistered before it ends, so the manager cannot post to a finished task.
    ASSERT_EQ(manager->Unregister(task.get()), OSL_OK);
    EXPECT_EQ(task->End(), OSL_OK);

    std::map<int, std::vector<uint16_t>> perThread;
    // The top four bits name the sender: 0x2005 >> 12 is 2, thread 1. 200 keys reach only 0xC7
    // above each base, so the groups never overlap; 0x100 and 0x200 fall into group 0.
    for (uint16_t k : task->Keys())
        perThread[k >> 12].push_back(k);
    ASSERT_EQ(task->Keys().size(), total);
    for (int t = 0; t < kThreads; ++t) {
        std::vector<uint16_t> expected;
        for (int i = 0; i < kKeys; ++i)
            expected.push_back(uint16_t(0x1000 * (t + 1) + i));
        EXPECT_EQ(perThread[t + 1], expected) << t;
    }
    EXPECT_EQ(perThread[0], (std::vector<uint16_t>{0x200, 0x100}));
}

} // namespace
