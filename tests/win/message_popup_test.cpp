// The message pop-up on the real window library: its screen, what it asks
// of the presentation manager (recorded at the library's seam), and how it
// ends.
#include "win/MessagePopup.h"

#include "win/ScreenRecord.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/winPresentation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
// Bounds the waits of a run that fails; a passing run polls and goes on as soon as the state it
// wants is there.
constexpr auto kDeadline = std::chrono::seconds(20);

// Keeps the operation (and, for the view kind, the flags) of each request.
class RecordingPresentation : public winPresentation {
public:
    // Ownership of the message passes in, so it is deleted here after its operation has been
    // noted; the lock is there because the pop-up's requests may arrive on another thread than the
    // one reading them.
    oslStatus Deliver(WindowingMsg* m) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            // A view kind request folds its flags into the low byte, so 0x20 is recorded as
            // VIEW_KIND * 0x100 + 0x20 and one comparison checks both.
            requests.push_back(m->op == WindowingMsg::VIEW_KIND ? m->op * 0x100 + m->ch : m->op);
        }
        delete m;
        return OSL_OK;
    }
    void StatusRegionChanged() override {}
    std::vector<int> Requests() {
        std::lock_guard<std::mutex> hold(lock);
        return requests;
    }

private:
    std::mutex lock;
    std::vector<int> requests;
};

// Rows count from 0 here. The caller holds the ScreenLock, since the pop-up may be writing the
// line.
std::u16string RowText(ScreenRecord* screen, int row) {
    const TextLine& line = screen->active->lines[row];
    return std::u16string(line.text, line.used);
}

class MessagePopup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        previous = win_SetPresentation(&presentation);
    }
    void TearDown() override {
        win_SetPresentation(previous);
        // The key wait outlives the fixture, so the short one set by a test is put back here.
        messagePopup_testing::SetKeyWait(20, 500);
    }
    // Waits for the pop-up's screen; null when it never came.
    static ScreenRecord* WaitForScreen() {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        ScreenRecord* screen = nullptr;
        while (scrreg_Find("MPop", &screen) != OSL_OK && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return screen;
    }

    RecordingPresentation presentation;
    winPresentation* previous = nullptr;
};

TEST(MessagePopupSize, OneRowPerLineAndAColumnMoreThanTheLongest) {
    // For a\n\nbcd\n the longest line has 3 characters, giving 4 columns, and three line feeds
    // make 4 rows, the last empty. An empty text still gets 2 columns, and 70 line feeds are held
    // to 60 rows.
    struct Case {
        std::string text;
        int columns, rows;
    } cases[] = {
        {"0123456789", 11, 1},
        {"", 2, 1},
        {"a\n\nbcd\n", 4, 4},
        {std::string(200, 'x'), 132, 1}, // the widest screen there is
        {std::string(70, '\n'), 2, 60},
    };
    for (const Case& c : cases) {
        int columns = 0, rows = 0;
        MessagePopupThread::ScreenSize(c.text, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.text.size();
        EXPECT_EQ(rows, c.rows) << c.text.size();
    }
}

TEST_F(MessagePopup, ShowsTheTextAloneUntilAKeyIsPressed) {
    const char text[] = "** Error **\n\nsecond line";
    // showMessagePopup blocks until the pop-up ends, so it runs on its own thread while the test
    // looks at the screen.
    auto shown = std::async(std::launch::async, [&] { showMessagePopup(text); });
    ScreenRecord* screen = WaitForScreen();
    ASSERT_NE(screen, nullptr);

    // Written once the pop-up is up; wait for the last line.
    auto end = std::chrono::steady_clock::now() + kDeadline;
    std::u16string last;
    while (std::chrono::steady_clock::now() < end) {
        {
            // The lock is held for the read alone and released before the sleep, so the pop-up can
            // go on writing.
            ScreenLock hold(screen);
            last = RowText(screen, 2);
        }
        if (last == u"second line") break;
        std::this_thread::sleep_for(10ms);
    }
    {
        ScreenLock hold(screen);
        EXPECT_EQ(screen->columns, 12);
        EXPECT_EQ(screen->rows, 3);
        EXPECT_EQ(RowText(screen, 0), u"** Error **");
        EXPECT_EQ(RowText(screen, 1), u"");
        EXPECT_EQ(last, u"second line") << "line feeds return to column 1";
    }
    // A zero wait only polls: timeout means the call has not returned.
    EXPECT_EQ(shown.wait_for(0s), std::future_status::timeout) << "the caller waits";

    const uint16_t key = 13; // Enter
    ASSERT_EQ(scr_putkeys(&key, 1, screen), 1);
    ASSERT_EQ(shown.wait_for(kDeadline), std::future_status::ready);
    EXPECT_NE(scrreg_Find("MPop", &screen), OSL_OK) << "the screen went with the pop-up";
    // Added, made a system view, shown alone, and released at the end.
    EXPECT_EQ(presentation.Requests(),
              (std::vector<int>{WindowingMsg::VIEW_ADD, WindowingMsg::VIEW_KIND * 0x100 + 0x20,
                                WindowingMsg::VIEW_SOLO, WindowingMsg::VIEW_REMOVE}));
}

TEST_F(MessagePopup, GoesByItselfWhenNoKeyComes) {
    messagePopup_testing::SetKeyWait(3, 20);
    auto shown = std::async(std::launch::async, [] { showMessagePopup("nobody looks"); });
    ASSERT_EQ(shown.wait_for(kDeadline), std::future_status::ready);
    ScreenRecord* screen = nullptr;
    EXPECT_NE(scrreg_Find("MPop", &screen), OSL_OK);
    // Ending without a key releases the view just as a key press does.
    EXPECT_EQ(presentation.Requests().back(), int(WindowingMsg::VIEW_REMOVE));
}

} // namespace
