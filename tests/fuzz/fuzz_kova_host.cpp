// Random host messages for the KOVA host command interpreter: the
// segmenter and the executor, run by the host loop as the session runs
// them, with the session's pages, fields, message line and packets. The
// first byte chooses the settings; then each message is a length byte (its
// top bit makes it broadcast data, or keys for the keyboard with settings
// bit 0x40) and that many bytes. An empty message acknowledges the packet
// in flight. Keys are bytes; a byte 0xE0 takes the next byte as the low
// half of a key code 0xE0xx. The scan key 0xE083 takes the rest of its
// message as the scanned data (the data event's text).
// A fatal error shows the reset message as the session shows it; the
// messages that follow answer it (host data is dropped meanwhile), the
// interpreter is reset as a reset of the session does, and the loop goes
// on with the messages that are left.
#include "OpenApps/kova/KovaSession.h"
#include "OpenApps/kova/KovaTerminal.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "fuzz_support.h"
#include "kova_fuzz_side.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace {

using fuzz::Fatal;
using fuzz::OutOfInput;

class FuzzSide : public fuzz::KovaFuzzSide {
public:
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override {
        if (events.empty()) throw OutOfInput{};
        auto [k, bytes] = std::move(events.front());
        events.pop_front();
        // While the reset message is shown, what the host sends is dropped.
        if (k != 'K' && session->fatalLength < 0) return false;
        if (bytes.empty()) {
            terminal->Acknowledge(*session);
            return false;
        }
        if (k == 'K') {
            for (size_t i = 0; i < bytes.size(); ++i) {
                int key = uint8_t(bytes[i]);
                if (key == 0xE0 && i + 1 < bytes.size()) key = 0xE000 | uint8_t(bytes[++i]);
                if (key == 0xE083) {
                    // as the keyboard reads it from the data event
                    std::u16string scan;
                    while (++i < bytes.size())
                        scan += char16_t(uint8_t(bytes[i]));
                    terminal->Scan(*session, scan);
                    continue;
                }
                terminal->Key(*session, key);
            }
            return false;
        }
        *kind = k;
        *length = uint32_t(bytes.size());
        *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(*data, bytes.data(), bytes.size());
        return true;
    }
    std::deque<std::pair<char, std::string>> events;
    KovaTerminal* terminal = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    static const bool charsets = [] {
        res_UseFile(ORVALIS_QILDATA);
        return ini_chs() == OSL_OK;
    }();
    (void)charsets;
    if (size == 0) return 0;
    FuzzSide side;
    uint8_t settings = data[0];
    for (size_t at = 1; at < size;) {
        size_t length = data[at] & 0x7F;
        char kind = (data[at] & 0x80) ? ((settings & 0x40) ? 'K' : 'B') : 'H';
        ++at;
        if (length > size - at) length = size - at;
        side.events.emplace_back(kind, std::string(reinterpret_cast<const char*>(data + at), length));
        at += length;
    }

    KovaSession* s = new KovaSession{};
    tpman_defaults(&s->params);
    if (settings & 1) s->params.runFlags &= uint16_t(~KOVA_RUN_QUEUEING);
    if (settings & 2) s->params.runFlags |= KOVA_RUN_IGNOREBARCODE;
    s->letter = 't';
    s->side = &side;
    s->params.termNo = 1;
    kova_CheckParams(s->params, &s->geometry);
    s->features = uint16_t(s->params.runFlags | KOVA_RUN_STARTED);
    if (settings & 0x80) s->params.optionFlags |= KOVA_OPT_NEXTX;
    if ((settings & 0x44) == 0x44) s->params.extraFlags |= KOVA_EXTRA_ENHANCED;
    KovaTerminal terminal;
    s->screen = &terminal;
    side.terminal = &terminal;
    side.session = s;
    s->byteBudget = (settings & 4) ? 2048 : 64 * 1024;
    kova_InitHost(*s);
    terminal.ResetPages(*s);
    s->lockState = int16_t((settings >> 3) & 3) - 1;
    if (settings & 0x20) s->seqChar = 'E';
    for (;;) {
        try {
            hostmain(*s);
        } catch (const Fatal&) {
            if (fuzz::AfterFatal(*s, terminal)) continue;
        } catch (const fuzz::SessionEnd&) {
        } catch (const OutOfInput&) {
        }
        break;
    }
    kova_FreeHost(*s);
    terminal.Release(*s);
    if (s->bytesHeld != 0) std::abort(); // every byte the session held is given back
    delete s;
    return 0;
}
