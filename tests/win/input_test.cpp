// The screen input queue: keys, taps and data per screen and in order, the
// blocking take, redirection, the ring's room, data handles, soft-key
// labels and the view requests, across threads.
#include "win/input.h"

#include "osl/oslLog.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/winPresentation.h"
#include "win/winServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises a screen's input queue from both ends: the test thread and extra writer threads queue
// keys, events and data, while the thread that owns the screen takes them out. ScreenTask supplies
// that owner thread, because calls such as getinput and softkey_register work on the calling
// thread's screen. The InputTest fixture starts the screen library and installs a sound recorder,
// so that a refusal can be checked by its sound as well as by its return value. FakePresentation
// stands in for the presentation manager where label signals and view requests are tested. Tests
// that post without naming a screen first choose the receiver with setforeground.
constexpr auto kDeadline = std::chrono::seconds(10);

// Sounds asked for, by number.
std::mutex soundLock;
// Shared by the threads that cause sounds and the test that reads the counts, so it is touched
// under soundLock.
std::map<int, int> sounds;
oslStatus RecordSound(int sound) {
    std::lock_guard<std::mutex> hold(soundLock);
    ++sounds[sound];
    return OSL_OK;
}
// Asking for a sound that was not played inserts a zero entry and returns 0.
int Sounds(int sound) {
    std::lock_guard<std::mutex> hold(soundLock);
    return sounds[sound];
}

// A thread with a screen of its own, which runs what it is given on that
// thread (the calls that act on the caller's screen).
class ScreenTask {
public:
    // The constructor returns once the worker has tried to make its screen, so screen is already
    // set for the caller. The thread is started in the body, not in the initialiser list, because
    // it uses the mutex, the condition variable and the flags, which are declared after it.
    explicit ScreenTask(const char* id) {
        thread = std::thread([this, id] {
            bool ok = makescreen(40, 10, id, "") == 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                // Stays null when makescreen fails. getscreen has to be called here, as it answers
                // for the calling thread.
                screen = ok ? getscreen() : nullptr;
                started = true;
            }
            changed.notify_all();
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    // One condition variable serves both directions: the worker waits here for a
                    // job or the stop, and the caller waits for the start or the end of a job.
                    // That is why the signals use notify_all.
                    changed.wait(hold, [this] { return stop || job_ != nullptr; });
                    // Reached with no job only when stop is set; a job that is still pending at
                    // the stop is run first.
                    if (job_ == nullptr) break;
                    // A copy is run and job_ stays set meanwhile, since Run takes a null job_ as
                    // the sign that the call has finished.
                    job = job_;
                }
                job();
                {
                    std::lock_guard<std::mutex> hold(lock);
                    job_ = nullptr;
                }
                changed.notify_all();
            }
            // Must run on this thread to reach its own screen. It also runs when a job has already
            // destroyed the screen, as one test does.
            scr_Destroy();
        });
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return started; });
    }
    ~ScreenTask() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    // Runs f on the task's thread and waits for it.
    void Run(const std::function<void()>& f) {
        // Blocks until the job has returned, so f may capture the caller's locals by reference.
        // There is one job slot: calls must come from one thread at a time, and not from within a
        // job, which would wait for its own end.
        std::unique_lock<std::mutex> hold(lock);
        job_ = f;
        changed.notify_all();
        changed.wait(hold, [this] { return job_ == nullptr; });
    }
    // Everything that waits in the task's queue, taken with getinput.
    std::vector<int> Drain() {
        // Checking inputpending before each getinput keeps the owner from blocking on an empty
        // queue. For an event the list holds just its code, as the parameters are not fetched.
        std::vector<int> got;
        Run([&] {
            while (inputpending())
                got.push_back(getinput());
        });
        return got;
    }

    // Written under the lock before started is set, so it can be read without the lock once the
    // constructor has returned.
    ScreenRecord* screen = nullptr;

private:
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> job_;
    bool started = false, stop = false;
};

