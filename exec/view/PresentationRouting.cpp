// The presentation manager's input: key routing, taps and scanned data.
#include "view/PresentationMgr.h"

#include "audio/oslAudio.h"
#include "view/PresentationKeys.h"
#include "view/ViewManagerAPI.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Printable ASCII stands for itself in a trace; anything else would put
// control bytes on the operator's terminal.
char TraceChar(uint32_t code) {
    return code >= 0x20 && code <= 0x7E ? char(code) : '.';
}

} // namespace

oslStatus PresentationMgr::Handle(KeyMsg* m) {
    const uint16_t code = m->GetKey();
    delete m;
    RouteKey(code);
    return OSL_OK;
}

void PresentationMgr::Bell() {
    if (audio != nullptr) audio->PlaySound(oslAudioTask::SOUND_NORMAL);
}

void PresentationMgr::TraceKey(uint16_t code) {
    char id[4];
    view_Manager()->CurrentScreenId(id);
    // A password being typed is not shown, not even as a code.
    if (scr_ForegroundTakesSecretInput())
        oslConsoleTask::Printf(console, "KeyBoard Input to %.4s:%s (%c)\n", id, "*", '*');
    else
        oslConsoleTask::Printf(console, "KeyBoard Input to %.4s:0x%x (%c)\n", id, unsigned(code),
                               TraceChar(code));
}

void PresentationMgr::RouteKey(uint16_t code) {
    if (keyboardDebug) TraceKey(code);
    if (!audioTried) {
        audioTried = true;
        oslStatus st = OSL_OK;
        oslAudioTask* task = oslAudioTask::Instance(&st);
        if (st == OSL_OK) audio = task;
    }
    ViewManagerAPI* views = view_Manager();
    const void* view = views->CurrentView();
    const bool panRun = panRunView != nullptr && panRunView == view;
    panRunView = nullptr;
    views->PanRunEnded();
    const uint16_t permitted = view_Permissions();

    switch (code) {
    case KEY_DISPLAY_MENU:
        views->ShowDefaultView();
        return;
    case KEY_VIEW_MODE:
        if (!(permitted & VIEW_PERMIT_VIEWMODE)) return;
        if (view_ViewMode()) {
            view_SetViewMode(false);
            views->FocusCurrent();
        } else {
            view_SetViewMode(true);
        }
        views->MarkCurrentForRedraw();
        return;
    case KEY_PREV_SCREEN:
    case KEY_NEXT_SCREEN:
        if (permitted & VIEW_PERMIT_SWITCH) views->Cycle(code == KEY_NEXT_SCREEN ? 1 : -1);
        return;
    case KEY_PANE_VIEW: {
        char letter = views->CurrentPaneLetter();
        if (letter == views->DefaultLetter() || letter == 'A') letter = 'D';
        views->SelectByHotKey(uint8_t(letter));
        return;
    }
    case KEY_SPLIT:
        views->ToggleSplit();
        return;
    case KEY_PAN_LEFT:
    case KEY_PAN_RIGHT:
    case KEY_PAN_UP:
    case KEY_PAN_DOWN:
        if (!panRun && !view_ViewMode()) views->StartPanRun();
        panRunView = view;
        if (views->Key(code) != 0) Bell();
        return;
    default:
        break;
    }

    if (pmgr_Keys()->DeliverHotKey(code)) return;
    if (view_ViewMode()) {
        if (views->Key(code) != 0) Bell();
        return;
    }
    ScreenRecord* own = pmgrScreen.load();
    if (scrreg_Foreground() != own || own == nullptr) {
        PostWithMacros(code);
        return;
    }
    // The Display Menu is in front: the key is a view letter.
    if (views->SelectByHotKey(code) != 0) Bell();
}

oslStatus PresentationMgr::PostWithMacros(uint16_t code) {
    std::u16string text;
    if (pmgr_Keys()->LookupMacro(code, &text)) {
        // A macro that does not fit whole is dropped whole: half a text
        // typed into a field would be worse than none.
        if (!text.empty())
            postkeys_whole(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()));
    } else {
        postkeys(&code, 1);
    }
    return OSL_OK;
}

// --- Taps -------------------------------------------------------------------

oslStatus PresentationMgr::Handle(TouchMsg* m) {
    const int32_t x = m->x, y = m->y;
    delete m;
    HandleTap(x, y);
    return OSL_OK;
}

void PresentationMgr::HandleTap(int32_t x, int32_t y) {
    ViewManagerAPI* views = view_Manager();
    views->Tap(x, y);
    if (touchDebug) {
        char id[4];
        views->CurrentScreenId(id);
        oslConsoleTask::Printf(console, "Touch Screen Input to %.4s:(X=%d,Y=%d)\n", id, int(x),
                               int(y));
    }
    ScreenRecord* own = pmgrScreen.load();
    if (own == nullptr) return;
    // What waits on the Display Menu (this thread's screen) is all taken
    // now. Nothing else reads it: an event left there (a tap while the menu
    // was shown in view mode, not in front) would answer the next tap in
    // its place. Only this tap's own event, the newest, selects, and only
    // with the menu in front.
    bool tapped = false;
    int32_t column = 0, row = 0;
    while (inputpending()) {
        tapped = getinput() == KEY_TAP_CELL;
        if (tapped) lasteventparams(&column, &row);
    }
    if (tapped && scrreg_Foreground() == own) views->MenuSelect(row);
}

// --- Scanned data -------------------------------------------------------------

oslStatus PresentationMgr::Handle(ScannerMsg* m) {
    delete m;
    // A data event carries at most 65,535 bytes.
    constexpr uint32_t kMostChars = 0xFFFF / 2;
    oslStatus status = OSL_OK;
    const uint32_t waiting = scanner->CharsWaiting();
    if (waiting == 0 || waiting > kMostChars) {
        scanner->BadBeep();
    } else {
        char16_t* chars = new (std::nothrow) char16_t[waiting];
        if (chars == nullptr) {
            Log("PresentationMgr::Handle(ScannerMsg)", "Error allocating buffer for barcode");
            scanner->BadBeep();
            status = OSL_NO_MEMORY;
        } else if (scanner->ReadChars(chars, waiting) < waiting) {
            scanner->BadBeep();
        } else {
            if (scannerDebug) {
                char id[4];
                view_Manager()->CurrentScreenId(id);
                try {
                    std::string text;
                    for (uint32_t i = 0; i < waiting; ++i)
                        text.push_back(TraceChar(chars[i] & 0xFF));
                    oslConsoleTask::Printf(console, "Scanner Input to %.4s: %s\n", id,
                                           text.c_str());
                } catch (const std::bad_alloc&) {
                    oslConsoleTask::Printf(console, "%s", "cannot print scanner input\n");
                }
            }
            const uint32_t bytes = waiting * 2;
            postdata(CS_ID_UCS2 | bytes << 16, bytes, reinterpret_cast<const uint8_t*>(chars));
        }
        delete[] chars;
    }
    scanner->Arm();
    return status;
}
