// The screen demonstration: slide files, and the show on a screen of the
// test's own thread.
#include "LogCapture.h"
#include "OpenApps/apps/ShowDemo.h"
#include "OpenApps/apps/SlideShow.h"
#include "apps_support.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// Checks how slide files are read and cut to their limits, how a show places and advances its
// slides, and how the running task answers a key. SlideFiles gives each test a temporary folder of
// its own; Show adds an 80 by 40 screen and a SlideShow that looks for its files in that folder.
// The Show tests call Tick and Key directly, so the countdown moves only as far as they count it.
// The last test starts a real ShowDemo instead and has to poll for what it expects.
class SlideFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the real name in place of the Xs.
        char pattern[] = "/tmp/showdemo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(char letter, const std::string& text) {
        std::string path = folder + "/ShowDemo" + letter + ".txt";
        // The stream is a temporary, closed at the end of this statement, so the text is in the
        // file before the path goes to a reader. Writing the same letter again replaces the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string folder;
};

TEST_F(SlideFiles, ASlideIsSizedByItsTitleAndLines) {
    std::vector<Slide> slides;
    ASSERT_TRUE(slide_ReadFile(Write('A', "SCREEN_BEGIN Hello\nab\r\ncd\nSCREEN_END\n"), &slides));
    ASSERT_EQ(1u, slides.size());
    EXPECT_EQ("Hello", slides[0].title);
    EXPECT_EQ((std::vector<std::string>{"ab", "cd"}), slides[0].lines);
    // The width is the longest line plus 2, but at least 11: "ab" and "Hello" stay below that,
    // while the ten digits further down give 12. The height is the two lines plus 2.
    EXPECT_EQ(11, slides[0].Width());
    EXPECT_EQ(4, slides[0].Height());

    ASSERT_TRUE(slide_ReadFile(Write('A', "SCREEN_BEGIN Hello\n0123456789\nSCREEN_END"), &slides));
    EXPECT_EQ(12, slides[0].Width()); // a line longer than 9 characters
}

TEST_F(SlideFiles, CommentsLongLinesAndLimits) {
    std::string text = "; a comment\nnot a slide\nSCREEN_BEGIN  T\n; inside too\n" +
                       std::string(100, 'x') + "\r\n";
    for (int i = 0; i < 35; ++i)
        text += "line " + std::to_string(i) + "\n";
    text += "SCREEN_END\n";
    for (int i = 0; i < 25; ++i)
        text += "SCREEN_BEGIN S" + std::to_string(i) + "\nSCREEN_END\n";
    text += "SCREEN_BEGIN never ended\nx\n";
    std::vector<Slide> slides;
    ASSERT_TRUE(slide_ReadFile(Write('B', text), &slides));
    // The file holds 26 slide beginnings, and reading stops at 20 slides. The first is " T", since
    // only one blank after the keyword is dropped, so S0 is at index 1 and S18 at index 19.
    ASSERT_EQ(20u, slides.size());
    EXPECT_EQ(" T", slides[0].title);
    ASSERT_EQ(30u, slides[0].lines.size());
    EXPECT_EQ(std::string(69, 'x'), slides[0].lines[0]);
    EXPECT_EQ("line 28", slides[0].lines[29]);
    EXPECT_EQ("S18", slides[19].title);

    EXPECT_FALSE(slide_ReadFile(folder + "/missing.txt", &slides));
}

TEST_F(SlideFiles, TheSampleFilesHoldCompleteSlidesThatFitTheScreen) {
    for (const char* name : {"ShowDemoA.txt", "ShowDemoB.txt"}) {
        std::vector<Slide> slides;
        ASSERT_TRUE(slide_ReadFile(std::string(ORVALIS_DATA_DIR) + "/" + name, &slides)) << name;
        EXPECT_GE(slides.size(), 4u) << name;
        for (const Slide& slide : slides) {
            EXPECT_LE(slide.Width(), SlideShow::SCREEN_COLUMNS);
            EXPECT_LE(slide.Height(), SlideShow::SCREEN_ROWS);
        }
    }
}

class Show : public SlideFiles {
protected:
    void SetUp() override {
        SlideFiles::SetUp();
        LoadResourceData();
        ASSERT_EQ(makescreen(80, 40, "Show", ""), 0);
        // The function reads the draw member at each call, so a test can set the next random
        // number after the show has been made.
        slides = std::make_unique<SlideShow>(folder, [this] { return draw; });
        slides->CreateBuiltIns();
    }
    void TearDown() override {
        // The screen goes first, while slides still exists: the fixture's members are destroyed
        // only after TearDown.
        scr_Destroy();
        SlideFiles::TearDown();
    }
    // The 1-based place of slide i's window, or (0, 0) when hidden.
    std::pair<int, int> Place(int i) {
        // Window numbers start at 1 and slide indexes at 0. The record's row and column count from
        // 0, hence the added 1 in the result, which gives the column first.
        WindowRecord* w = win_Find(uint32_t(i) + 1);
        if (w == nullptr || !w->visible) return {0, 0};
        return {w->column + 1, w->row + 1};
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            show().Tick();
    }
    int draw = 0;
    std::unique_ptr<SlideShow> slides;
    SlideShow& show() { return *slides; }
};

TEST_F(Show, BuiltInSlidesCascadeAndAdvanceByTheCountdown) {
    ASSERT_EQ(SlideShow::BUILT_IN, show().Count());
    EXPECT_EQ(17, show().Current());
    EXPECT_EQ(std::make_pair(1, 1), Place(0));
    EXPECT_EQ(std::make_pair(18, 18), Place(17));
    // One tick short of the interval of 50: the slide must still be the last one. The next tick
    // wraps from index 17 to 0 and starts the countdown again.
    Ticks(49);
    EXPECT_EQ(17, show().Current());
    Ticks(1);
    EXPECT_EQ(0, show().Current());
    EXPECT_EQ(std::make_pair(19, 19), Place(0)); // after the last place
    EXPECT_EQ(50, show().Countdown());
}

