// The display accessory's byte parser: what the accessory sends (keys,
// function keys, arrows, data messages), in the pieces a serial port
// delivers, with the keys and scans going to the screen in front. The
// first byte chooses the model (0-2) and what the arrows do (0-2), the
// second the size of the pieces; the rest are the bytes.
#include "scanner/PeekPad.h"
#include "scanner/Scanner.h"
#include "lib/Buffer.h"
#include "cfg/cfg.h"
#include "cfg/cfgProperties.h"
#include "fuzz_support.h"
#include "win/keycodes.h"
#include "text/unistring.h"
#include "win/input.h"
#include "win/screen.h"

#include <cstdlib>

namespace {

void Configure(uint32_t version, uint32_t arrows) {
    cfg_putFmt(cfgTYPE_UINT, &version, 4, "%s", "peekpad.version");
    cfg_putFmt(cfgTYPE_UINT, &arrows, 4, "%s", "peekpad.arrows");
    peekpad_ReadSettings();
}

// Takes what reached the screen; false when a data message is longer than
// the limit. (No link was handed a port here, so the messages are taken as
// UCS-2.)
bool Drain() {
    bool sound = true;
    while (inputpending()) {
        const int code = getinput();
        if (code != KEY_DATA) continue;
        unistring* text = buf_Create(&buf_TextPolicy, 0);
        eventdatatext(text);
        const uint32_t units = buf_Length(text) / 2;
        if (units > PEEKPAD_MESSAGE_LIMIT) sound = false;
        buf_Free(text);
    }
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::QuietLog();
        return cfg_init() == OSL_OK && scr_InitLibrary() == OSL_OK &&
               makescreen(40, 10, "Fuzz", "") == 0 && setforeground("Fuzz") == OSL_OK;
    }();
    if (!ready) abort();
    fuzz::Input in(data, size);
    const uint8_t shape = in.Byte();
    Configure(shape % 3, shape / 3 % 3);
    scanner_SetDisabled(shape & 0x80 ? 1 : 0);
    const size_t piece = 1 + in.Byte() % 64;
    while (in.Left() > 0) {
        size_t n;
        const uint8_t* p = in.Take(piece, &n);
        peekpad_OnSerialInput(p, uint32_t(n));
        if (!Drain()) abort();
    }
    // A lone 'C' of the first model ends whatever is under way (a message,
    // a dropped one, a function key), so that the next input starts afresh.
    Configure(0, 0);
    scanner_SetDisabled(0);
    const uint8_t end = 0x43;
    peekpad_OnSerialInput(&end, 1);
    if (!Drain()) abort();
    return 0;
}
