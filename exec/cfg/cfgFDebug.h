// Output of the flash store: its own debug level, 0 (least) to 9 (most),
// separate from the database's, and its lines, which leave it through the
// OS layer's log like the database's (the console once it runs).
#pragma once

// Sets the level when it is 0 to 9; any other value is ignored.
void cfgF_setDebugLevel(int level);
int cfgF_getDebugLevel();

// Prints when `level` is not above the flash debug level.
void cfgF_debugPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints always (the store's error lines that carry no level).
void cfgF_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints on the console only, never on standard error (the store's
// progress lines of the start-up).
void cfgF_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
