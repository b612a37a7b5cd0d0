// The task calls of the screen input queue.
#include "win/input.h"

#include "win/ScreenRecord.h"
#include "win/keycodes.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winInternal.h"
#include "win/winPresentation.h"
#include "win/winStatus.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The applications that could not make their screens; a leaf lock.
std::mutex noScreenLock;
std::vector<NoScreenNote> noScreen;

void NoteId(char to[4], const char* id, const char* suffix) {
    size_t n = 0;
    for (; n < 4 && id[n] != 0; ++n)
        to[n] = id[n];
    for (; n < 4; ++n)
        to[n] = 0;
    if (suffix != nullptr && suffix[0] != 0) to[3] = suffix[0];
}

void NoteTitle(char to[16], const char* title) {
    std::memset(to, 0, 16);
    if (title) std::memcpy(to, title, strnlen(title, 16));
}

// A screen of that id offers a view with that title: its note goes.
void ForgetNoScreen(const char id[4], const char title[16]) {
    std::lock_guard<std::mutex> hold(noScreenLock);
    for (auto it = noScreen.begin(); it != noScreen.end(); ++it)
        if (std::memcmp(it->id, id, 4) == 0 && std::memcmp(it->title, title, 16) == 0) {
            noScreen.erase(it);
            return;
        }
}

constexpr uint32_t MAX_DATA = 0xFFFF; // the event's length word and CsBuffer's

// Queues keys on a screen whose lock the caller holds; lets that lock go
// (and the lock of every screen a redirection led to). Only one screen's
// lock and one queue mutex are held at a time, and none of them while the
// registry is asked (the registry comes first in the lock order).
int PutKeysLocked(const uint16_t* keys, int n, ScreenRecord* screen) {
    bool refused = false, wakeFailed = false, lost = false;
    char id[4];
    std::memcpy(id, screen->id, 4);
    InputQueue* queue = &screen->input;
    if (inq_Lock(queue) != OSL_OK) {
        scr_Unlock(screen);
        return 0;
    }
    int written = 0;
    for (int i = 0; i < n; ++i) {
        const uint16_t key = keys[i];
        if (key == KEY_REDIRECT) {
            if (i + 2 >= n) continue; // too short: dropped, what follows goes as keys
            char target[4];
            inq_WordsId(&keys[i + 1], target);
            i += 2;
            if (inq_Signal(queue, written) != OSL_OK) wakeFailed = true;
            inq_Unlock(queue);
            scr_Unlock(screen);
            written = 0;
            // An id that no screen has is dropped: the keys stay with the
            // current screen.
            if (setforeground(target) == OSL_OK) std::memcpy(id, target, 4);
            if (scrreg_FindLocked(id, &screen) != OSL_OK) {
                lost = true; // the screen went meanwhile
                break;
            }
            queue = &screen->input;
            if (inq_Lock(queue) != OSL_OK) {
                scr_Unlock(screen);
                lost = true;
                break;
            }
            continue;
        }
        // An event code alone would take the next six keys for its
        // parameters: only postevent queues events.
        if (key_IsEvent(key)) continue;
        if (inq_PutKey(queue, key))
            ++written;
        else
            refused = true;
    }
    if (!lost) {
        if (inq_Signal(queue, written) != OSL_OK) wakeFailed = true;
        inq_Unlock(queue);
        scr_Unlock(screen);
    }
    if (refused || wakeFailed) beep();
    return refused || wakeFailed || lost ? 0 : 1;
}

// The given screen, or the foreground screen, with its lock held.
ScreenRecord* LockedOrForeground(ScreenRecord* screen) {
    if (screen == nullptr) return scrreg_ForegroundLocked();
    scr_Lock(screen);
    return screen;
}

bool IsForeground(const ScreenRecord* screen) {
    return scrreg_Foreground() == screen;
}

} // namespace

// --- Keys in --------------------------------------------------------------

int scr_putkeys(const uint16_t* keys, int n, ScreenRecord* screen) {
    if (screen == nullptr || (keys == nullptr && n > 0)) return 0;
    scr_Lock(screen);
    return PutKeysLocked(keys, n, screen);
}

// 15 as the OS layer's "Access Denied", the code this call has always given.
int putkey(uint16_t key) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return OSL_ACCESS_DENIED;
    scr_Lock(own);
    return PutKeysLocked(&key, 1, own) ? OSL_OK : OSL_ACCESS_DENIED;
}

