// The status region of a running presentation manager: the status screen
// "INDC" with the manager's indicators and the foreground screen's
// soft-key labels, taps on it, and its end.
#include "presentation_support.h"
#include "status_support.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "display/Displayer.h"
#include "text/colour.h"
#include "view/Indicator.h"
#include "view/StatusRegionThread.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace pmgrtest;
using statustest::RowAttributes;
using statustest::RowText;
using statustest::WaitFor;

void PutBool(const char* path, bool value) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey key(&st, &branch);
    ASSERT_EQ(key.SetKey(oslFullPath{path}), OSL_OK) << path;
    ASSERT_EQ(key.SetValue(value), OSL_OK) << path;
}

// A display as wide as the status area should be (no font: one pixel a
// character), the indicators shown, the product name a hot key.
class StatusRegion : public PresentationTest {
protected:
    explicit StatusRegion(int width = 132) : width(width) {}
    void BeforeStart() override {
        display = std::make_unique<Displayer>(true);
        display->createFrameBitmaps(0, 0, width, 16);
        appView_Set(display.get());
        softkey_Reset();
        keys.hot = {KEY_TOOLBAR};
    }
    void SetUp() override {
        PresentationTest::SetUp();
        pmgr_StatusRegion()->ShowAll();
        indc = statustest::FindScreen("INDC");
        ASSERT_NE(indc, nullptr);
    }
    void TearDown() override {
        pmgr_StatusRegion()->HideAll();
        PresentationTest::TearDown();
        appView_Set(nullptr);
        softkey_Reset();
    }
    // Brings the test's screen to the front and waits for the labels
    // drawn after it.
    void ShowTest() {
        const uint32_t before = status_testing::SoftKeyDrawings();
        ASSERT_EQ(setforeground("Test"), OSL_OK);
        ASSERT_TRUE(WaitFor([&] { return status_testing::SoftKeyDrawings() > before; }));
    }
    void Tap(int column, int row) { ASSERT_EQ(postevent(indc, column, row, KEY_TAP_CELL), 0); }
    // The keys that reached the screen "Test", once n have.
    std::vector<uint16_t> Keys(size_t n) {
        std::vector<uint16_t> got;
        WaitFor([&] {
            for (uint16_t k : TakeKeys())
                got.push_back(k);
            return got.size() >= n;
        });
        return got;
    }
    int ColumnOf(const std::string& label) { return int(RowText(indc, 1).find(label)) + 1; }

    int width;
    std::unique_ptr<Displayer> display;
    ScreenRecord* indc = nullptr;
};

// 12 labels of 10 cells with one blank between.
std::string LabelRow(const std::vector<std::string>& labels) {
    std::string row;
    for (size_t j = 0; j < 12; ++j) {
        std::string text = j < labels.size() ? labels[j] : "";
        text.resize(10, ' ');
        row += text + (j < 11 ? " " : "");
    }
    return row + " ";
}

TEST_F(StatusRegion, ShowsTheForegroundScreensSoftKeyLabels) {
    EXPECT_EQ(indc->rows, 2);
    EXPECT_EQ(indc->columns, 132);
    EXPECT_EQ(RowText(indc, 1).substr(0, 14), "Orvalis Enter ");
    ASSERT_EQ(softkey_register(KEY_F1, u"Save"), 0);
    ASSERT_EQ(softkey_register(KEY_F1 + 1, u"\x01nope"), 0); // not printable: its name
    ASSERT_EQ(softkey_register(KEY_F1 + 11, u"TwelveLongLabel"), 0);
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    // Several signals may be waiting: the drawing after the last one shows
    // the screen in front.
    const std::string shown = LabelRow({"Save", "F2", "", "", "", "", "", "", "", "", "", "TwelveLon"});
    EXPECT_TRUE(WaitFor([&] { return RowText(indc, 2) == shown; })) << RowText(indc, 2);
    std::string attributes;
    for (int j = 0; j < 12; ++j)
        attributes += std::string(10, 'x') + ".";
    EXPECT_EQ(RowAttributes(indc, 2, 32), attributes);

    // A change of the labels of the screen in front draws them again.
    ASSERT_EQ(softkey_deregister(KEY_F1), 0);
    const std::string changed = LabelRow({"", "F2", "", "", "", "", "", "", "", "", "", "TwelveLon"});
    EXPECT_TRUE(WaitFor([&] { return RowText(indc, 2) == changed; })) << RowText(indc, 2);
}