// A presentation manager that records the requests and can refuse them.
class FakePresentation : public winPresentation {
public:
    struct Request {
        int op;
        ScreenRecord* screen;
        int32_t value;
        uint8_t ch;
        uint16_t code;
    };
    // Installs itself for its lifetime and puts the previous presentation manager back at the end,
    // so nested or successive fakes must be destroyed in reverse order.
    FakePresentation() { previous = win_SetPresentation(this); }
    ~FakePresentation() override { win_SetPresentation(previous); }
    oslStatus Deliver(WindowingMsg* m) override {
        // A refused message is neither recorded nor deleted; this object takes over a message only
        // when it returns OSL_OK.
        if (refuse != OSL_OK) return refuse;
        {
            std::lock_guard<std::mutex> hold(lock);
            // The fields are copied out because the message is deleted just below.
            requests.push_back({m->op, m->GetScreen(), m->value, m->ch, m->code});
        }
        delete m;
        return OSL_OK;
    }
    void StatusRegionChanged() override { ++statusSignals; }

    oslStatus refuse = OSL_OK;
    // Atomic because a signal can come from a task's thread while the test reads the count.
    std::atomic<int> statusSignals{0};
    std::mutex lock;
    std::vector<Request> requests;

private:
    winPresentation* previous;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        previousPlayer = win_SetSoundPlayer(&RecordSound);
        // The counts are global and would otherwise carry over from the test before.
        std::lock_guard<std::mutex> hold(soundLock);
        sounds.clear();
    }
    // Runs after the test body's locals are gone, so sounds made while a ScreenTask shuts down
    // still reach the recorder.
    void TearDown() override { win_SetSoundPlayer(previousPlayer); }

    winSoundPlayer previousPlayer = nullptr;
};

// Gives the two 16-bit words that spell a four-character screen id in a key sequence, in the order
// they must follow KEY_REDIRECT.
std::vector<uint16_t> Words(const char* id) {
    uint16_t w[2];
    inq_IdWords(id, w);
    return {w[0], w[1]};
}

// Lets the case table mix literal keys with id words that are computed at run time.
std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Takes four characters by length, without relying on a terminator; an empty string means that no
// screen is in front.
std::string ForegroundId() {
    ScreenRecord* s = scrreg_Foreground();
    return s ? std::string(s->id, 4) : "";
}

TEST_F(InputTest, GetinputBlocksUntilInputAndTheWakeUpReturnsMinusOne) {
    ScreenTask reader("Rdr1");
    ASSERT_NE(reader.screen, nullptr);
    std::vector<int> got;
    std::atomic<bool> done{false};
    // Run blocks its caller, so the blocking read needs a helper thread to leave the test free to
    // post.
    std::thread waiting([&] {
        reader.Run([&] {
            for (int i = 0; i < 3; ++i)
                got.push_back(getinput());
        });
        done = true;
    });
    // Nothing queued yet: the reader is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    const uint16_t keys[] = {0x41, 0x42};
    EXPECT_EQ(scr_putkeys(keys, 2, reader.screen), 1);
    // The wake-up is queued behind the two keys, so it ends the third getinput and not the first.
    EXPECT_EQ(wakeinput(1, reader.screen), 1);
    waiting.join();
    // Read after the join, when the reader no longer touches the vector.
    EXPECT_EQ(got, (std::vector<int>{0x41, 0x42, -1}));
    EXPECT_EQ(Sounds(0), 0);
}