int postkeys(const uint16_t* keys, int n) {
    if (keys == nullptr && n > 0) return 0;
    ScreenRecord* foreground = scrreg_ForegroundLocked();
    if (foreground == nullptr) return 0;
    return PutKeysLocked(keys, n, foreground);
}

namespace {

// Keys of keys[0..n) that the ring would take (events are never queued
// from here).
int QueuedCount(const uint16_t* keys, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (!key_IsEvent(keys[i])) ++count;
    return count;
}

// Whether the screen of that id has room for count keys.
bool HasRoom(const char id[4], int count) {
    ScreenRecord* screen = nullptr;
    if (scrreg_FindLocked(id, &screen) != OSL_OK) return false;
    bool room = false;
    if (inq_Lock(&screen->input) == OSL_OK) {
        room = inq_Room(&screen->input) >= count;
        inq_Unlock(&screen->input);
    }
    scr_Unlock(screen);
    return room;
}

} // namespace

int postkeys_whole(const uint16_t* keys, int n) {
    if (n <= 0) return 1;
    if (keys == nullptr) return 0;
    ScreenRecord* foreground = scrreg_ForegroundLocked();
    if (foreground == nullptr) return 0;
    bool redirected = false;
    for (int i = 0; i + 2 < n && !redirected; ++i)
        redirected = keys[i] == KEY_REDIRECT;
    if (!redirected) {
        // Every writer takes the screen's lock first, so the room seen
        // here is there when the keys go in.
        bool room = false;
        if (inq_Lock(&foreground->input) == OSL_OK) {
            room = inq_Room(&foreground->input) >= QueuedCount(keys, n);
            inq_Unlock(&foreground->input);
        }
        if (!room) {
            scr_Unlock(foreground);
            return 0;
        }
        return PutKeysLocked(keys, n, foreground);
    }
    // Keys for several screens: each screen's share must fit.
    char id[4];
    std::memcpy(id, foreground->id, 4);
    scr_Unlock(foreground);
    int from = 0;
    for (int i = 0; i <= n; ++i) {
        const bool marker = i + 2 < n && keys[i] == KEY_REDIRECT;
        if (!marker && i < n) continue;
        if (!HasRoom(id, QueuedCount(keys + from, i - from))) return 0;
        if (i == n) break;
        char target[4];
        inq_WordsId(&keys[i + 1], target);
        ScreenRecord* found = nullptr;
        if (scrreg_Find(target, &found) == OSL_OK) std::memcpy(id, target, 4);
        i += 2;
        from = i + 1;
    }
    return postkeys(keys, n);
}

int wakeinput(int n, ScreenRecord* screen) {
    ScreenRecord* s = LockedOrForeground(screen);
    if (s == nullptr) return 0;
    const oslStatus status = inq_Signal(&s->input, n);
    scr_Unlock(s);
    return status == OSL_OK ? 1 : 0;
}

int postevent(ScreenRecord* screen, int32_t first, int32_t second, uint16_t code) {
    if (screen == nullptr) return WIN_FAILURE;
    // Any other code would let the reader take the six words as keys.
    if (!key_IsEvent(code)) return WIN_BAD_ARGUMENT;
    scr_Lock(screen);
    const oslStatus status = inq_PostEvent(&screen->input, code, first, second);
    scr_Unlock(screen);
    if (status == OSL_OUT_OF_SPACE) beep();
    return status == OSL_OK ? WIN_OK : WIN_FAILURE;
}

int postdata(uint32_t header, uint32_t length, const uint8_t* bytes) {
    if (length > MAX_DATA || (bytes == nullptr && length > 0)) return WIN_BAD_ARGUMENT;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (copy == nullptr) return WIN_NO_MEMORY;
    if (length) std::memcpy(copy, bytes, length);
    ScreenRecord* foreground = scrreg_ForegroundLocked();
    if (foreground == nullptr) {
        std::free(copy);
        return WIN_FAILURE;
    }
    // The queue takes the copy over, also when it refuses it.
    const oslStatus status = inq_PostData(&foreground->input, header, copy, uint16_t(length));
    scr_Unlock(foreground);
    if (status != OSL_OK) {
        if (status == OSL_OUT_OF_SPACE) beep();
        return WIN_FAILURE;
    }
    inq_DataBeep();
    return WIN_OK;
}

// --- Input out --------------------------------------------------------------

int getinput() {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return -1;
    const uint16_t entry = inq_Get(&own->input);
    return entry == INQ_EMPTY ? -1 : entry;
}