TEST_F(StatusRegion, TapsOnItBecomeKeys) {
    ShowTest();
    const int product = ColumnOf("Orvalis"), enter = ColumnOf("Enter");
    Tap(product + 3, 1);
    EXPECT_TRUE(log.Until("HotKey(e07f)").empty());
    Tap(enter + 5, 1); // the cell after the label still counts
    EXPECT_EQ(Keys(1), std::vector<uint16_t>{KEY_ENTER});
    const struct {
        int column, row;
        std::vector<uint16_t> keys;
    } taps[] = {
        {1, 2, {KEY_F1}},
        {10, 2, {KEY_F1}},
        {24, 2, {uint16_t(KEY_F1 + 2)}},
        {131, 2, {uint16_t(KEY_F1 + 11)}},
        {11, 2, {}}, // the blank between two labels
        {60, 1, {}}, // no indicator there
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.column);
        Tap(t.column, t.row);
        Tap(enter, 1); // a mark behind it
        std::vector<uint16_t> expected = t.keys;
        expected.push_back(KEY_ENTER);
        EXPECT_EQ(Keys(expected.size()), expected);
    }
}

// Slots and labels drawn from two threads at once: each lands in its own
// row, whole.
TEST_F(StatusRegion, IndicatorsAndLabelsDrawnAtOnceStayInTheirPlaces) {
    ASSERT_EQ(softkey_register(KEY_F1, u"Save"), 0);
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return RowText(indc, 2).substr(0, 4) == "Save"; }));
    const std::string row1 = RowText(indc, 1), row2 = RowText(indc, 2);
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (int i = 0; i < 2000; ++i)
            manager->EnterIndicator()->SetState(i % 2 == 0 ? 0 : 1);
        done = true;
    });
    while (!done)
        ind_Signal();
    flipper.join();
    ShowTest();
    EXPECT_EQ(RowText(indc, 1), row1);
    EXPECT_EQ(RowText(indc, 2), row2);
}

// A redraw writes only the labels whose text changed: after the row shows
// the foreground screen's labels, redraws write nothing, and a change of
// one label writes that label alone.
TEST_F(StatusRegion, RedrawsOnlyTheLabelsThatChanged) {
    ASSERT_EQ(softkey_register(KEY_F1, u"Save"), 0);
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    ASSERT_TRUE(WaitFor([&] { return RowText(indc, 2) == LabelRow({"Save"}); }));
    const uint32_t written = status_testing::LabelsWritten();
    const uint32_t stamp = statustest::RowStamp(indc, 2);
    auto redrawn = [&](int times) {
        const uint32_t drawings = status_testing::SoftKeyDrawings();
        for (int i = 0; i < times; ++i)
            ind_Signal();
        return WaitFor([&] { return status_testing::SoftKeyDrawings() >= drawings + times; });
    };
    ASSERT_TRUE(redrawn(3));
    EXPECT_EQ(status_testing::LabelsWritten(), written);
    EXPECT_EQ(statustest::RowStamp(indc, 2), stamp);

    ASSERT_EQ(softkey_register(KEY_F1 + 2, u"Quit"), 0);
    ASSERT_TRUE(WaitFor([&] { return RowText(indc, 2) == LabelRow({"Save", "", "Quit"}); }));
    ASSERT_TRUE(redrawn(3));
    EXPECT_EQ(status_testing::LabelsWritten(), written + 1);
    EXPECT_EQ(RowText(indc, 1).substr(0, 14), "Orvalis Enter ");
}

