// The "cfg" console command: inspects and changes the database.
//
// The argument is the operator's text: it is only compared, cut into a
// bounded key token and a bounded value, and printed as an argument of
// "%s", never used as a format.
#include "cfg/cfgCommand.h"

#include "cfg/cfg.h"
#include "cfg/cfgConsoleLines.h"
#include "cfg/cfgDebug.h"
#include "cfg/cfgFlash.h"
#include "cfg/cfgUIString.h"
#include "lib/util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

enum {
    // The longest key text and value text the commands take.
    kMaxToken = cfgKEY_TEXT_SIZE - 1,
    kMaxValue = 99,
    // The longest value text "get" shows.
    kShownSize = 128,
};

const char* const kHelp[] = {
    "=== The ZoruvaZO command line interface ==========================\n",
    " <test>              Runs DB through test (erases flash, though).\n",
    " <testRepeatedly>    Runs DB through above test until error occures.\n",
    " <testCache>         Runs DB cache through consistency check.\n",
    " <erase>             Invalidates cache and erases flash.\n",
    " <debugLevel>        Reports the current debug level.\n",
    " <debugLevel++>      Filter more debug messages.\n",
    " <debugLevel-->      Filter less debug messages.\n",
    " <debugLevel all>    Show all debug messages.\n",
    " <debugLevel few>    Show few debug messages.\n",
    " <getDirFull>        Shows a list of all keys saved in database.\n",
    " <commitCache>       Writes changes in cache to flash.\n",
    " <rollbackCache>     Invalidates data in cache.\n",
    " <get> <key>         Displays the value for the specified key.\n",
    " <put> <key> <value> Sets the value for the specified key.\n",
    " <deltree> <key>     Deletes all config keys with matching prefixes\n",
    "==================================================================\n",
};

void Help(cfgConsoleLines& out) {
    for (const char* line : kHelp)
        out.Printf("%s", line);
}

void NoHarness(cfgConsoleLines& out) {
    out.Printf("### Test harness not compiled in.\n");
}

void ReportLevel(cfgConsoleLines& out) {
    static const char* const kReports[] = {
        "=== Debug is OFF ( %d ).\n",
        "=== Debug Level is LOW ( %d ).\n",
        "=== Debug Level is MEDIUM ( %d ).\n",
        "=== Debug Level is HIGH ( %d ).\n",
    };
    int level = cfg_getDebugLevel();
    if (level >= 0 && level <= cfgDEBUG_MAX)
        out.Printf(kReports[level], level);
    else
        out.Printf("=== Unknown Debug Level.\n");
}

void SetLevel(cfgConsoleLines& out, int level) {
    cfg_setDebugLevel(std::clamp(level, 0, int(cfgDEBUG_MAX)));
    ReportLevel(out);
}

void RaiseLevel(cfgConsoleLines& out) {
    SetLevel(out, cfg_getDebugLevel() + 1);
}
void LowerLevel(cfgConsoleLines& out) {
    SetLevel(out, cfg_getDebugLevel() - 1);
}
void AllLevels(cfgConsoleLines& out) {
    SetLevel(out, cfgDEBUG_MAX);
}
void FewLevels(cfgConsoleLines& out) {
    SetLevel(out, 0);
}

void Erase(cfgConsoleLines& out) {
    out.Printf("=== Erasing database...\n");
    out.Printf("--- Erasing cache...\n");
    cfg_rollbackCache(0);
    out.Printf("--- Erasing flash...\n");
    oslStatus st = cfg_lock();
    if (st == OSL_OK) {
        st = cfgF_Erase();
        cfg_unlock();
    }
    // Saying the database is empty when the flash block was not erased
    // would be a lie.
    if (st == OSL_OK)
        out.Printf("=== Database empty.\n");
    else
        out.Printf("### Error erasing flash.\n");
}

void Commit(cfgConsoleLines& out) {
    out.Printf("=== Committing cache...\n");
    if (cfg_commitCache(0) == OSL_OK)
        out.Printf("=== Cache committed successfully.\n");
    else
        out.Printf("### Error writing cache.\n");
}

void Rollback(cfgConsoleLines& out) {
    out.Printf("=== Invalidating cache...\n");
    if (cfg_rollbackCache(0) == OSL_OK)
        out.Printf("=== Cache erased successfully.\n");
    else
        out.Printf("### Error erasing cache.\n");
}

