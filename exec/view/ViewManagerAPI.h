// What the presentation manager asks of the view manager, and the state the
// two share.
//
// The view manager maps the screens onto the display: panes, the default
// view (the Display Menu of the "PMGR" screen), letters, split layouts,
// pop-ups, panning, fonts and taps, and the redraw of the changed panes.
// It is a library run on the presentation manager's thread (every call
// below but Refresh) and on its refresh thread (Refresh). The view manager
// of view/view.h answers unless a test installs another.
#pragma once

#include "lib/oslStatus.h"

#include <atomic>
#include <cstdint>

struct ScreenRecord;

class ViewManagerAPI {
public:
    virtual ~ViewManagerAPI() = default;

    // On the presentation manager's thread, before its loop: makes the
    // "PMGR" screen as the calling thread's screen (it becomes the
    // foreground screen and the "PMGR" screen), the default view and the
    // Display Menu. 0, or 2.
    virtual int InitViewAPI() = 0;
    // On the same thread after its loop: lets the "PMGR" screen go.
    virtual void ExitViewAPI() = 0;

    // The id of the screen of the current pane's view (4 characters, not
    // terminated); four blanks when there is none.
    virtual void CurrentScreenId(char id[4]) = 0;
    // The letter of the current pane (0 when none), and the default
    // view's letter.
    virtual char CurrentPaneLetter() = 0;
    virtual char DefaultLetter() = 0;
    // An identity of the current pane's view (for the pan-run memory);
    // null when there is none.
    virtual const void* CurrentView() = 0;

    // The default view in the current pane, replacing a reserved pane.
    virtual void ShowDefaultView() = 0;
    // Leaves view mode: the current pane's screen becomes the foreground
    // screen.
    virtual void FocusCurrent() = 0;
    // The current pane's view is drawn again at the next refresh.
    virtual void MarkCurrentForRedraw() = 0;
    // Moves the focus n panes or views (negative: backward).
    virtual void Cycle(int n) = 0;
    // Split layout or single view.
    virtual void ToggleSplit() = 0;
    // Selects the user view with that letter (case-insensitive) when the
    // permission word allows it: 0 selected, 1 nothing selected.
    virtual int SelectByHotKey(uint16_t character) = 0;
    // A pan run starts from what is shown: the current view's pan target
    // takes its offsets.
    virtual void StartPanRun() = 0;
    // Every key ends a pan run; a pan key starts the next one (Key).
    virtual void PanRunEnded() {}
    // A view key (pan keys, arrows in view mode, 'F'/'f'): 0 when used,
    // else non-zero.
    virtual int Key(uint16_t code) = 0;
    // A tap at display pixel (x, y): focuses the pane under it or queues a
    // tap event on the focused pane's screen.
    virtual void Tap(int32_t x, int32_t y) = 0;
    // Selects the n-th listed view of the Display Menu (1-based).
    virtual void MenuSelect(int n) = 0;

    // The screen library's requests (WindowingMsg), the screen alive for
    // the call: a user view with a font code (0, or -10 without a free
    // slot); the status view; a system view; a release; a pop-up (again:
    // ends it).
    virtual int RegisterView(ScreenRecord* screen, int fontCode) = 0;
    virtual void SetStatusView(ScreenRecord* screen) = 0;
    virtual void MakeSystemView(ScreenRecord* screen) = 0;
    virtual void Release(ScreenRecord* screen) = 0;
    virtual void PopUp(ScreenRecord* screen) = 0;
    // Draws the Display Menu again.
    virtual void DrawDisplayMenu() = 0;

    // On the refresh thread, every 100 ms: redraws the changed panes when
    // the device was idle (view_IdleFlag) or a second has passed.
    virtual void Refresh() = 0;
};

// Installs a view manager (null puts the real one back) and returns the
// previous one. Install before the presentation manager starts.
ViewManagerAPI* view_SetManager(ViewManagerAPI* manager);
// The installed one, or the real one.
ViewManagerAPI* view_Manager();

// --- Shared state (single words, written by one thread, read by others) --

// Permission word bits.
enum : uint16_t {
    VIEW_PERMIT_SWITCH = 0x0001,   // screen switching
    VIEW_PERMIT_VIEWMODE = 0x0002, // view mode
    VIEW_PERMIT_FONT = 0x0010,     // font change
};

// The permission word (starts at 0).
uint16_t view_Permissions();
void view_SetPermissions(uint16_t word);
// View mode: keys pan the current view instead of reaching its screen.
bool view_ViewMode();
void view_SetViewMode(bool on);
// Set by the idle thread, cleared by every redraw.
std::atomic<bool>& view_IdleFlag();
