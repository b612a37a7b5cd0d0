// Screen input: the task calls of a screen's input queue, its soft-key
// labels and the requests a screen makes of the presentation manager.
//
// The presentation manager and other tasks put keys, taps and scanned data
// into the queue of a screen (mostly the foreground one); the screen's own
// task takes them out with getinput, which blocks until input comes. Keys
// and event codes are those of win/keycodes.h; an event is its code and
// six parameter words (three 32-bit values, low word first).
//
// An item that does not fit whole into the ring (255 entries) is refused
// with the bell; nothing queued is ever overwritten. Data events carry a
// handle of a copy that the queue owns, never a pointer.
//
// Screens named by pointer must stay alive for the call: the caller's own
// screen, or one the caller keeps (a view it holds). The calls take the
// screen's lock themselves; callers hold no screen's lock when they call.
// Results are library codes (win/winStatus.h) unless a call says otherwise.
#pragma once

#include "text/unistring.h"
#include "win/InputQueue.h"

#include <cstdint>
#include <vector>

struct ScreenRecord;

// --- Keys in --------------------------------------------------------------

// Queues n keys on the screen. KEY_REDIRECT (0xE04A) with two more words
// after it sends the keys that follow to the screen those words name (see
// inq_IdWords), which becomes the foreground screen; an id that no screen
// has is dropped with its marker and the keys go on to the current screen.
// A marker with fewer than two words after it is dropped. 1 when every key
// was queued; 0 without a screen, when a key found no room (the bell
// sounds) or when waking the reader failed (the bell sounds; the keys stay
// queued).
int scr_putkeys(const uint16_t* keys, int n, ScreenRecord* screen);
// One key into the calling task's own screen: 0, or 15.
int putkey(uint16_t key);
// scr_putkeys on the foreground screen; 0 when there is none.
int postkeys(const uint16_t* keys, int n);
// postkeys, but all or nothing: when the keys (each screen's share, after
// a redirection) do not all fit, nothing is queued and no bell sounds. 1
// when queued, else 0.
int postkeys_whole(const uint16_t* keys, int n);
// Signals the screen's semaphore n times without queuing anything, so that
// a blocked getinput returns (-1); none stands for the foreground screen.
// 1 when all n signals were given, else 0.
int wakeinput(int n, ScreenRecord* screen);

// Queues an event: code, then the words of first, second and 0. 0; -15
// without a screen or when the seven entries find no room (the bell
// sounds).
int postevent(ScreenRecord* screen, int32_t first, int32_t second, uint16_t code);
// Copies length bytes and queues them on the foreground screen as a data
// event (KEY_DATA) with the header (low word: character-set id; high word:
// capacity in bytes); then sound 3 (scan accepted). -10 when the copy
// cannot be made; -12 for more than 65,535 bytes or none; -15, with nothing
// queued, without a foreground screen or when the event finds no room (the
// bell sounds instead).
int postdata(uint32_t header, uint32_t length, const uint8_t* bytes);

// --- Input out (the calling task's screen) -------------------------------

// Waits for the next entry and takes it: the key or event code, or -1 when
// the wake-up found the queue empty (wakeinput) or the task has no screen.
int getinput();
// Whether entries wait.
bool inputpending();
// The first parameter and the low 16 bits of the second of the event last
// taken (column and row of a tap). 0, or -15 without a screen.
int lasteventparams(int32_t* first, int32_t* second);
// Converts the bytes of the data event last taken from their character set
// into UCS-2 in the text object (grown to twice their length first: -10
// when it cannot grow) and returns the conversion's library code. The
// object's length is what the conversion produced; 0 after an error, and
// when the last event had no data. -12 without a text object, -15 without
// a screen.
int eventdatatext(unistring* text);

// --- Soft-key labels (the calling task's screen) -------------------------

// Pushes a label for the key (at most 9 characters are kept); an earlier
// label of the same key stays behind it. 0, -10 out of memory, -12 without
// a label, -15 without a screen.
int softkey_register(uint16_t key, const char16_t* label);
// Removes the newest label of the key: 0, -12 when there is none, -15
// without a screen.
int softkey_deregister(uint16_t key);
// Copies the newest label of the key on the screen into label (10 cells,
// zero-terminated): true, or false (label emptied) when there is none.
// Copied under the queue's lock, so the owner may change its labels
// meanwhile.
bool softkey_label(ScreenRecord* screen, uint16_t key, char16_t label[INQ_LABEL_CELLS]);

// --- Secret input -------------------------------------------------------

// Marks the calling task's screen as taking secret input (a password) or
// not: while the screen in front takes it, traces of typed keys show '*'.
// 0, or -15 without a screen.
int scr_SetSecretInput(bool on);
// Whether the foreground screen takes secret input (false without one).
bool scr_ForegroundTakesSecretInput();

// --- Requests to the presentation manager (the calling task's screen) ----

// Each builds a WindowingMsg (win/winPresentation.h) and delivers it: 0;
// -10 when the message cannot be made; -15 without a screen or when the
// delivery fails.

// Offers the screen as a view with its font code. First forgets the data
// of the last data event, copies the 8-bit title into the screen's 16
// title characters (zero-filled; all zeros without a title) and stores the
// callback (which the library never calls).
int scr_ViewAdd(const char* title, int fontCode, InputCallback callback);
// 0x10 status view, 0x20 system view (callers pass 0x0F, 0x10, 0x20 or 0).
int scr_ViewSetKind(uint8_t flags);
// The view permission word; needs no screen.
int scr_ViewSetFlags(uint16_t word);
// Releases the screen's view.
int scr_ViewRemove();
// Shows the screen alone as a pop-up; a second request ends it.
int scr_ViewSolo();

// The calling task's application could not make its screen (makescreen
// failed for this id and suffix): until a screen of that id offers a view
// with that title, the Display Menu lists the application by its title as
// having no screen, and the console says so at once. Needs no screen. 0;
// -10 when the note cannot be kept or the message cannot be made; -15 when
// the delivery fails.
int scr_ViewNoScreen(const char* id, const char* suffix, const char* title);

// An application noted by scr_ViewNoScreen.
struct NoScreenNote {
    char id[4];     // not terminated
    char title[16]; // not necessarily terminated
};
// The applications without a screen, in the order they were noted (at most
// one for each of the start-up's applications).
std::vector<NoScreenNote> scr_ViewsWithoutScreen();
