// The configuration side of the presentation manager: the view manager's
// settings, the security levels and the permission word, the level
// indicator, the keyboard manager's mapping toggle and the macro table,
// read at construction and kept current through configuration monitors
// whose notifications reach the manager's thread.
#pragma once

#include "view/HotKeys.h"
#include "view/PresentationSettings.h"

#include <cstdint>

class oslBranch;
class oslKey;

class PresentationParams : public PresentationSettings {
public:
    // Reads everything, registers the monitors, makes the macro table and
    // sets the permission word and the level indicator.
    PresentationParams(PresentationMgr* owner, oslStatus* status);
    ~PresentationParams() override;

    oslStatus Handle(MonitorMsg* message) override;

    oslStatus ParametersInit();
    oslStatus GetSecurityLevels();
    void UpdatePermissions();
    void UpdateLevelIndicator();

    uint32_t UserLevel() const { return userLevel; }
    uint32_t SupervisorLevel() const { return supervisorLevel; }
    uint32_t MakerLevel() const { return makerLevel; }
    uint32_t CurrentLevel() const { return currentLevel; }
    uint32_t PreviousLevel() const { return previousLevel; }
    uint16_t UserFlags() const { return userFlags; }

    // The id of a key word with its key-word bit (cfgID_NULL when none).
    static uint32_t Word(const char* text);

private:
    oslStatus HandleCurrentLevelChange(MonitorMsg* message);
    oslStatus HandleViewMgrChanges(MonitorMsg* message);
    oslStatus HandleUserChange(MonitorMsg* message);
    // The changed key of a notification (the message keeps it), logged
    // with the handler's name when it cannot be had.
    oslKey* ChangedKey(MonitorMsg* message, const char* where, uint32_t* id);

    PresentationMgr* owner;
    Macro* macros = nullptr;
    uint32_t userLevel = 0, supervisorLevel = 0, makerLevel = 0;
    uint32_t currentLevel = 0, previousLevel = 0;
    uint16_t userFlags = 0;
    uint16_t supervisorFlags = 0x9F;
};

// Makes the settings of a presentation manager (the factory of
// view/PresentationSettings.h).
PresentationSettings* pmgr_MakeParams(PresentationMgr* owner, oslStatus* status);
