// Output of the configuration database: error lines ("###") and trace lines
// (":::") filtered by the database's debug level, and the console results
// of the "cfg" command, which are always printed.
#pragma once

enum {
    cfgDEBUG_ERRORS = 0, // "###" lines
    cfgDEBUG_TRACE = 2,  // "::: " lines
    cfgDEBUG_MAX = 3,
};

// Sets the level when it is 0 to 3; any other level is refused with a
// message.
void cfg_setDebugLevel(int level);
int cfg_getDebugLevel();

// Prints when `level` is not above the debug level.
void cfg_debugPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints always.
void cfg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
