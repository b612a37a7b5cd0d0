// A KOVA session record driven without threads: the interpreter's side
// records fatal errors and sounds and hands out scripted radio events.
#pragma once

#include "OpenApps/kova/KovaSession.h"
#include "text/mapping.h"
#include "win/textOutput.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kovatest {

struct Fatal {
    std::string text;
};
struct OutOfInput {};

class HarnessSide : public KovaSide {
public:
    // Throwing keeps the [[noreturn]] promise: control leaves the interpreter's call stack and
    // lands in the catch of Feed, of Run or of the test itself.
    [[noreturn]] void Fatal(const char* text, size_t length) override {
        // Inside this class plain Fatal means the method, so the type needs its namespace.
        throw kovatest::Fatal{std::string(text, length)};
    }
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override {
        // The host loop keeps asking for events, so an exception is what ends a run once the
        // script is empty.
        if (events.empty()) throw OutOfInput{};
        auto [k, bytes] = events.front();
        events.pop_front();
        // An event with no bytes is used up but reported as false, and the three outputs stay
        // unset.
        if (bytes.empty()) return false;
        *kind = k;
        *length = uint32_t(bytes.size());
        *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
        // The copy is in malloc'd memory that nothing here keeps or frees, so it belongs to the
        // caller.
        std::memcpy(*data, bytes.data(), bytes.size());
        return true;
    }
    void PlaySound(int sound) override { sounds.push_back(sound); }
    bool Transmit(const uint8_t* bytes, size_t length, int* status) override {
        // Recorded before the status is looked at, so refused packets show up in sent too.
        sent.emplace_back(reinterpret_cast<const char*>(bytes), length);
        *status = transmitStatus;
        return transmitStatus == 0;
    }
    bool StartNextTimer() override {
        ++nextTimerStarts;
        return true;
    }
    void StopTimers() override {}
    bool StartClockTimer(uint32_t ms) override {
        // The request is logged even when clockTimerWorks makes it fail.
        clockArmings.push_back(ms);
        return clockTimerWorks;
    }
    void StartAutoReplyTimer(uint32_t ms) override { autoReplyIntervals.push_back(ms); }
    void ConsoleLine(const char* text) override { console += text; }

    std::vector<std::string> sent;
    int transmitStatus = 0;
    int nextTimerStarts = 0;
    std::vector<uint32_t> clockArmings;
    bool clockTimerWorks = true;
    std::vector<uint32_t> autoReplyIntervals;
    std::string console;

    std::deque<std::pair<char, std::string>> events;
    std::vector<int> sounds;
};

class Harness {
public:
    explicit Harness(bool queueing = true) : s(new KovaSession{}) {
        tpman_defaults(&s->params);
        // Cleared after tpman_defaults so that the defaults cannot put the bit back, and before
        // kova_InitHost sees the flags.
        if (!queueing) s->params.runFlags &= uint16_t(~KOVA_RUN_QUEUEING);
        s->letter = 't';
        s->side = &side;
        kova_InitHost(*s);
        s->lockState = 1;
    }
    ~Harness() {
        // side is a member and outlives this body, so the session can still use it while its lists
        // are freed.
        kova_FreeHost(*s);
        delete s;
    }
    // A copy would delete s twice, and its session would still point at the first harness's side.
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Feeds chunks to the segmenter; the fatal text, or "" when none.
    std::string Feed(const std::vector<std::string>& chunks) {
        // A fatal ends the feeding; the chunks after it are not passed on.
        try {
            for (const std::string& c : chunks)
                kova_segment(*s, reinterpret_cast<const uint8_t*>(c.data()), c.size());
        } catch (const kovatest::Fatal& f) {
            return f.text;
        }
        return "";
    }
    // Runs the host loop over the events until they are used up; the fatal
    // text, or "" when none.
    std::string Run(const std::vector<std::pair<char, std::string>>& events) {
        // Events are added behind those left over when a fatal cut an earlier run short.
        for (const auto& e : events)
            side.events.push_back(e);
        try {
            hostmain(*s);
        } catch (const kovatest::Fatal& f) {
            return f.text;
        } catch (const OutOfInput&) {
        }
        return "";
    }
    // The segments of a chain, each as text.
    static std::vector<std::string> Texts(const KovaSegment* chain) {
        std::vector<std::string> out;
        for (; chain; chain = chain->next)
            out.emplace_back(reinterpret_cast<const char*>(chain->data), chain->length);
        return out;
    }
    static std::string Joined(const KovaSegment* chain) {
        std::string all;
        for (const std::string& t : Texts(chain))
            all += t;
        return all;
    }

    HarnessSide side;
    KovaSession* s;
};

// One row (1-based) of the calling thread's screen, its cells as text
// without the trailing blanks ('?' beyond ASCII).
inline std::string ScreenRow(int row) {
    // The buffer's size and text.length count bytes, two to a cell, so 80 cells are 160 bytes and
    // the loop below halves the length.
    char16_t cells[80] = {};
    CsBuffer text{CS_ID_UCS2, sizeof cells, 0, reinterpret_cast<uint8_t*>(cells)};
    getxychs(1, row, 80, &text);
    std::string out;
    for (int i = 0; i < text.length / 2; ++i)
        out += cells[i] == 0 ? ' ' : char(cells[i] < 0x80 ? cells[i] : '?');
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace kovatest
