// Screens: the library's state, the task bindings, the screen's lock,
// making and destroying screens.
#include "win/screen.h"

#include "osl/oslThread.h"
#include "text/textLog.h"
#include "win/scrRegistry.h"
#include "win/scrStamp.h"
#include "win/viewColours.h"
#include "win/winInternal.h"
#include "win/winServices.h"
#include "win/window.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr int kMaxColumns = 132;
constexpr int kMaxRows = 60;

std::mutex initLock;
std::atomic<oslTaskVariables*> taskVariables{nullptr};

// The id is 4 bytes; a shorter text is padded with zeros.
void CopyId(char* to, const char* id) {
    size_t n = 0;
    for (; n < 4 && id[n] != 0; ++n)
        to[n] = id[n];
    for (; n < 4; ++n)
        to[n] = 0;
}

// Frees a screen whose making failed. It may have been found through the
// registry meanwhile: out of it first, then freed under its lock.
void Discard(ScreenRecord* s) {
    if (s->registrySlot >= 0) scrreg_Unregister(s);
    scr_FreeScreen(s);
}

// Steps of makescreen after the record is bound: the new contents. On
// failure the caller puts the old contents back (or discards the screen).
// The view colours are read before: the screen's lock is never held while
// the configuration is read.
struct Colours {
    int foreground = 0;
    int background = 7;
};

int BuildContents(ScreenRecord* s, int columns, int rows, const char* id, const char* suffix,
                  const Colours& colours) {
    s->columns = columns;
    s->rows = rows;
    CopyId(s->id, id);
    if (suffix != nullptr && suffix[0] != 0) s->id[3] = suffix[0];

    s->nextWindowId = 0;
    s->visibleTop = s->visibleBottom = s->active = s->hiddenTop = nullptr;
    s->clock = 0;
    s->sequence = 0;
    // Before the first step that can fail: the kept copy owns what the
    // queue held, and the failure path frees only what is new.
    inq_Clear(&s->input);
    s->rowStamps = new (std::nothrow) uint32_t[size_t(rows)]();
    if (s->rowStamps == nullptr) {
        win_Print("makescreen: failed to allocate %d bytes for time stamps\n",
                  int(sizeof(uint32_t) * size_t(rows)));
        return WIN_NO_MEMORY;
    }
    s->charset = CharsetEntry{};

    s->refreshInhibit = 1;
    s->accessBits = 0;
    s->foreground = colours.foreground;
    s->background = colours.background;

    if (win_Open(1, 1, columns, rows, nullptr, 0, 0, true) == nullptr) return WIN_FAILURE;

    setmargin(0);
    s->charset = CharsetEntry{};
    selectcharset(0);

    oslStatus st = inq_Init(&s->input);
    if (st != OSL_OK) return WIN_NO_MEMORY;
    return WIN_OK;
}

} // namespace

// --- Lock ------------------------------------------------------------------

void scr_Lock(ScreenRecord* screen) {
    if (screen != nullptr && screen->lock != nullptr) screen->lock->Lock();
}

void scr_Unlock(ScreenRecord* screen) {
    if (screen != nullptr && screen->lock != nullptr) screen->lock->Unlock();
}

void ScreenChange::Begin() {
    scr_Lock(screen);
    ++screen->refreshInhibit;
}

void ScreenChange::End() {
    if (screen->refreshInhibit > 0) --screen->refreshInhibit;
    scr_Unlock(screen);
}

// --- Library and bindings ---------------------------------------------------

oslStatus scr_InitLibrary() {
    std::lock_guard<std::mutex> hold(initLock);
    scrreg_Instance();
    if (taskVariables.load() != nullptr) return OSL_OK;
    oslStatus status = OSL_OK;
    oslTaskVariables* tv = oslTaskVariables::Create(&status);
    if (tv == nullptr) return status != OSL_OK ? status : OSL_NO_MEMORY;
    if (status != OSL_OK) {
        delete tv;
        return status;
    }
    taskVariables.store(tv);
    return OSL_OK;
}

ScreenRecord* getscreen() {
    oslTaskVariables* tv = taskVariables.load();
    if (tv == nullptr) return nullptr;
    int32_t value = 0;
    if (tv->Get(0, &value) != OSL_OK || value <= 0) return nullptr;
    // Variable 0 holds the registry slot + 1: a pointer does not fit it.
    return scrreg_Slot(value - 1);
}