TEST_F(InputTest, RedirectionSendsTheRestToTheNamedScreen) {
    ScreenTask current("Curr"), calc("Calc");
    // A marker followed by two id words switches the receiver for the rest of the keys and brings
    // that screen to the front. In the last case the leading words of "Calc" have no marker before
    // them, so they reach "Curr" as plain keys; then 0x31 goes to "Calc", and the second marker
    // sends 0x32 back to "Curr".
    struct {
        const char* name;
        std::vector<uint16_t> keys;
        std::vector<int> toCurrent, toCalc;
        const char* foreground;
    } cases[] = {
        {"named screen",
         Join({{0x41, KEY_REDIRECT}, Words("Calc"), {0x42}}),
         {0x41},
         {0x42},
         "Calc"},
        {"no screen has the id: marker and id dropped",
         Join({{0x41, KEY_REDIRECT}, Words("Nope"), {0x42}}),
         {0x41, 0x42},
         {},
         "Curr"},
        {"one word after the marker", {0x41, KEY_REDIRECT, 0x58}, {0x41, 0x58}, {}, "Curr"},
        {"the marker last", {0x41, KEY_REDIRECT}, {0x41}, {}, "Curr"},
        {"back and forth",
         Join({Words("Calc"),
               {KEY_REDIRECT},
               Words("Calc"),
               {0x31, KEY_REDIRECT},
               Words("Curr"),
               {0x32}}),
         {Words("Calc")[0], Words("Calc")[1], 0x32},
         {0x31},
         "Curr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case can leave "Calc" in front, so the starting receiver is set again each time.
        ASSERT_EQ(setforeground("Curr"), OSL_OK);
        const int expected = 1;
        // The result is 1 even where a marker or an unknown id is dropped: that does not count as
        // a refusal.
        EXPECT_EQ(postkeys(c.keys.data(), int(c.keys.size())), expected);
        EXPECT_EQ(current.Drain(), c.toCurrent);
        EXPECT_EQ(calc.Drain(), c.toCalc);
        EXPECT_EQ(ForegroundId(), c.foreground);
    }
}

TEST_F(InputTest, AnItemThatDoesNotFitIsRefusedWithTheBellAndNothingIsOverwritten) {
    ScreenTask task("Ring");
    ScreenRecord* s = task.screen;
    // 255 keys fit; the 256th does not.
    std::vector<uint16_t> keys;
    // Distinct values, 0x100 to 0x1FE, so that an overwritten or misplaced key shows in the
    // comparison.
    for (int i = 0; i < 255; ++i)
        keys.push_back(uint16_t(0x100 + i));
    EXPECT_EQ(scr_putkeys(keys.data(), 255, s), 1);
    const uint16_t one = 0x41;
    EXPECT_EQ(scr_putkeys(&one, 1, s), 0);
    EXPECT_EQ(Sounds(0), 1);
    std::vector<int> expected(keys.begin(), keys.end());
    EXPECT_EQ(task.Drain(), expected);

    // With room for six entries an event is refused whole; keys still fit.
    EXPECT_EQ(scr_putkeys(keys.data(), 249, s), 1);
    EXPECT_EQ(postevent(s, 1, 2, KEY_TAP_CELL), WIN_FAILURE);
    EXPECT_EQ(Sounds(0), 2);
    const uint16_t more[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Keys are taken one by one, unlike an event: 249 are queued, so 1 to 6 fill the ring up to
    // 255 while 7 and 8 are dropped. The call reports 0 although part of it was queued, and the
    // bell sounds once, not once per lost key.
    EXPECT_EQ(scr_putkeys(more, 8, s), 0); // six of them fit
    EXPECT_EQ(Sounds(0), 3);
    expected.assign(keys.begin(), keys.begin() + 249);
    for (int k = 1; k <= 6; ++k)
        expected.push_back(k);
    EXPECT_EQ(task.Drain(), expected);

    // Empty again: an event goes in whole and comes out whole.
    EXPECT_EQ(postevent(s, 3, 4, KEY_TAP_OUTSIDE), WIN_OK);
    int32_t column = 0, row = 0;
    task.Run([&] {
        EXPECT_EQ(getinput(), KEY_TAP_OUTSIDE);
        EXPECT_EQ(lasteventparams(&column, &row), 0);
        // Nothing may be left over: the event's parameters must have been taken out together with
        // its code.
        EXPECT_FALSE(inputpending());
    });
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 4);
}

TEST_F(InputTest, EventCodesAreQueuedOnlyAsEvents) {
    ScreenTask task("Evnt");
    // As a key, an event code would take the keys after it for its words.
    const uint16_t keys[] = {0x41, KEY_TAP_CELL, 0x42, KEY_DATA, 0x43};
    // The two event codes are dropped silently; the call still returns 1 and the keys around them
    // go in.
    EXPECT_EQ(scr_putkeys(keys, 5, task.screen), 1);
    EXPECT_EQ(task.Drain(), (std::vector<int>{0x41, 0x42, 0x43}));
    // The reverse rule: postevent refuses a code that is an ordinary key, and queues nothing.
    EXPECT_EQ(postevent(task.screen, 1, 2, 0x41), WIN_BAD_ARGUMENT);
    EXPECT_TRUE(task.Drain().empty());
}

TEST_F(InputTest, DataEventsCarryAHandleOfTheQueuesOwnCopy) {
    {
        oslLogSink quiet = osl_SetLogSink([](const char*, va_list) {});
        res_UseFile("/nonexistent/QilData.bin");
        ini_chs(); // UTF-8 is built in
        osl_SetLogSink(quiet);
    }
    ScreenTask task("Data");
    ASSERT_EQ(setforeground("Data"), OSL_OK);

    // 40 bytes of UTF-8.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln: 10 \xE2\x82\xAC, fertig und gu";
    // Guards the length 40 that is written out in the postdata call below.
    ASSERT_EQ(utf8.size(), 40u);
    const std::u16string ucs2 = u"Gr\u00FC\u00DFe aus K\u00F6ln: 10 \u20AC, fertig und gu";
    std::string sent = utf8;
    // The length is also placed in the upper 16 bits of the first argument here; the later calls
    // pass the bare CS_ID_UTF8 and are accepted too.
    EXPECT_EQ(postdata(CS_ID_UTF8 | 40u << 16, 40, reinterpret_cast<const uint8_t*>(sent.data())),
              0);
    sent.assign(sent.size(), 'x'); // the queue has its own copy
    // Sound 3 goes with accepted data. The refusals further down leave its count at 1 and raise
    // the bell, sound 0, instead.
    EXPECT_EQ(Sounds(3), 1);
    EXPECT_EQ(postevent(task.screen, 7, 8, KEY_TAP_CELL), 0);
    // Made up: a data event whose handle names nothing.
    EXPECT_EQ(postevent(task.screen, 0x1234, 0x0101, KEY_DATA), 0);

    task.Run([&] {
        unistring* text = buf_Create(&buf_TextPolicy, 0);
        // An ASSERT inside the lambda ends just the lambda, not the test body.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(getinput(), KEY_DATA);
        EXPECT_EQ(eventdatatext(text), 0);
        EXPECT_EQ(std::u16string(uni_Units(text), size_t(uni_Count(text))), ucs2);
        EXPECT_EQ(eventdatatext(text), 0); // read in place: again the same
        EXPECT_EQ(uni_Count(text), int(ucs2.size()));
        // The next event with parameters lets the copy go.
        EXPECT_EQ(getinput(), KEY_TAP_CELL);
        // After an event that carries no data the call succeeds and leaves the text empty. The
        // same holds below for a handle that names nothing, so callers must look at the count, not
        // the result.
        EXPECT_EQ(eventdatatext(text), 0);
        EXPECT_EQ(uni_Count(text), 0);
        EXPECT_EQ(getinput(), KEY_DATA);
        EXPECT_EQ(eventdatatext(text), 0);
        EXPECT_EQ(uni_Count(text), 0);
        buf_Free(text);
    });

    // Refused: too long, no room, no foreground screen.
    std::vector<uint8_t> big(0x10000, 'a');
    // 0x10000 is one more than 16 bits can hold, so the length itself is refused as a bad
    // argument.
    EXPECT_EQ(postdata(CS_ID_UTF8, 0x10000, big.data()), WIN_BAD_ARGUMENT);
    // 250 keys leave 5 of the 255 entries, too few for a data event.
    std::vector<uint16_t> keys(250, 0x41);
    EXPECT_EQ(scr_putkeys(keys.data(), 250, task.screen), 1);
    EXPECT_EQ(postdata(CS_ID_UTF8, 3, big.data()), WIN_FAILURE);
    EXPECT_EQ(Sounds(0), 1);
    EXPECT_EQ(Sounds(3), 1);
    // Exactly the 250 keys: the refused data left no part of itself in the ring.
    EXPECT_EQ(task.Drain().size(), 250u);
    // Data still queued when the screen goes is freed with it (the leak
    // checker of the sanitizer build watches this).
    EXPECT_EQ(postdata(CS_ID_UTF8, 3, big.data()), 0);
    EXPECT_EQ(postdata(CS_ID_UTF8, 3, big.data()), 0);
}

TEST_F(InputTest, PostdataWithoutAForegroundScreenQueuesNothing) {
    ScreenTask task("Gone");
    ASSERT_EQ(setforeground("Gone"), OSL_OK);
    // The thread lives on without its screen. No other task exists here, so no foreground screen
    // remains to receive anything.
    task.Run([] { scr_Destroy(); });
    const uint8_t bytes[] = {'a'};
    EXPECT_EQ(postdata(CS_ID_UTF8, 1, bytes), WIN_FAILURE);
    const uint16_t key = 0x41;
    EXPECT_EQ(postkeys(&key, 1), 0);
    // With a null screen there is no named receiver, and without a foreground screen none is
    // woken, hence 0.
    EXPECT_EQ(wakeinput(1, nullptr), 0);
    EXPECT_EQ(Sounds(3), 0);
}

TEST_F(InputTest, MakingTheScreenAgainEmptiesItsQueue) {
    ScreenTask task("Anew");
    ASSERT_EQ(setforeground("Anew"), OSL_OK);
    const uint8_t bytes[] = {'a', 'b'};
    EXPECT_EQ(postdata(CS_ID_UTF8, 2, bytes), 0);
    const uint16_t key = 0x41;
    EXPECT_EQ(postkeys(&key, 1), 1);
    char16_t label[INQ_LABEL_CELLS];
    task.Run([&] {
        EXPECT_EQ(softkey_register(KEY_F1, u"Old"), 0);
        // The same id on the same thread re-makes the screen; the queued data event, the key and
        // the label must all go.
        EXPECT_EQ(makescreen(20, 5, "Anew", ""), 0);
        EXPECT_FALSE(inputpending());
    });
    // Uses the pointer taken when the task started, so this relies on the re-made screen keeping
    // its record.
    EXPECT_FALSE(softkey_label(task.screen, KEY_F1, label));
    // The queue works as new.
    EXPECT_EQ(postkeys(&key, 1), 1);
    EXPECT_EQ(task.Drain(), std::vector<int>{0x41});
}

TEST_F(InputTest, SoftKeyLabels) {
    // Declared before the task so that it is destroyed after it and is still installed while the
    // screen goes away.
    FakePresentation presentation;
    ScreenTask task("Soft");
    ASSERT_EQ(setforeground("Soft"), OSL_OK);
    const int signalsBefore = presentation.statusSignals.load();
    char16_t label[INQ_LABEL_CELLS];
    task.Run([&] {
        EXPECT_EQ(softkey_register(KEY_F1, u"Save"), 0);
        // Labels of one key stack up: the newest is shown, and deregistering it brings back the
        // one below. F1 goes from "Again" to "Save" and then to no label.
        EXPECT_EQ(softkey_register(KEY_F1, u"Again"), 0);
        EXPECT_EQ(softkey_register(KEY_F2, u"Twelve chars"), 0);
        EXPECT_EQ(softkey_register(KEY_F3, nullptr), WIN_BAD_ARGUMENT);
    });
    EXPECT_TRUE(softkey_label(task.screen, KEY_F1, label));
    EXPECT_EQ(std::u16string(label), u"Again");
    EXPECT_TRUE(softkey_label(task.screen, KEY_F2, label));
    // The text is cut to nine characters and still ends with a zero.
    EXPECT_EQ(std::u16string(label), u"Twelve ch");
    EXPECT_FALSE(softkey_label(task.screen, KEY_F3, label));
    // A lookup that finds nothing still writes an empty string into the caller's buffer.
    EXPECT_EQ(label[0], 0);
    task.Run([&] { EXPECT_EQ(softkey_deregister(KEY_F1), 0); });
    EXPECT_TRUE(softkey_label(task.screen, KEY_F1, label));
    EXPECT_EQ(std::u16string(label), u"Save");
    task.Run([&] {
        EXPECT_EQ(softkey_deregister(KEY_F1), 0);
        EXPECT_EQ(softkey_deregister(KEY_F1), WIN_BAD_ARGUMENT);
    });
    EXPECT_FALSE(softkey_label(task.screen, KEY_F1, label));
    // Every change of the foreground screen's labels told the status region.
    EXPECT_EQ(presentation.statusSignals.load() - signalsBefore, 5);

    // Not in front: the status region is not told.
    ScreenTask other("Othr");
    ASSERT_EQ(setforeground("Othr"), OSL_OK);
    // Counted after setforeground, so that a signal caused by the switch itself would not disturb
    // the comparison.
    const int signalsNow = presentation.statusSignals.load();
    task.Run([&] { EXPECT_EQ(softkey_register(KEY_F4, u"Back"), 0); });
    EXPECT_EQ(presentation.statusSignals.load(), signalsNow);
    EXPECT_TRUE(softkey_label(task.screen, KEY_F4, label));
}

TEST_F(InputTest, LabelsAreReadSafelyWhileTheirOwnerChangesThem) {
    ScreenTask task("Lbls");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char16_t label[INQ_LABEL_CELLS];
        while (!stop.load()) {
            // Between a deregistration and the next registration there is no label, so a false
            // result is normal here. What must not appear is a text mixed from both labels.
            if (softkey_label(task.screen, KEY_F1, label)) {
                const std::u16string text(label);
                EXPECT_TRUE(text == u"First" || text == u"Second") << text.size();
            }
        }
    });
    task.Run([&] {
        for (int i = 0; i < 2000; ++i) {
            softkey_register(KEY_F1, (i & 1) ? u"Second" : u"First");
            softkey_deregister(KEY_F1);
        }
    });
    stop = true;
    reader.join();
}

