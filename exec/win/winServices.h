// The other services the window library calls: sounds and settings. Each
// is reached through a hook that the service installs when it exists;
// until then a stand-in answers.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

// --- Sounds ---------------------------------------------------------------

enum : int {
    WIN_SOUND_NORMAL = 0, // the bell
    WIN_SOUND_SCAN_ACCEPT = 3,
};

// Plays sound 0-5 through the audio task.
typedef oslStatus (*winSoundPlayer)(int sound);
// Installs the player (null: the stand-in, which plays nothing and reports
// success); returns the previous one.
winSoundPlayer win_SetSoundPlayer(winSoundPlayer player);
oslStatus win_PlaySound(int sound);

// --- Settings -------------------------------------------------------------

// Reads a number setting (bool, int or uint) by its dotted key:
// 0 and the value, or a status.
typedef oslStatus (*winSettingReader)(const char* key, uint32_t* value);
// Installs the reader (null: the configuration repository, oslKey) and
// returns the previous one.
winSettingReader win_SetSettingReader(winSettingReader reader);
oslStatus win_ReadSetting(const char* key, uint32_t* value);

