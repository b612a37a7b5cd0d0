#include "OpenApps/pedit/peditLog.h"

#include "OpenApps/pedit/PEdit.h"
#include "osl/oslLog.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void pedit_debugPrint(const char* tag, const char* format, ...) {
    // The editor's lines belong to the editor.
    if (!format || !PEdit::Exists()) return;
    if (!tag) tag = "";
    va_list args;
    va_start(args, format);
    // The tag becomes part of the format, so a '%' in it is doubled.
    size_t tagLength = strlen(tag);
    size_t size = strlen(format) + 2 * tagLength + 8;
    char* line = static_cast<char*>(malloc(size));
    if (!line) {
        osl_VLog(format, args);
        va_end(args);
        return;
    }
    char* out = line;
    *out++ = 'P';
    *out++ = '>';
    *out++ = ' ';
    for (const char* p = tag; *p; ++p) {
        if (*p == '%') *out++ = '%';
        *out++ = *p;
    }
    *out++ = ':';
    *out++ = ' ';
    size_t formatLength = strlen(format);
    memcpy(out, format, formatLength);
    out += formatLength;
    *out++ = '\n';
    *out = '\0';
    osl_VLog(line, args);
    free(line);
    va_end(args);
}
