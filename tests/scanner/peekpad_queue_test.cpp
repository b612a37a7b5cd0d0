// The Peek-Pad's command queue: what is written next after adds and
// partial writes.
#include "scanner/PeekPadQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr PeekPadQueue::Kind C = PeekPadQueue::COMMAND, F = PeekPadQueue::FRAME,
                             B = PeekPadQueue::BRIGHTNESS;

// An add (bytes) or, with empty bytes, a write that sent `sent` bytes.
struct Op {
    PeekPadQueue::Kind kind;
    std::string bytes;
    size_t sent;
};

TEST(PeekPadQueue, NewerFramesReplaceOlderOnesAndPartialWritesResume) {
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::string pending;
    } cases[] = {
        {"a newer frame replaces one not begun", {{F, "F1", 0}, {F, "F2", 0}}, "F2"},
        {"commands stay, in order",
         {{C, "g", 0}, {F, "F1", 0}, {C, "h", 0}, {F, "F2", 0}},
         "ghF2"},
        {"brightness replaces brightness only", {{B, "b1", 0}, {F, "F1", 0}, {B, "b2", 0}},
         "F1b2"},
        {"a begun frame is finished first",
         {{F, "abcd", 0}, {C, "", 2}, {F, "wxyz", 0}, {F, "WXYZ", 0}},
         "cdWXYZ"},
        {"a write resumes where it stopped", {{C, "12345", 0}, {C, "", 3}}, "45"},
        {"what went is gone", {{C, "12", 0}, {F, "34", 0}, {C, "", 4}}, ""},
        {"a write over several commands", {{C, "12", 0}, {F, "345", 0}, {C, "", 3}}, "45"},
        {"longer than the limit is refused", {{C, std::string(300, 'x'), 0}}, ""},
    };
    for (const Case& c : cases) {
        PeekPadQueue queue;
        for (const Op& op : c.ops) {
            if (op.bytes.empty())
                queue.Sent(op.sent);
            else
                queue.Add(op.kind, op.bytes);
        }
        EXPECT_EQ(queue.Pending(), c.pending) << c.what;
        EXPECT_EQ(queue.Size(), c.pending.size()) << c.what;
    }
}

// While nothing goes out the queue stays within its limit and keeps the
// newest commands; a begun one is never dropped.
TEST(PeekPadQueue, StaysBoundedAndKeepsTheNewest) {
    PeekPadQueue queue;
    ASSERT_TRUE(queue.Add(C, "begun"));
    queue.Sent(2);
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        queue.Add(C, "<" + std::string(5 - n.size(), '0') + n + ">");
        queue.Add(F, "frame" + n);
        ASSERT_LE(queue.Size(), size_t(PeekPadQueue::LIMIT));
    }
    const std::string pending = queue.Pending();
    EXPECT_EQ(pending.substr(0, 3), "gun");
    EXPECT_EQ(pending.substr(pending.size() - 16), "<01999>frame1999");
    EXPECT_EQ(pending.find("frame1998"), std::string::npos);
}

} // namespace
