// Serial frames from outside for a KOVA session: the removal of the
// escaping and the CRC, and the input path into the serial entry fields or
// to the host. The first byte chooses the settings (bit 0: CRC and
// escaping; bit 1: input to the host; bit 2: the keyboard stays locked),
// the second is the key after input; the rest are frames, cut at CR as the
// session cuts them. Every frame that the output side makes must come back
// unchanged through the input side.
#include "OpenApps/kova/KovaPrint.h"
#include "OpenApps/kova/KovaSession.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "fuzz_support.h"
#include "kova_fuzz_side.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzz::Fatal;
using fuzz::OutOfInput;

// Serial fields 1 and 2, an ordinary field 3 with the cursor, unlocked.
const char kPage[] = "i100305i210305i320305b11b21o3";

class FuzzSide : public fuzz::KovaFuzzSide {
public:
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override {
        if (given) throw OutOfInput{};
        given = true;
        *kind = 'H';
        *length = sizeof kPage - 1;
        *data = static_cast<uint8_t*>(std::malloc(sizeof kPage));
        std::memcpy(*data, kPage, sizeof kPage);
        return true;
    }
    bool given = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    static const bool charsets = [] {
        res_UseFile(ORVALIS_QILDATA);
        return ini_chs() == OSL_OK;
    }();
    (void)charsets;
    if (size < 2) return 0;
    const uint8_t settings = data[0];

    FuzzSide side;
    KovaSession* s = new KovaSession{};
    side.session = s;
    tpman_defaults(&s->params);
    s->letter = 't';
    s->side = &side;
    s->params.termNo = 1;
    kova_CheckParams(s->params, &s->geometry);
    s->params.serialFlags = uint16_t(((settings & 1) ? KOVA_SER_SI_CRC : 0) |
                                     ((settings & 2) ? KOVA_SER_SI_TO_HOST : 0));
    s->params.siKey = data[1];
    KovaTerminal terminal;
    s->screen = &terminal;
    kova_InitHost(*s);
    terminal.ResetPages(*s);
    try {
        hostmain(*s);
    } catch (const OutOfInput&) {
    } catch (const Fatal&) {
        std::abort(); // the page is the harness's own
    } catch (const fuzz::SessionEnd&) {
        std::abort();
    }
    if (settings & 4) s->lockState = 2;

    for (size_t at = 2; at < size;) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\r', size - at));
        size_t n = end ? size_t(end - (data + at)) : size - at;
        if (n > 80) n = 80; // the session's frame buffer
        try {
            terminal.SerialFrame(*s, data + at, n);
        } catch (const Fatal&) {
            // The reset message, the reset, and the harness's page again.
            kova_ShowResetMessage(*s);
            fuzz::ResetSession(*s, terminal);
            side.given = false;
            try {
                hostmain(*s);
            } catch (const OutOfInput&) {
            }
            if (settings & 4) s->lockState = 2;
        }
        std::string frame(reinterpret_cast<const char*>(data + at), n);
        std::string out = kova_FrameOut(frame, 0, 0, true), back;
        if (!kova_FrameIn(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &back) ||
            back != frame)
            std::abort();
        at += (end ? size_t(end - (data + at)) : size - at) + 1;
    }
    kova_FreeHost(*s);
    terminal.Release(*s);
    if (s->bytesHeld != 0) std::abort();
    delete s;
    return 0;
}
