// The parameter editor's log lines: "P> <tag>: <text>\n" through the OS
// layer's log, which reaches the console once the console service runs.
// Nothing is written while no editor object exists.
#pragma once

// The format is the editor's own text; outside text goes in as an argument.
void pedit_debugPrint(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
