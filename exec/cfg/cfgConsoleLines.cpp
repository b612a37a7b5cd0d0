/*
 * Formats console text into a pending string, sends each finished line with its own cfg_printf
 * call and keeps the rest for a later Printf or Flush; it also recognises keys whose first word is
 * "hidden".
 */
#include "cfg/cfgConsoleLines.h"

#include "cfg/cfgDebug.h"
#include "lib/Buffer.h"

#include <cstdarg>

void cfgConsoleLines::Printf(const char* format, ...) {
    Buffer* text = buf_Create(nullptr, 0);
    if (!text) return;
    va_list args;
    va_start(args, format);
    int n = buf_VPrintf(text, format, args);
    va_end(args);
    if (n >= 0) pending.append(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
    buf_Free(text);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        cfg_printf("%.*s", int(end + 1 - start), pending.data() + start);
    // With "a\nb" pending, "a\n" has gone out and start is 2, so "b" alone stays.
    pending.erase(0, start);
}

void cfgConsoleLines::Flush() {
    if (pending.empty()) return;
    cfg_printf("%.*s", int(pending.size()), pending.data());
    pending.clear();
}

bool cfg_isHiddenKey(const cfgKey* key) {
    static const uint32_t hidden = cfg_wordToId("hidden");
    return key && cfg_keyDepth(key) > 0 && key->words[0] == hidden;
}

bool cfg_isHiddenKey(const char* text) {
    cfgKey key;
    cfg_stringToKey(&key, text ? text : "");
    return cfg_isHiddenKey(&key);
}
