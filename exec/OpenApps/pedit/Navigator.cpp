#include "OpenApps/pedit/Navigator.h"

#include "OpenApps/pedit/ConfigMenu.h"
#include "OpenApps/pedit/PMenu.h"
#include "OpenApps/pedit/Prompts.h"
#include "OpenApps/pedit/ViewMgrMenu.h"
#include "OpenApps/pedit/peditKeys.h"
#include "OpenApps/pedit/peditLog.h"
#include "audio/oslAudio.h"
#include "cfg/oslRepository.h"
#include "view/ViewManagerAPI.h"
#include "win/keycodes.h"
#include "win/textOutput.h"

#include <new>

namespace {

constexpr uint16_t KEY_NEXT = KEY_F1, KEY_PREV = KEY_F2, KEY_DEFLT = KEY_F3, KEY_SAVE = KEY_F4;

// The repository, or its status logged under the tag.
oslRepository* Repository(const char* tag, oslStatus* status) {
    oslRepository* repository = oslRepository::Instance(status);
    if (*status == OSL_OK && !repository) *status = OSL_ERROR;
    if (*status != OSL_OK) {
        pedit_debugPrint(tag, "Error %s initialising Repository", osl_StatusText(*status));
        return nullptr;
    }
    return repository;
}

constexpr const char* CURRENT_LEVEL = "system.security.current";

} // namespace

Navigator::Navigator(Menu* root, oslStatus* status) {
    oslStatus st = OSL_OK;
    oslAudioTask* task = oslAudioTask::Instance(&st);
    if (st == OSL_OK) audio = task;
    st = OSL_OK;
    pmenu = new (std::nothrow) PMenu(0, root, &st);
    if (!pmenu) {
        pedit_debugPrint("Navigator", "Error allocating PMenu");
        if (status) *status = OSL_NO_MEMORY;
        return;
    }
    st = OSL_OK;
    menu = new (std::nothrow) ConfigMenu(pmenu, 0, &st);
    if (!menu) {
        pedit_debugPrint("Navigator", "Error allocating ConfigMenu");
        st = OSL_NO_MEMORY;
    } else if (st == OSL_OK) {
        Draw();
    }
    if (status) *status = st;
}

Navigator::~Navigator() {
    delete menu;
    delete pmenu;
}

void Navigator::Draw() {
    if (menu) menu->Draw();
}

void Navigator::ErrorSound() {
    if (audio) audio->PlaySound(oslAudioTask::SOUND_ERROR);
}

oslStatus Navigator::ProcessKey(uint16_t key) {
    oslStatus st = Dispatch(key);
    if (st == OSL_ACCESS_DENIED) ErrorSound();
    if (!changes) changes = ConfigMenu::TakeChangedFlag();
    if (changes) save.Show();
    return st;
}

oslStatus Navigator::Dispatch(uint16_t key) {
    if (!menu) return OSL_SOFTWARE_ERROR;
    switch (key) {
    case KEY_PREV:
    case KEY_TAP_OUTSIDE: {
        oslStatus st = Back();
        return st == OSL_REACHED_LIMIT ? LeaveRoot() : st;
    }
    case KEY_DEFLT:
        return RestoreDefaults();
    case KEY_SAVE: {
        // A row still being typed is finished first, as F1 and F2 do: its
        // value is part of what is saved.
        if (oslStatus refused = menu->FinishEdit()) return refused;
        if (!changes) changes = ConfigMenu::TakeChangedFlag();
        if (!changes) return OSL_ACCESS_DENIED;
        oslStatus st = CommitChanges();
        if (st == OSL_OK) EndChangeState();
        return st;
    }
    case KEY_NEXT:
        return Enter();
    default: {
        bool activate = false;
        oslStatus st = menu->HandleKey(key, &activate);
        return activate ? Enter() : st;
    }
    }
}

oslStatus Navigator::Enter() {
    oslStatus st = OSL_OK;
    menu = menu->Enter(&st);
    if (st != OSL_OK) return st;
    if (depth < MAX_DEPTH) rowStack[depth] = menu->GetParentRow();
    ++depth;
    clearwin();
    Draw();
    return OSL_OK;
}

oslStatus Navigator::Back() {
    oslStatus st = OSL_OK;
    ConfigMenu* parent = menu->Leave(&st);
    // No list at all: the old one is still ours to delete.
    if (!parent) return OSL_SOFTWARE_ERROR;
    menu = parent;
    if (st != OSL_OK) return st;
    --depth;
    clearwin();
    if (depth >= 0 && depth < MAX_DEPTH) menu->SetCurrent(rowStack[depth]);
    Draw();
    return OSL_OK;
}

