// Values as text: any 8-bit text (with "\uXXXX" escapes, as the console
// gives it) written by its key's type to a key of every value type, read
// back in every radix, and through each parser of a text form.
#include "cfg/cfg.h"
#include "cfg/cfgTextForm.h"
#include "cfg/cfgUIString.h"
#include "fuzz_support.h"
#include "text/unistring.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const keys[] = {
    "cfgdbtest.1.integer",   "cfgdbtest.1.unsigned",  "cfgdbtest.1.boolean",
    "cfgdbtest.1.string",    "cfgdbtest.1.binary",    "cfgdbtest.1.enumerated",
    "cfgdbtest.1.integerlist", "cfgdbtest.1.ipaddress", "cfgdbtest.1.macaddress",
    "app.97.host.addr",      "app.97.ansi.screen.label.1", "app.97.name",
    "peekpad.lineoffset",    "app.97.ansi.screen.colnum", "viewmgr.increment.use",
    "hidden.security.5.level",
};

void Parsers(const std::string& text) {
    int32_t s;
    uint32_t u;
    uint8_t mac[6], ip[4];
    cfg_parseBool(text.c_str(), &s);
    cfg_parseSigned(text.c_str(), &s);
    cfg_parseUnsigned(text.c_str(), &u);
    cfg_parseMac(text.c_str(), mac);
    cfg_parseIp(text.c_str(), ip);
    if (char* encoded = cfg_encodeEntities(text.c_str())) {
        cfg_decodeEntities(encoded, false);
        free(encoded);
    }
    std::string copy = text;
    cfg_decodeEntities(copy.data(), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        fuzz::QuietLog();
        if (cfg_init() != OSL_OK) abort();
        return true;
    }();
    (void)once;
    fuzz::Input in(data, size);
    const char* key = keys[in.Byte() % (sizeof keys / sizeof *keys)];
    static const int radixes[] = {8, 10, 16, 7}; // 7: refused
    const int radix = radixes[in.Byte() % 4];
    const int width = in.Byte() % 40;
    // The text ends at its first NUL, as a C text does.
    std::string text(reinterpret_cast<const char*>(in.Rest()), in.Left());
    text = text.c_str();
    Parsers(text);

    unistring* value = uni_FromEscaped(nullptr, text.c_str());
    if (value) {
        cfg_putUIString(key, value, cfgUI_ACCESS_ALL);
        buf_Free(value);
    }
    unistring* back = nullptr;
    if (cfg_getUIString(key, &back, cfgUI_ACCESS_ALL, radix, width) == OSL_OK) buf_Free(back);
    cfgList* list = nullptr;
    if (cfg_getUIList(key, &list, cfgUI_ACCESS_ALL, radix, width) == OSL_OK) cfg_freeList(list);
    cfg_rollbackCache(0);
    return 0;
}
