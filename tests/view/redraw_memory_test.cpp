// The redraw when memory runs out: the window list of a row cannot be
// made, or cannot grow for a row of many windows. The row is left with
// its message and the redraw goes on; the next redraw draws it.
//
// This program replaces the allocation functions, so that a test can make
// the next allocation of its own thread fail.
#include "views_support.h"

#include "text/uniTable.h"

#include <cstdlib>
#include <new>

namespace {

// -1: allocations succeed; 0: the next one of this thread fails.
thread_local int failNext = -1;

void* Allocate(std::size_t size) {
    if (failNext >= 0 && failNext-- == 0) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

// Memory from malloc goes back to free: the compiler cannot see that these
// functions pair with each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

using namespace viewstest;

namespace {

class RedrawMemory : public ViewsTest {
protected:
    void SetUp() override {
        Start(160, 16); // 40 x 4 cells
        // What the redraw makes on its first use besides the list.
        uni_IsMark(u'w');
    }
    // The ink of the cell at (column, row) in frame 1.
    bool Ink(int column, int row) { return display->Pixel(1, column * 4, row * 4) == 0; }
    void RedrawAll() {
        {
            ViewLock hold;
            view_Current()->fullRedraw = true;
        }
        view_Redraw();
    }
};

TEST_F(RedrawMemory, ARowWhoseWindowListCannotBeMadeOrGrownIsLeft) {
    ScreenThread* app = AddView("aaaa", 40, 4, "A");
    view_ShowInPane(view_Slot(1), true);
    // Ten windows side by side on the first row (with the gaps between
    // them, 21 segments), one on the second: rows are composed.
    app->Run([] {
        for (int i = 0; i < 10; ++i) {
            win_Open(2 + 4 * i, 1, 2, 1, nullptr, 0, 0, true);
            scr_putwchs(getscreen(), u"w", 1);
        }
        win_Open(1, 2, 3, 1, nullptr, 0, 0, true);
        scr_putwchs(getscreen(), u"ss", 2);
    });
    LogCapture captured;
    // Its first allocation makes the list: the first row is left, and the
    // next one makes the list and is drawn.
    failNext = 0;
    EXPECT_NO_THROW(RedrawAll());
    EXPECT_EQ(failNext, -1) << "nothing was allocated to fail";
    failNext = -1;
    EXPECT_TRUE(captured.Contains("view.c: RefreshLine: Could not create wlist.\n"))
        << captured.Text();
    EXPECT_FALSE(Ink(1, 0));
    EXPECT_TRUE(Ink(0, 1));

    // The first row needs more room than the list was made with: it is
    // left when the list cannot grow, the next one is drawn.
    display->Fill(0, 0, 160, 16, 7);
    failNext = 0;
    EXPECT_NO_THROW(RedrawAll());
    EXPECT_EQ(failNext, -1) << "nothing was allocated to fail";
    failNext = -1;
    EXPECT_TRUE(captured.Contains("view.c: RefreshLine: Could not insert to wlist.\n"))
        << captured.Text();
    EXPECT_FALSE(Ink(1, 0)) << "the row that needed more room is left";
    EXPECT_TRUE(Ink(0, 1)) << "the next row is drawn";

    // With memory every row is drawn.
    RedrawAll();
    EXPECT_TRUE(Ink(1, 0));
    EXPECT_TRUE(Ink(37, 0));
    EXPECT_TRUE(Ink(0, 1));
}

} // namespace
