// The local menu and the host-loaded local procedures of a KOVA session.
//
// A procedure is host commands kept in a procedure slot (filled by the
// 'P' scope) and run only through the interpreter, with the checks every
// host command has; its segments count in the session's byte budget and
// live in memory until the next reset. Local processing runs on the host
// thread, from the executor: it draws on a page of its own, takes host
// input while the operator works (commands at receipt run, the rest waits
// in the lists) and gives everything back when it ends.
#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cstdio>

namespace {

constexpr int kFn0 = 0xE000, kF1 = 0xE001, kF8 = 0xE008, kF9 = 0xE009;

void DrawAt(int column, int row, const char* text) {
    std::u16string t(text, text + std::char_traits<char>::length(text));
    movecursor(column, row);
    setattr(0);
    scr_putwchs(nullptr, t.data(), int(t.size()));
}

} // namespace

// --- Procedures ----------------------------------------------------------------------

void run_procedure(KovaSession& s, KovaSegment* chain) {
    // Rewound however the run ends, so that the slot can run again.
    struct Rewind {
        KovaSession& s;
        KovaSegment* chain;
        ~Rewind() {
            for (KovaSegment* seg = chain; seg; seg = seg->next)
                seg->offset = 0;
        }
    } rewind{s, chain};
    for (KovaSegment* seg = chain; seg; seg = seg->next) {
        while (seg->offset < seg->length) {
            const uint8_t* at = seg->data + seg->offset;
            size_t length = kova_CommandLength(s, at, size_t(seg->length - seg->offset));
            seg->offset = uint16_t(seg->offset + length);
            if (at[0] == 'B') return;
            kovaexe(s, KovaCmd{at, length, seg_Peek(s, seg)});
        }
    }
}

// 'L' letter key n name, at receipt: binds F1-F8 to a procedure ('/'
// unbinds), then the packets kept from the last reset go out again.
int KovaTerminal::LocalCommand(KovaSession& s, const KovaCmd& cmd) {
    const uint8_t* b = cmd.bytes;
    int key = kova_Num(b[2]);
    if (key < 1 || key > 8) kova_fatal(s, "loc-func %d", key);
    LocalKey& k = localKeys[key - 1];
    if (b[1] == '/') {
        k.letter = 0;
    } else {
        kova_ProcedureSlot(s, b[1]);
        int n = kova_Num(b[3]);
        if (n < 1 || n > 20) kova_fatal(s, "loc_name %d", n);
        k.name = FromHost(s, b + 4, size_t(n));
        k.letter = b[1];
    }
    RequeueKept(s);
    return 1;
}

bool KovaTerminal::HasProcedure(KovaSession& s, uint8_t letter) {
    return letter != 0 && kova_ProcedureSlot(s, letter)->head != nullptr;
}

// The procedure a key of the menu chooses: F1-F8 their letter, F9 host
// selection.
uint8_t KovaTerminal::Chosen(int key) const {
    if (key >= kF1 && key <= kF8) return localKeys[key - kF1].letter;
    return key == kF9 ? '/' : 0;
}

// --- Local processing ------------------------------------------------------------------

void KovaTerminal::RunLocalProcessing(KovaSession& s) {
    if (local) return; // already running: the request ends with it
    const int request = s.localRequest;
    localSaved = LocalSaved{Slot(built), Slot(shown), messageActive, s.lockState, s.kbdDisable};
    messageActive = false;
    s.kbdDisable = 0;
    localPage = std::make_unique<KovaPage>();
    localPage->number = KOVA_PAGES;
    localPage->cursor = -1;
    localPage->fields.resize(s.geometry.fieldsPerPage);
    RegisterLabels(s, false);
    built = shown = localPage.get();
    current = -1;
    editing = false;
    local = true;
    localLetter = 0;
    localKey = 0;
    try {
        if (request > 0)
            LocalMenu(s);
        else
            HostSelection(s);
    } catch (...) {
        // A fatal error or the thread's end: the session is rebuilt, so
        // only what points into local processing is given back.
        EndLocal(s, false);
        throw;
    }
    EndLocal(s, true);
}