// One key as "get" and "getDirFull" show it; a hidden key shows nothing.
void PrintKey(cfgConsoleLines& out, const char* key) {
    if (cfg_isHiddenKey(key)) return;
    unistring* value = nullptr;
    if (cfg_getUIString(key, &value, cfgUI_ACCESS_ALL, 10, 1) != OSL_OK) {
        out.Printf("### Could not retrieve \"%s\".\n", key);
        return;
    }
    // Escaped so that only printable characters reach the console, and so
    // that what is shown can be typed back with "put".
    char shown[kShownSize] = "";
    uni_ToEscapedAscii(shown, value, sizeof shown);
    buf_Free(value);
    out.Printf(">>> %s = \"%s\"\n", key, cfg_decodeEntities(shown, true));
}

void GetDirFull(cfgConsoleLines& out) {
    cfgList* list = nullptr;
    if (cfg_getDirFull(&list) != OSL_OK) {
        out.Printf("### Failed to getDirFull.\n");
        return;
    }
    std::vector<const char*> keys(size_t(list->count > 0 ? list->count : 0));
    for (int32_t i = 0; i < list->count; ++i)
        keys[size_t(i)] = list->items[i].text;
    std::sort(keys.begin(), keys.end(),
              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    for (const char* key : keys)
        PrintKey(out, key);
    cfg_freeList(list);
}

bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '#' || c == '_';
}

size_t SkipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

// Skips spaces and takes a key token from `at`; false when it is longer
// than a key text can be (a cut key would name another key).
bool ReadKeyToken(const std::string& text, size_t* at, std::string* token) {
    size_t start = SkipSpaces(text, *at);
    size_t end = start;
    while (end < text.size() && IsKeyChar(text[end]))
        ++end;
    if (end - start > kMaxToken) return false;
    token->assign(text, start, end - start);
    *at = end;
    return true;
}

void SyntaxError(cfgConsoleLines& out) {
    out.Printf("### Syntax error: invalid key.\n");
}

void Get(cfgConsoleLines& out, const std::string& arg) {
    size_t at = 3;
    std::string key;
    if (!ReadKeyToken(arg, &at, &key) || SkipSpaces(arg, at) != arg.size()) {
        SyntaxError(out);
        return;
    }
    PrintKey(out, key.c_str());
}

void Put(cfgConsoleLines& out, const std::string& arg) {
    size_t at = 3;
    std::string key;
    if (!ReadKeyToken(arg, &at, &key)) {
        SyntaxError(out);
        return;
    }
    std::string value = arg.substr(SkipSpaces(arg, at));
    if (value.size() > kMaxValue) {
        // Storing the first 99 characters would store another value.
        out.Printf("### Error putting \"%s\": value longer than %d characters.\n", key.c_str(),
                   int(kMaxValue));
        return;
    }
    unistring* text = uni_FromEscaped(nullptr, value.c_str());
    oslStatus st = text ? cfg_putUIString(key.c_str(), text, cfgUI_ACCESS_ALL) : OSL_NO_MEMORY;
    buf_Free(text);
    // The echo of a hidden key shows the value's length, never its text.
    std::string shown = cfg_isHiddenKey(key.c_str()) ? std::string(value.size(), '*') : value;
    if (st == OSL_OK)
        out.Printf("::: Put \"%s\" as \"%s\".\n", key.c_str(), shown.c_str());
    else
        out.Printf("### Error putting \"%s\" as \"%s\".\n", key.c_str(), shown.c_str());
}

void Deltree(cfgConsoleLines& out, const std::string& arg) {
    std::string key = arg.substr(SkipSpaces(arg, 7));
    if (cfg_deltree(key.c_str()) == OSL_OK)
        out.Printf("::: Removed subtree \"%s\"\n", key.c_str());
    else
        out.Printf("### Error removing subtree \"%s\"\n", key.c_str());
}

// What a command would change: nothing, every key, one key, or a key
// and every key below it.
enum class Reach { NONE, ALL, KEY, TREE };

Reach PutReach(const std::string& arg, cfgKey* key) {
    size_t at = 3;
    std::string token;
    if (!ReadKeyToken(arg, &at, &token)) return Reach::NONE;
    cfg_stringToKey(key, token.c_str());
    return Reach::KEY;
}

Reach DeltreeReach(const std::string& arg, cfgKey* key) {
    std::string text = arg.substr(SkipSpaces(arg, 7));
    if (text.size() >= cfgKEY_TEXT_SIZE) return Reach::NONE; // refused by cfg_deltree
    cfg_stringToKey(key, text.c_str());
    return Reach::TREE;
}

