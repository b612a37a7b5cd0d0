// The editor's two questions, each a small pop-up window (id 20) over the
// menu levels that waits for the operator's answer on the calling task's
// screen: "<question> (y/n)" and the password prompt.
//
// Used only on the editor's menu thread.
#pragma once

#include "lib/oslStatus.h"

// The window id of both prompts, above every menu level's.
constexpr uint32_t PEDIT_PROMPT_WINDOW = 20;
// A password has at most this many characters.
constexpr int PEDIT_PASSWORD_MAX = 6;

// 'Y'/'y' or a tap on the 'y' is yes; 'N'/'n', key 0 (the shutdown wake-up)
// or a tap on the 'n' is no; Escape or a tap outside the text cancels
// (*cancelled set, no). Every other key is ignored.
bool pedit_askYesNo(const char* question, bool* cancelled);

// Reads up to six letters or digits into buffer (at least 7 bytes),
// echoing '*' for each: 0 on Enter; 4 (empty text) on Escape or a tap
// outside; 5 (empty text) on key 0; 2 when the window cannot be made. The
// screen takes secret input meanwhile, so no trace shows the keys.
oslStatus pedit_passwordPrompt(char* buffer);
