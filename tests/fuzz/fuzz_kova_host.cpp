// Random host messages for the KOVA host command interpreter: the
// segmenter and the executor, run by the host loop as the session runs
// them. The first byte chooses the settings; then each message is a
// length byte (its top bit makes it broadcast data) and that many bytes.
// Fatal errors reset the interpreter as a reset of the session does, and
// the loop goes on with the messages that are left.
#include "OpenApps/kova/KovaSession.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace {

struct Fatal {};
struct OutOfInput {};

class FuzzSide : public KovaSide {
public:
    [[noreturn]] void Fatal(const char*, size_t) override { throw ::Fatal{}; }
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override {
        if (events.empty()) throw OutOfInput{};
        auto [k, bytes] = std::move(events.front());
        events.pop_front();
        if (bytes.empty()) return false;
        *kind = k;
        *length = uint32_t(bytes.size());
        *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(*data, bytes.data(), bytes.size());
        return true;
    }
    void PlaySound(int) override {}
    std::deque<std::pair<char, std::string>> events;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    if (size == 0) return 0;
    FuzzSide side;
    uint8_t settings = data[0];
    for (size_t at = 1; at < size;) {
        size_t length = data[at] & 0x7F;
        char kind = (data[at] & 0x80) ? 'B' : 'H';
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
    s->byteBudget = (settings & 4) ? 2048 : 64 * 1024;
    kova_InitHost(*s);
    s->lockState = int16_t((settings >> 3) & 3) - 1;
    if (settings & 0x20) s->seqChar = 'E';
    for (;;) {
        try {
            hostmain(*s);
        } catch (const Fatal&) {
            kova_FreeHost(*s);
            kova_InitHost(*s);
            s->lockState = 1;
            continue;
        } catch (const OutOfInput&) {
        }
        break;
    }
    kova_FreeHost(*s);
    if (s->bytesHeld != 0) std::abort(); // every byte the session held is given back
    delete s;
    return 0;
}