// F2 at the root: the changes are saved or dropped, then the view leaves
// the editor. A cancelled question keeps the editor on screen.
oslStatus Navigator::LeaveRoot() {
    oslStatus result = OSL_REACHED_LIMIT;
    if (changes) {
        bool cancelled = false;
        bool yes = AskYesNo("Save?", &cancelled);
        if (cancelled) return OSL_OK;
        oslStatus st = OSL_OK;
        if (yes) {
            st = CommitChanges();
            if (st) {
                pedit_debugPrint("ProcessKey", "%s failed", "CommitChanges");
                ErrorSound();
            }
        } else {
            st = ClearCurrentChanges();
            if (st) pedit_debugPrint("ProcessKey", "%s failed", "ClearCurrentChanges");
            Refresh();
        }
        if (st == OSL_OK)
            EndChangeState();
        else
            result = st;
    }
    view_Manager()->ShowDefaultView();
    return result;
}

oslStatus Navigator::RestoreDefaults() {
    if (pedit_getSecurityLevel() == 0) return OSL_ACCESS_DENIED;
    bool cancelled = false;
    if (!AskYesNo("Default?", &cancelled)) return OSL_OK;
    oslStatus st = Defaults();
    if (st != OSL_OK) {
        // The change state stays: what was not saved is still unsaved.
        ErrorSound();
        return st;
    }
    // The defaults lower the level: the levels it no longer opens are
    // closed, since going back into one of them would find no rows.
    if (pmenu->CloseRefused()) {
        depth = pmenu->GetDepth() - 1;
        st = Remake(depth >= 0 && depth < MAX_DEPTH ? rowStack[depth] : 0);
    } else {
        Refresh();
    }
    EndChangeState();
    return st;
}

void Navigator::EndChangeState() {
    changes = false;
    ConfigMenu::TakeChangedFlag();
    save.Hide();
}

oslStatus Navigator::Refresh() {
    if (!menu) return OSL_SOFTWARE_ERROR;
    // Font rows copied the names of the list they were made from.
    const bool fontsChanged = pedit_updateFontList();
    oslStatus st = pmenu->Rebuild();
    if (st == OSL_OK && !fontsChanged && pmenu->GetRowCount() == menu->GetCount()) {
        st = menu->RefreshMenu();
        if (st == OSL_OK) return OSL_OK;
    }
    // The rows no longer match the entries (or could not be reloaded, or
    // show font names that changed):
    // the level is made anew, so no row points into the entries that the
    // rebuild freed. The old pop-up goes first: the new one takes its id.
    oslStatus made = Remake(menu->GetCurrentIndex());
    return made == OSL_OK ? st : made;
}

oslStatus Navigator::Remake(int row) {
    delete menu;
    menu = nullptr;
    oslStatus made = OSL_OK;
    ConfigMenu* level = new (std::nothrow) ConfigMenu(pmenu, depth, &made);
    if (!level || made != OSL_OK) {
        delete level;
        pedit_debugPrint("Refresh", "Error %s rebuilding the menu",
                         osl_StatusText(level ? made : OSL_NO_MEMORY));
        return OSL_SOFTWARE_ERROR;
    }
    menu = level;
    if (row >= 0 && row < menu->GetCount()) menu->SetCurrent(row);
    clearwin();
    Draw();
    return OSL_OK;
}

oslStatus Navigator::InsertChar(char16_t c) {
    return menu ? menu->InsertChar(c) : OSL_SOFTWARE_ERROR;
}

bool Navigator::AskYesNo(const char* question, bool* cancelled) {
    return pedit_askYesNo(question, cancelled);
}

oslStatus Navigator::CommitChanges() {
    oslStatus st = OSL_OK;
    oslRepository* repository = Repository("CommitChanges", &st);
    if (!repository) return st;
    st = repository->CommitChanges();
    if (st) pedit_debugPrint("CommitChanges", "Error %s Saving Changes", osl_StatusText(st));
    return st;
}

oslStatus Navigator::Defaults() {
    oslStatus st = OSL_OK;
    oslRepository* repository = Repository("Defaults", &st);
    if (!repository) return st;
    st = repository->Defaults();
    if (st) {
        pedit_debugPrint("Defaults", "Error %s Deleting Changes", osl_StatusText(st));
        return st;
    }
    // The defaults can only lower the level; the editor follows them.
    uint32_t level = 0;
    pedit_readKey(CURRENT_LEVEL, &level);
    pedit_setSecurityLevel(level);
    return OSL_OK;
}

oslStatus Navigator::ClearCurrentChanges() {
    oslStatus st = OSL_OK;
    oslRepository* repository = Repository("Defaults", &st);
    if (!repository) return st;
    // The level is session state: dropping the changes must not bring
    // back a higher level committed earlier, which would raise the level
    // without its password.
    uint32_t held = pedit_getSecurityLevel();
    st = repository->ClearCurrentChanges();
    if (st) {
        pedit_debugPrint("Defaults", "Error %s Deleting Unsaved Changes", osl_StatusText(st));
        return st;
    }
    pedit_writeKey(CURRENT_LEVEL, held);
    pedit_setSecurityLevel(held);
    return OSL_OK;
}