TEST_F(InputTest, ViewRequestsReachThePresentationManager) {
    FakePresentation presentation;
    ScreenTask task("View");
    ScreenRecord* s = task.screen;
    int results[6] = {};
    task.Run([&] {
        results[0] = scr_ViewAdd("A title of twenty chars", 7, nullptr);
        results[1] = scr_ViewSetKind(0x10);
        results[2] = scr_ViewSetFlags(0x1234);
        results[3] = scr_ViewSolo();
        results[4] = scr_ViewRemove();
        // The null title comes last on purpose: it has to wipe the title that the first call
        // stored in the screen.
        results[5] = scr_ViewAdd(nullptr, 2, nullptr);
    });
    for (int r : results)
        EXPECT_EQ(r, 0);
    // An ASSERT, because the lines below index six entries.
    ASSERT_EQ(presentation.requests.size(), 6u);
    const auto& q = presentation.requests;
    EXPECT_EQ(q[0].op, WindowingMsg::VIEW_ADD);
    EXPECT_EQ(q[0].screen, s);
    EXPECT_EQ(q[0].value, 7);
    EXPECT_EQ(q[1].op, WindowingMsg::VIEW_KIND);
    EXPECT_EQ(q[1].ch, 0x10);
    EXPECT_EQ(q[2].op, WindowingMsg::VIEW_FLAGS);
    // The flags request names no screen, unlike the first one; its value travels in code rather
    // than in value.
    EXPECT_EQ(q[2].screen, nullptr);
    EXPECT_EQ(q[2].code, 0x1234);
    EXPECT_EQ(q[3].op, WindowingMsg::VIEW_SOLO);
    EXPECT_EQ(q[4].op, WindowingMsg::VIEW_REMOVE);
    EXPECT_EQ(q[5].value, 2);
    // Without a title the 16 characters are zeros.
    EXPECT_EQ(std::string(s->title, 16), std::string(16, '\0'));

    task.Run([&] { scr_ViewAdd("Calculator", 1, nullptr); });
    // Ten letters and six zeros. The explicit length is needed because a plain literal would end
    // at the first zero.
    EXPECT_EQ(std::string(s->title, 16), std::string("Calculator\0\0\0\0\0\0", 16));
    task.Run([&] { scr_ViewAdd("Sixteen chars!!!", 1, nullptr); });
    // Sixteen characters fill the field with no room for a terminator, so the title must be read
    // by length.
    EXPECT_EQ(std::string(s->title, 16), "Sixteen chars!!!");

    presentation.refuse = OSL_SERVICE_UNAVAILABLE;
    task.Run([&] { results[0] = scr_ViewRemove(); });
    // The manager's own status is not passed on; the caller sees the general WIN_FAILURE.
    EXPECT_EQ(results[0], WIN_FAILURE);
    // A thread without a screen.
    std::thread([&] { results[1] = scr_ViewSolo(); }).join();
    EXPECT_EQ(results[1], WIN_FAILURE);
}