bool inputpending() {
    ScreenRecord* own = getscreen();
    if (own == nullptr || inq_Lock(&own->input) != OSL_OK) return false;
    const bool pending = inq_Pending(&own->input);
    inq_Unlock(&own->input);
    return pending;
}

int lasteventparams(int32_t* first, int32_t* second) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    inq_LastParams(&own->input, first, second);
    return WIN_OK;
}

int eventdatatext(unistring* text) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    return inq_DataText(&own->input, text);
}

// --- Soft-key labels --------------------------------------------------------

int softkey_register(uint16_t key, const char16_t* label) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    if (label == nullptr) return WIN_BAD_ARGUMENT;
    if (inq_AddLabel(&own->input, key, label) != OSL_OK) return WIN_NO_MEMORY;
    if (IsForeground(own)) scr_StatusRegionChanged();
    return WIN_OK;
}

int softkey_deregister(uint16_t key) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    if (inq_RemoveLabel(&own->input, key) != OSL_OK) return WIN_BAD_ARGUMENT;
    if (IsForeground(own)) scr_StatusRegionChanged();
    return WIN_OK;
}

bool softkey_label(ScreenRecord* screen, uint16_t key, char16_t label[INQ_LABEL_CELLS]) {
    if (label == nullptr) return false;
    label[0] = 0;
    if (screen == nullptr) return false;
    scr_Lock(screen);
    const bool found = inq_FindLabel(&screen->input, key, label);
    scr_Unlock(screen);
    return found;
}

// --- Secret input -----------------------------------------------------------

int scr_SetSecretInput(bool on) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    ScreenLock hold(own);
    own->input.secretInput = on;
    return WIN_OK;
}

bool scr_ForegroundTakesSecretInput() {
    ScreenRecord* front = scrreg_ForegroundLocked();
    if (front == nullptr) return false;
    const bool secret = front->input.secretInput;
    scr_Unlock(front);
    return secret;
}

// --- Requests to the presentation manager -----------------------------------

int scr_ViewAdd(const char* title, int fontCode, InputCallback callback) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    {
        ScreenLock hold(own);
        if (inq_Lock(&own->input) == OSL_OK) {
            inq_DropData(&own->input);
            inq_Unlock(&own->input);
        }
        std::memset(own->title, 0, sizeof own->title);
        if (title) std::memcpy(own->title, title, strnlen(title, sizeof own->title));
        own->input.callback = callback;
        ForgetNoScreen(own->id, own->title);
    }
    return scr_SendWindowing(WindowingMsg::VIEW_ADD, own, fontCode, 0, 0);
}

int scr_ViewNoScreen(const char* id, const char* suffix, const char* title) {
    NoScreenNote note;
    NoteId(note.id, id ? id : "", suffix);
    NoteTitle(note.title, title);
    win_Print("makescreen: no screen for application \"%.16s\" (%.4s)\n", note.title, note.id);
    {
        std::lock_guard<std::mutex> hold(noScreenLock);
        bool known = false;
        for (const NoScreenNote& n : noScreen)
            known = known || (std::memcmp(n.id, note.id, 4) == 0 &&
                              std::memcmp(n.title, note.title, 16) == 0);
        if (!known) {
            if (noScreen.size() >= size_t(SCRREG_SESSIONS)) return WIN_NO_MEMORY;
            try {
                noScreen.push_back(note);
            } catch (const std::bad_alloc&) {
                return WIN_NO_MEMORY;
            }
        }
    }
    // The Display Menu is drawn on the presentation manager's thread.
    return scr_SendWindowing(WindowingMsg::VIEW_NO_SCREEN, nullptr, 0, 0, 0);
}

std::vector<NoScreenNote> scr_ViewsWithoutScreen() {
    std::lock_guard<std::mutex> hold(noScreenLock);
    return noScreen;
}

int scr_ViewSetKind(uint8_t flags) {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    return scr_SendWindowing(WindowingMsg::VIEW_KIND, own, 0, flags, 0);
}

int scr_ViewSetFlags(uint16_t word) {
    return scr_SendWindowing(WindowingMsg::VIEW_FLAGS, nullptr, 0, 0, word);
}

int scr_ViewRemove() {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    return scr_SendWindowing(WindowingMsg::VIEW_REMOVE, own, 0, 0, 0);
}

int scr_ViewSolo() {
    ScreenRecord* own = getscreen();
    if (own == nullptr) return WIN_FAILURE;
    return scr_SendWindowing(WindowingMsg::VIEW_SOLO, own, 0, 0, 0);
}