Reach NoReach(const std::string&, cfgKey*) {
    return Reach::NONE;
}

// Commands that are the whole argument, letters in any case.
struct WholeCommand {
    const char* name;
    void (*run)(cfgConsoleLines&);
    Reach reach; // NONE or ALL
};
const WholeCommand kWhole[] = {
    {"help", Help, Reach::NONE},
    {"test", NoHarness, Reach::NONE},
    {"testRepeatedly", NoHarness, Reach::NONE},
    {"testCache", NoHarness, Reach::NONE},
    {"erase", Erase, Reach::ALL},
    {"debugLevel", ReportLevel, Reach::NONE},
    {"debugLevel++", RaiseLevel, Reach::NONE},
    {"debugLevel--", LowerLevel, Reach::NONE},
    {"debugLevel all", AllLevels, Reach::NONE},
    {"debugLevel few", FewLevels, Reach::NONE},
    {"getDirFull", GetDirFull, Reach::NONE},
    {"commitCache", Commit, Reach::NONE},
    {"rollbackCache", Rollback, Reach::NONE},
};

// Commands that begin the argument, exactly as written.
struct PrefixedCommand {
    const char* prefix;
    void (*run)(cfgConsoleLines&, const std::string&);
    Reach (*reach)(const std::string&, cfgKey*);
};
const PrefixedCommand kPrefixed[] = {
    {"get", Get, NoReach},
    {"put", Put, PutReach},
    {"deltree", Deltree, DeltreeReach},
};

// The command an argument names, in the order of precedence; "?" is help.
const WholeCommand* FindWhole(const std::string& arg) {
    if (arg == "?") return &kWhole[0];
    for (const WholeCommand& c : kWhole)
        if (stricmp_ascii(arg.c_str(), c.name) == 0) return &c;
    return nullptr;
}
const PrefixedCommand* FindPrefixed(const std::string& arg) {
    for (const PrefixedCommand& c : kPrefixed)
        if (arg.compare(0, strlen(c.prefix), c.prefix) == 0) return &c;
    return nullptr;
}

void Interpret(cfgConsoleLines& out, const std::string& arg) {
    if (const WholeCommand* c = FindWhole(arg)) return c->run(out);
    if (const PrefixedCommand* c = FindPrefixed(arg)) return c->run(out, arg);
    out.Printf("### Unknown command. Type \"cfg help\" for a list of commands.\n");
}

// Whether the word of a key a command names may stand for `word`: the
// same word, or a wildcard of the properties table.
bool MayBe(uint32_t named, uint32_t word) {
    static const uint32_t anyNumber = cfg_wordToId("#");
    static const uint32_t anyWord = cfg_wordToId("$");
    return named == word || named == anyNumber || named == anyWord;
}

// Whether the first `depth` words of `named` may stand for those of `key`.
bool SharesWords(const cfgKey& named, const cfgKey& key, int depth) {
    for (int i = 0; i < depth; ++i)
        if (!MayBe(named.words[i], key.words[i])) return false;
    return true;
}

} // namespace

void cfg_Command(const char* text, size_t length) {
    try {
        // Up to the first zero byte: the commands are texts.
        std::string arg(text ? text : "", text ? strnlen(text, length) : 0);
        cfgConsoleLines out;
        Interpret(out, arg);
    } catch (const std::bad_alloc&) {
        // Nothing can be said without memory; the task goes on.
    }
}

bool cfg_CommandChangesBelow(const char* text, size_t length, const cfgKey* root) {
    if (root == nullptr) return false;
    try {
        std::string arg(text ? text : "", text ? strnlen(text, length) : 0);
        if (const WholeCommand* c = FindWhole(arg)) return c->reach == Reach::ALL;
        const PrefixedCommand* c = FindPrefixed(arg);
        if (c == nullptr) return false;
        cfgKey key{};
        const Reach reach = c->reach(arg, &key);
        const int depth = cfg_keyDepth(&key), rootDepth = cfg_keyDepth(root);
        if (reach == Reach::KEY) return depth >= rootDepth && SharesWords(key, *root, rootDepth);
        // A subtree reaches the root's keys when either lies within the other.
        if (reach == Reach::TREE) return SharesWords(key, *root, std::min(depth, rootDepth));
        return false;
    } catch (const std::bad_alloc&) {
        return true; // what cannot be read is not let through
    }
}