oslStatus setscreen(ScreenRecord* screen) {
    oslTaskVariables* tv = taskVariables.load();
    if (tv == nullptr) return OSL_SERVICE_UNAVAILABLE;
    if (screen != nullptr && screen->registrySlot < 0) return OSL_BAD_PARAMETER;
    oslStatus status = tv->Attach();
    if (status != OSL_OK) return status;
    return tv->Set(0, screen ? screen->registrySlot + 1 : 0);
}

oslStatus releasetaskvars() {
    oslTaskVariables* tv = taskVariables.load();
    if (tv == nullptr) return OSL_SERVICE_UNAVAILABLE;
    return tv->Detach();
}

// --- Making and destroying --------------------------------------------------

int makescreen(int columns, int rows, const char* id, const char* suffix) {
    if (columns < 0 || rows < 0 || columns > kMaxColumns || rows > kMaxRows)
        return WIN_BAD_ARGUMENT;
    if (id == nullptr) return WIN_BAD_ARGUMENT;
    oslTaskVariables* tv = taskVariables.load();
    if (tv == nullptr || tv->Attach() != OSL_OK) return WIN_NO_MEMORY;

    Colours colours;
    colour_getViewMgrColours(&colours.foreground, &colours.background);
    ScreenRecord* s = getscreen();
    if (s != nullptr) {
        // Re-initialised in place, under its lock, from a kept copy that
        // goes back when a step fails.
        bool renamed;
        {
            ScreenLock hold(s);
            s->refreshInhibit = 1;
            ScreenRecord kept = *s;
            int code = BuildContents(s, columns, rows, id, suffix, colours);
            if (code != WIN_OK) {
                scr_FreeContents(s);
                *s = kept;
                if (s->refreshInhibit > 0) --s->refreshInhibit;
                return code;
            }
            s->refreshInhibit = 0;
            scr_FreeContents(&kept);
            renamed = std::memcmp(s->id, kept.id, 4) != 0;
            scr_Touch(s);
        }
        // The registry comes before a screen's lock, so the new id is
        // entered once the lock is let go (the id is this task's to change).
        if (renamed) scrreg_Rename(s, s->id);
        return WIN_OK;
    }

    s = new (std::nothrow) ScreenRecord{};
    if (s != nullptr) {
        s->registrySlot = -1;
        oslStatus st = OSL_OK;
        s->lock = oslMutex::Create(&st);
        s->view = scr_NewViewState();
        if (s->lock == nullptr || st != OSL_OK || s->view == nullptr) {
            scr_DeleteViewState(s->view);
            delete s->lock;
            delete s;
            s = nullptr;
        }
    }
    if (s == nullptr) {
        win_Print("makescreen: failed to allocate %d bytes for screen\n",
                  int(sizeof(ScreenRecord)));
        return WIN_NO_MEMORY;
    }
    s->input.semaphore = -1;
    s->input.mutex = -1;
    CopyId(s->id, id);
    if (suffix != nullptr && suffix[0] != 0) s->id[3] = suffix[0];
    if (scrreg_Register(s) != OSL_OK) {
        win_Print("makescreen: failed to register screen\n");
        Discard(s);
        return WIN_NO_MEMORY;
    }
    if (setscreen(s) != OSL_OK) {
        Discard(s);
        return WIN_NO_MEMORY;
    }
    int code;
    {
        ScreenLock hold(s);
        code = BuildContents(s, columns, rows, id, suffix, colours);
        if (code == WIN_OK) {
            s->refreshInhibit = 0;
            scr_Touch(s);
        }
    }
    if (code != WIN_OK) {
        tv->Set(0, 0);
        Discard(s);
    }
    return code;
}

void scr_FreeContents(ScreenRecord* s) {
    if (s == nullptr) return;
    win_FreeAll(s);
    delete[] s->rowStamps;
    s->rowStamps = nullptr;
    inq_Free(&s->input);
}

void scr_FreeScreen(ScreenRecord* s) {
    if (s == nullptr) return;
    {
        ScreenLock hold(s);
        scr_FreeContents(s);
    }
    scr_DeleteViewState(s->view);
    delete s->lock;
    delete s;
}

void scr_Destroy() {
    ScreenRecord* s = getscreen();
    if (s == nullptr) return;
    // Out of the registry first: from here on no other task can find it.
    scrreg_Unregister(s);
    if (oslTaskVariables* tv = taskVariables.load()) {
        tv->Set(0, 0);
        tv->Detach();
    }
    char id[4];
    std::memcpy(id, s->id, 4);
    if (!scr_WaitForViewRelease(s)) {
        // Left to the presentation manager's release, which may free it at
        // any moment from now on.
        win_Print("scr_Destroy: the view of screen %.4s was not released in time\n", id);
        return;
    }
    scr_FreeScreen(s);
}