// Several writers at once, the ring full at times: every key and every
// tap of each writer arrives once, in that writer's order, whole.
TEST_F(InputTest, WritersOnSeveralThreadsKeepTheirOrder) {
    ScreenTask task("Many");
    ASSERT_EQ(setforeground("Many"), OSL_OK);
    constexpr int kWriters = 3, kKeys = 400, kTaps = 150;
    std::vector<int> keysGot;
    std::vector<std::pair<int32_t, int32_t>> tapsGot;
    std::thread reading([&] {
        task.Run([&] {
            // Stops by count, 1200 keys and 150 taps, so that the blocking getinput is not called
            // again after the last item.
            while (keysGot.size() < kWriters * kKeys || tapsGot.size() < kTaps) {
                const int entry = getinput();
                if (entry == KEY_TAP_CELL) {
                    int32_t c, r;
                    // The parameters belong to the event taken last, so they are fetched before
                    // the next getinput.
                    lasteventparams(&c, &r);
                    tapsGot.push_back({c, r});
                } else {
                    keysGot.push_back(entry);
                }
            }
        });
    });
    // Limits how long the writers retry against a full ring.
    const auto giveUp = std::chrono::steady_clock::now() + kDeadline;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kKeys; ++i) {
                // The top four bits name the writer and the lower twelve the position: w = 1, i =
                // 5 gives 0x2005. 399 is well below 0x1000, so the ranges do not overlap.
                const uint16_t key = uint16_t(0x1000 * (w + 1) + i);
                // One key per call: a refused single key has left nothing in the ring, so
                // repeating it cannot duplicate it. A longer run could be queued in part and then
                // sent twice.
                while (postkeys(&key, 1) != 1 && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::yield();
            }
        });
    writers.emplace_back([&] {
        for (int i = 0; i < kTaps; ++i)
            while (postevent(task.screen, i, 0x5A5A, KEY_TAP_CELL) != 0 &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
    });
    for (std::thread& t : writers)
        t.join();
    reading.join();

    std::map<int, std::vector<int>> perWriter;
    // Splits the mixed stream by writer; order between writers is left open, order within one is
    // checked below.
    for (int k : keysGot)
        perWriter[k >> 12].push_back(k & 0xFFF);
    for (int w = 1; w <= kWriters; ++w) {
        ASSERT_EQ(perWriter[w].size(), size_t(kKeys)) << w;
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(perWriter[w][i], i) << w;
    }
    // A corrupted key outside the three ranges would have created a further entry in the map.
    EXPECT_EQ(perWriter.size(), size_t(kWriters));
    ASSERT_EQ(tapsGot.size(), size_t(kTaps));
    // The column carries the order and the fixed row 0x5A5A shows that both words of a tap stayed
    // together.
    for (int i = 0; i < kTaps; ++i)
        EXPECT_EQ(tapsGot[i], (std::pair<int32_t, int32_t>{i, 0x5A5A})) << i;
}

} // namespace
