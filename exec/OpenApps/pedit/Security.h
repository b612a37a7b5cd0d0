// The editor's security levels: the list of the three levels (each a
// branch holding its level number and password, both settings with their
// defaults in the properties table), the security link that shows a level
// row and asks for the password of a raise, and the rows that use it.
//
// Used only on the editor's menu thread.
#pragma once

#include "OpenApps/pedit/DataLink.h"
#include "OpenApps/pedit/MenuInfo.h"

#include <cstddef>

// "User", "Supervisor" and "Quillmar"; the texts are the branches
// ("hidden.security.user", ...) with the keys "level" and "password".
const NamedList* pedit_securityLevelList();

// Compares two passwords of at most six characters in a time that does not
// depend on where they differ; a text longer than six never matches.
bool pedit_passwordsMatch(const char* typed, const char* stored);

// The security link (editor kind 11).
class SecurityData : public NamedData {
public:
    int GetEditorKind(int32_t keyType, bool hasSubmenu) override;
    // The first list entry whose level equals the key's value (0 when
    // none); 4 when the value cannot be read. The current-level row also
    // sets the editor's level.
    oslStatus GetChoiceIndex(MenuEntry* entry, const NamedList* list, int* index) override;
    // Writes the level of entry index. A raise above the current level
    // asks for a password first: 15 when the prompt is left or the text
    // matches no password of that level; 4 when a level cannot be read.
    oslStatus SetChoice(MenuEntry* entry, const NamedList* list, int index) override;

    static SecurityData* Shared();

protected:
    // The operator's password into buffer (7 bytes); the prompt's status.
    virtual oslStatus AskPassword(char* buffer);
};

class SecurityInfo : public NamedDataInfo {
public:
    SecurityInfo(const char* label, const char* key, const NamedList* levels)
        : NamedDataInfo(label, key, levels) {}
    DataLink* GetDataLink() const override;
};