TEST_F(Show, SpeedKeysStayWithinFiveAndAHundred) {
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(show().Key('f'));
    EXPECT_EQ(5, show().Interval());
    // From the floor of 5, 18 presses of 5 ticks each give 95. One more reaches 100, and the press
    // after that must change nothing.
    for (int i = 0; i < 18; ++i)
        show().Key('s');
    EXPECT_EQ(95, show().Interval());
    show().Key('s');
    EXPECT_EQ(100, show().Interval());
    show().Key('s');
    EXPECT_EQ(100, show().Interval());

    EXPECT_TRUE(show().Key('p'));
    EXPECT_FALSE(show().AutoAdvance());
    // Five times the longest interval, so a show that still advanced would have left slide 17.
    Ticks(500);
    EXPECT_EQ(17, show().Current());
    EXPECT_TRUE(show().Key('r')); // on again, with random places
    EXPECT_TRUE(show().AutoAdvance());
    EXPECT_TRUE(show().RandomPlacement());
    EXPECT_EQ(100, show().Countdown());
    EXPECT_FALSE(show().Key('q'));
}

TEST_F(Show, SlidesChosenByKeyAndRandomPlaces) {
    EXPECT_TRUE(show().Key('3'));
    EXPECT_EQ(2, show().Current());
    EXPECT_FALSE(show().AutoAdvance());
    // The choosing keys go on past the digits: this one is the last built-in slide, and the next
    // one is refused because nothing stands at index 18.
    EXPECT_TRUE(show().Key('*'));  // slide 18
    EXPECT_EQ(17, show().Current());
    EXPECT_FALSE(show().Key('(')); // slide 19 does not exist

    show().Key('r');
    show().Key('r'); // random off again; on once more
    show().Key('r');
    ASSERT_TRUE(show().RandomPlacement());
    draw = 1000 + 7;
    show().Show(0, false);
    int w = show().At(0).Width(), h = show().At(0).Height();
    // The same draw serves both directions, each reduced by the room the slide leaves. A slide 11
    // wide and 4 high would stand at column 1 + 1007 % 69 = 42 and row 1 + 1007 % 36 = 36.
    EXPECT_EQ(std::make_pair(1 + 1007 % (80 - w), 1 + 1007 % (40 - h)), Place(0));
}

TEST_F(Show, FilesReplaceTheSlidesOnlyWhenTheyHoldOne) {
    show().Key(2); // Ctrl-B: no such file
    EXPECT_EQ(18, show().Count());
    // The file can be read but its only slide has no end line, so it yields no slide and the 18
    // present ones must stay.
    Write('C', "SCREEN_BEGIN cut\nno end\n");
    show().Key(3);
    EXPECT_EQ(18, show().Count());

    Write('D', "SCREEN_BEGIN One\na\nSCREEN_END\nSCREEN_BEGIN Two\nb\nSCREEN_END\n"
               "SCREEN_BEGIN Three\nc\nSCREEN_END\n");
    show().Key(4);
    ASSERT_EQ(3, show().Count());
    EXPECT_EQ("Two", show().At(1).title);
    EXPECT_EQ(nullptr, win_Find(4)); // the built-in windows are gone
    EXPECT_EQ(std::make_pair(0, 0), Place(0));
    EXPECT_FALSE(show().Key('5'));
    EXPECT_TRUE(show().Key('2'));
    EXPECT_NE(std::make_pair(0, 0), Place(1));
    EXPECT_EQ("b", TextAt(1, 1, 1)); // the slide is the active window
}

} // namespace

namespace {

// The task in a working folder holding the sample slide files: Ctrl-A
// brings the first file's slides.
TEST_F(SlideFiles, TheTaskShowsTheSampleSlides) {
    LoadResourceData();
    std::filesystem::copy_file(std::string(ORVALIS_DATA_DIR) + "/ShowDemoA.txt",
                               folder + "/ShowDemoA.txt");
    struct BackHome {
        std::filesystem::path previous = std::filesystem::current_path();
        // Runs on an early return from a failed ASSERT too, and before TearDown removes the
        // folder, so the process is not left in a deleted directory.
        ~BackHome() { std::filesystem::current_path(previous); }
    } backHome;
    std::filesystem::current_path(folder);
    LogCapture log;
    oslStatus st = OSL_OK;
    ShowDemo demo(&st, "Show");
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(demo.Start(), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return demo.Ready(); }));
    ScreenRecord* screen = nullptr;
    ASSERT_EQ(scrreg_Find("Show", &screen), OSL_OK);
    auto dumpHas = [&](const char* text) {
        bool found = false;
        for (int i = 0; i < 500 && !found; ++i) {
            // Each try starts from an empty log, so a match comes from the newest dump and not
            // from an earlier state of the screen. With 500 tries 10 ms apart, the wait is about 5
            // seconds before it gives up.
            log.Clear();
            scr_Dump(screen);
            found = log.Contains(text);
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return found;
    };
    EXPECT_TRUE(dumpHas("title: The end"));   // the built-in slides
    uint16_t ctrlA = 1;
    ASSERT_EQ(scr_putkeys(&ctrlA, 1, screen), 1);
    EXPECT_TRUE(dumpHas("title: Field work")); // the file's
    // Looks at the dump that matched just above, the only one still in the log, to see that the
    // file's slides replaced the built-in ones.
    EXPECT_FALSE(log.Contains("title: The end"));
    EXPECT_EQ(demo.End(), OSL_OK);
}

} // namespace
