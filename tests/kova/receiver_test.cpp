#include "OpenApps/kova/TermRmanReceiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Take(TermRmanReceiver& r) {
    TermRmanReceiver::Msg* item = nullptr;
    EXPECT_EQ(r.GetNextMsg(&item), OSL_OK);
    if (item == nullptr) return "none";
    std::string out(1, item->kind);
    if (item->data) out += ":" + std::string(reinterpret_cast<char*>(item->data), item->length);
    delete item;
    return out;
}

// The two-call rule of the radio manager: a buffer for host and broadcast
// data, then the filled buffer; events without data are queued as they
// come; wake-ups go ahead of everything.
TEST(TermRmanReceiver, BuffersEventsAndWakeUps) {
    oslStatus st = 1;
    TermRmanReceiver r(&st, 't');
    ASSERT_EQ(st, OSL_OK);
    for (char kind : {'H', 'B'}) {
        uint8_t* buffer = r.ToSession(kind, nullptr, 3);
        ASSERT_NE(buffer, nullptr) << kind;
        std::memcpy(buffer, "abc", 3);
        EXPECT_EQ(r.ToSession(kind, buffer, 3), nullptr);
    }
    EXPECT_EQ(r.ToSession('R', nullptr, 0), nullptr); // queued without data
    EXPECT_EQ(r.ToSession('A', nullptr, 0), nullptr);
    EXPECT_EQ(r.WakeUp(), OSL_OK);
    EXPECT_EQ(r.InjectMsg(nullptr), OSL_BAD_PARAMETER);
    EXPECT_EQ(Take(r), "H"); // the wake-up first
    EXPECT_EQ(Take(r), "H:abc");
    EXPECT_EQ(Take(r), "B:abc");
    EXPECT_EQ(Take(r), "R");
    EXPECT_EQ(Take(r), "A");
    // Whatever is still queued goes with the receiver.
    uint8_t* left = r.ToSession('H', nullptr, 8);
    r.ToSession('H', left, 8);
}

} // namespace