void KovaTerminal::EndLocal(KovaSession& s, bool redraw) {
    // The pages saved may have gone with a reset of the pages ('z') that a
    // procedure ran: page 0 stands in then.
    auto page = [&](int slot) {
        if (slot >= 0 && pages[slot]) return pages[slot].get();
        return pages[0].get();
    };
    built = page(localSaved.built);
    shown = page(localSaved.shown);
    localPage.reset();
    local = false;
    localLetter = 0;
    s.localRequest = 0;
    messageActive = localSaved.message;
    s.kbdDisable = localSaved.kbdDisable;
    current = -1;
    editing = false;
    if (!redraw) {
        s.lockState = localSaved.lock;
        return;
    }
    RegisterLabels(s, true);
    RedrawPage(s);
    if (messageActive) {
        movecursor(1, int(s.geometry.rows) + 1);
        setattr(0);
        clreol();
        DrawField(s, message, false);
        if (messageInput) DrawField(s, input, false);
    }
    if (localSaved.lock <= 0 && s.lockState > 0)
        Unlock(s);
    else
        SetLockState(s, localSaved.lock);
    DrawStatusLine(s);
}

// The first host data during local processing: the page being built
// before it loses its fields, without drawing (it is not shown now).
void KovaTerminal::EraseSavedPage(KovaSession&) {
    int slot = localSaved.built;
    if (slot < 0 || !pages[slot]) return;
    for (KovaField& f : pages[slot]->fields)
        f = KovaField{};
}

// Host input while the operator works: until a key locks the keyboard.
void KovaTerminal::WaitWhileUnlocked(KovaSession& s) {
    while (s.lockState <= 0)
        kova_host_input(s);
}

void KovaTerminal::DrawMenu(KovaSession& s) {
    for (KovaField& f : built->fields)
        if ((f.eAttr & KOVA_E_DEFINED) != 0) f = KovaField{};
    built->cursor = -1;
    ClearPageArea(s);
    DrawAt(6, 1, "LOCAL MENU");
    for (int k = 1; k <= 8; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "F%c - ", '0' + k);
        DrawAt(1, k + 1, text);
        if (localKeys[k - 1].letter != 0)
            scr_putwchs(nullptr, localKeys[k - 1].name.data(), int(localKeys[k - 1].name.size()));
    }
    DrawAt(1, 10, "F9 - Select Host");
}

// Runs a chosen procedure, waits for the operator, and again while the
// operator answers with F0; another key chooses the next procedure.
void KovaTerminal::RunChosen(KovaSession& s, uint8_t letter) {
    ClearPageArea(s);
    for (;;) {
        localLetter = letter;
        run_procedure(s, kova_ProcedureSlot(s, letter)->head);
        // A procedure that leaves the keyboard locked would otherwise run
        // again and again without the operator.
        if (s.lockState > 0 && letter != '/') Unlock(s);
        WaitWhileUnlocked(s);
        if (letter == '/') return;
        if (localKey == kFn0) continue;
        letter = Chosen(localKey);
        if (!HasProcedure(s, letter)) return;
    }
}

void KovaTerminal::LocalMenu(KovaSession& s) {
    for (;;) {
        // A procedure may have built or shown pages of the host's.
        built = shown = localPage.get();
        DrawMenu(s);
        nextPending = false;
        localLetter = 0;
        Unlock(s);
        WaitWhileUnlocked(s);
        const int key = localKey;
        const uint8_t letter = Chosen(key);
        if (HasProcedure(s, letter)) {
            RunChosen(s, letter);
            continue;
        }
        if (key == kFn0 || key > kF9) return;
        ++s.beepCount; // the menu comes back with the alert
    }
}

void KovaTerminal::HostSelection(KovaSession& s) {
    if (!HasProcedure(s, '/')) {
        s.side->PlaySound(1);
        return;
    }
    ClearPageArea(s);
    localLetter = '/';
    run_procedure(s, kova_ProcedureSlot(s, '/')->head);
    WaitWhileUnlocked(s);
}

// A key packet of local processing: 'L' and the procedure letter, the key
// (Enter as F0), the cursor and the modified fields, then 'B'. One of a
// procedure other than host selection that carries no field only locks.
void KovaTerminal::SendLocalKey(KovaSession& s, int key) {
    if (key < kFn0) key = kFn0;
    localKey = key;
    KovaSegment* p = seg_Make(s, nullptr, 0);
    int written = 0;
    try {
        seg_PutByte(s, p, 'L');
        seg_PutByte(s, p, localLetter);
        seg_PutByte(s, p, Enhanced(s) ? 'f' : 'F');
        seg_PutNum(s, p, key - kFn0);
        PutCursor(s, p);
        written = PutModified(s, p, shown);
        seg_PutByte(s, p, 'B');
    } catch (...) {
        secrets.erase(p);
        seg_Free(s, p);
        throw;
    }
    if (localLetter != '/' && written == 0) {
        secrets.erase(p);
        seg_Free(s, p);
    } else {
        Queue(s, p);
    }
    Lock(s);
}