class NarrowStatusRegion : public StatusRegion {
protected:
    NarrowStatusRegion() : StatusRegion(11) {}
};

// Eleven cells for twelve labels leave none a cell: none is drawn and no
// tap on the row is a label.
TEST_F(NarrowStatusRegion, DrawsNoLabelsWithoutRoom) {
    ASSERT_EQ(softkey_register(KEY_F1, u"Save"), 0);
    ShowTest();
    EXPECT_EQ(RowText(indc, 2), std::string(11, ' '));
    EXPECT_EQ(RowAttributes(indc, 2, 32), std::string(11, '.'));
    Tap(1, 2);
    Tap(1, 1); // "Orvalis", a mark behind it
    EXPECT_TRUE(log.Until("HotKey(e07f)").empty());
    EXPECT_TRUE(TakeKeys().empty());
}

class StatusRegionWithoutSoftKeys : public StatusRegion {
protected:
    void BeforeStart() override {
        StatusRegion::BeforeStart();
        PutBool("system.keyboard.softkeys", false);
    }
};

TEST_F(StatusRegionWithoutSoftKeys, HasOneRow) {
    EXPECT_EQ(indc->rows, 1);
    ASSERT_EQ(softkey_register(KEY_F1, u"Save"), 0);
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    Tap(ColumnOf("Enter"), 1);
    EXPECT_EQ(Keys(1), std::vector<uint16_t>{KEY_ENTER});
}

// The status region's task, noting how many redraws the refresh thread
// made while the status region ended.
class WatchedStatusRegion : public StatusRegionServices {
public:
    WatchedStatusRegion(StatusRegionServices* real, std::atomic<int>* refreshes)
        : real(real), refreshes(refreshes) {}
    class Task : public StatusRegionTask {
    public:
        Task(StatusRegionTask* inner, WatchedStatusRegion* owner) : inner(inner), owner(owner) {}
        ~Task() override { delete inner; }
        oslStatus Start() override { return inner->Start(); }
        oslStatus End() override {
            const int before = owner->refreshes->load();
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            owner->duringEnd = owner->refreshes->load() - before;
            return inner->End();
        }
        StatusRegionTask* inner;
        WatchedStatusRegion* owner;
    };
    StatusRegionTask* MakeStatusRegion(PresentationMgr* o, oslStatus* status) override {
        StatusRegionTask* inner = real->MakeStatusRegion(o, status);
        return inner ? new Task(inner, this) : nullptr;
    }
    StatusIndicator* MakeIndicator(const char16_t* l, uint8_t a, oslStatus* s) override {
        return real->MakeIndicator(l, a, s);
    }
    KeyMapIndicator* MakeMultiLabel(oslStatus* s) override { return real->MakeMultiLabel(s); }
    void ShowAll() override { real->ShowAll(); }
    void HideAll() override { real->HideAll(); }
    void Changed() override { real->Changed(); }

    StatusRegionServices* real;
    std::atomic<int>* refreshes;
    std::atomic<int> duringEnd{-1};
};

class StatusRegionEnd : public PresentationTest {
protected:
    void BeforeStart() override { pmgr_SetStatusRegion(&watched); }
    void TearDown() override {
        PresentationTest::TearDown();
        pmgr_SetStatusRegion(nullptr);
    }
    WatchedStatusRegion watched{pmgr_StatusRegion(), &views.refreshes};
};

// The refresh thread draws the status screen, so it has stopped before the
// status region lets that screen go.
TEST_F(StatusRegionEnd, RefreshThreadHasStoppedBeforeTheStatusRegionEnds) {
    ASSERT_TRUE(WaitFor([&] { return views.refreshes.load() > 0; }));
    ASSERT_EQ(manager->End(), OSL_OK);
    EXPECT_EQ(watched.duringEnd.load(), 0);
}

} // namespace
