/*
 * Checks the KOVA interpreter stage by stage: command lookup, cutting received bytes into
 * segments, running those segments, the byte budget, and reading and writing numbers. Feed goes
 * only as far as the segmenter, so tests that use it call kova_flush before they read the main
 * list. Run sends events through the host loop, which segments and executes them. Fatal errors
 * come back as text, and an empty string means there was none. The table-driven tests build a new
 * session for each row that needs one, so rows do not affect each other.
 */
#include "LogCapture.h"
#include "host_harness.h"

#include "OpenApps/kova/KovaCommands.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

using kovatest::Harness;
using Strings = std::vector<std::string>;

// Encodes a number as the protocol does, in one byte that is the value plus 0x30. 81 becomes 0x81,
// and 207 becomes 0xFF, the largest that fits.
std::string Num(int value) {
    return std::string(1, char(value + 0x30));
}

// --- The table --------------------------------------------------------------

TEST(KovaTable, LengthsAndFlagsOfTheProtocol) {
    // The length counts the code byte itself, so 'T' with 5 covers "T1234". Flag 0x80 goes with a
    // counted tail: 'I' has 2 fixed bytes, and in "I3abc" the '3' announces three more. Flag 0x01
    // is what separates '$', handled at receipt, from '%', run in its place in the list.
    struct Case {
        uint8_t code;
        uint8_t length;
        uint8_t flags;
    } cases[] = {
        {'!', 1, 0x01}, {'#', 1, 0x00}, {'$', 2, 0x81}, {'%', 2, 0x80}, {'+', 4, 0x00},
        {'>', 4, 0x80}, {0x40, 2, 0x00}, {'A', 2, 0x81}, {'B', 1, 0x01}, {'D', 12, 0x01},
        {'G', 3, 0x00}, {'I', 2, 0x80}, {'L', 4, 0x81}, {'P', 2, 0x01}, {'T', 5, 0x01},
        {'f', 5, 0x80}, {'i', 7, 0x00}, {'y', 4, 0x80}, {'l', 1, 0x01}, {'z', 1, 0x01},
        // codes without an entry of their own, and bytes outside 0x20-0x7F
        {' ', 1, 0x01}, {'H', 1, 0x01}, {'`', 1, 0x01}, {0x7F, 1, 0x01}, {0x80, 1, 0x01},
        {0x1F, 1, 0x01}, {0x00, 1, 0x01}, {0xFF, 1, 0x01},
    };
    for (const Case& c : cases) {
        const KovaCommand& entry = kova_cmd_lookup(c.code);
        EXPECT_EQ(entry.length, c.length) << int(c.code);
        EXPECT_EQ(entry.flags, c.flags) << int(c.code);
    }
    // An undefined code is known only by its default shape, length 1 and flags 1. The five codes
    // given to strchr are real commands of that same shape and must be left out by name.
    int undefined = 0;
    for (int code = 0x20; code <= 0x7F; ++code)
        if (kova_cmd_lookup(uint8_t(code)).length == 1 && kova_cmd_lookup(uint8_t(code)).flags == 1 &&
            !strchr("!BQlz", code))
            ++undefined;
    // Half of the 96 codes from 0x20 to 0x7F. Giving one of them an entry of its own lowers this
    // number.
    EXPECT_EQ(undefined, 48);
}

// --- Segmentation -----------------------------------------------------------------

struct SegCase {
    const char* name;
    Strings chunks;   // received bytes, as the host's messages split them
    bool queueing;
    std::string main;  // committed to the main list (flushed)
    Strings queue;     // segments of the queue list
    std::string fatal; // "" none
};

TEST(KovaSegmenter, CommandsScopesAndErrors) {
    const std::string big(81, 'x');
    // Arguments are worked out from the raw byte: in "I/" the '/' is 0x2F, so the size is -1, and
    // procedure letters count from '/', so "P!" gives 0x21 - 0x2F = -14. In "K1QK2BK3" the 'Q'
    // opens the scope and is not stored, while the 'B' that closes it is kept with the queued
    // segment.
    const SegCase cases[] = {
        {"fixed and counted commands", {"#K1I3abc"}, true, "#K1I3abc", {}, ""},
        {"split inside the fixed part and the tail", {"#K", "1I", "3a", "bc"}, true, "#K1I3abc", {}, ""},
        {"an empty tail", {"I0K1"}, true, "I0K1", {}, ""},
        {"receipt commands are dropped", {"T1234K1$3L1FK2"}, true, "K1K2", {}, ""},
        {"queue scope", {"K1QK2BK3"}, true, "K1K3", {"K2B"}, ""},
        {"a B without a scope stays in the main list", {"K1B"}, true, "K1B", {}, ""},
        {"block start is kept", {"lK1"}, true, "lK1", {}, ""},
        {"undefined code", {"K1H"}, true, "K1", {}, "kova-cmd: H"},
        {"undefined code without queueing", {"K1HZ"}, false, "K1", {}, ""},
        {"default entry above 0x7F", {"\x80"}, true, "", {}, "kova-cmd: \x80"},
        {"default entry below 0x20", {std::string(1, '\0')}, false, "", {}, ""},
        {"negative tail", {"I/"}, true, "", {}, "datasize -1"},
        {"scope inside a scope", {"QP0"}, true, "", {}, "que-scope: P0"},
        {"queue scope needs queueing", {"Q"}, false, "", {}, "disabled-cmd: Q"},
        {"message needs queueing", {"A2hi"}, false, "", {}, "disabled-cmd: A2hi"},
        {"block end needs queueing", {"B"}, false, "", {}, "disabled-cmd: B"},
        {"procedure letter below '/'", {"P!"}, true, "", {}, "proc -14"},
        {"supervisor tail above 80", {"$" + Num(81) + big}, true, "", {}, "size 81"},
        {"supervisor sub-command short of its arguments", {"$2L1"}, true, "", {}, "Illegal_Spvsr L"},
        {"supervisor sub-command missing", {"$0"}, true, "", {}, "Illegal_Spvsr  "},
        {"unknown supervisor sub-command", {"$1Q"}, true, "", {}, "Illegal_Spvsr Q"},
    };
    for (const SegCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.queueing);
        EXPECT_EQ(h.Feed(c.chunks), c.fatal);
        // After a fatal the exception has left the segmenter partway, so the lists are not
        // compared.
        if (!c.fatal.empty()) continue;
        // Each row without a fatal ends on a whole command, so no bytes may be left waiting for
        // more.
        EXPECT_EQ(h.s->pending, 0);
        kova_flush(*h.s);
        // The main list is compared as joined text because its segment boundaries are not what is
        // tested; the queue is compared segment by segment.
        EXPECT_EQ(Harness::Joined(h.s->mainList.head), c.main);
        EXPECT_EQ(Harness::Texts(h.s->queueList.head), c.queue);
    }
}

TEST(KovaSegmenter, ReceiptEffects) {
    {
        Harness h;
        EXPECT_EQ(h.Feed({"A2hiA0"}), "");
        EXPECT_EQ(Harness::Texts(h.s->pendingMessages), (Strings{"A2hi", "A0"}));
    }
    {
        Harness h;
        // Each 'l' counts for the list whose scope it arrives in: the first for the main list, the
        // one after 'Q' for the queue.
        EXPECT_EQ(h.Feed({"lKx", "QlK1B", "P0lB"}), "");
        EXPECT_EQ(h.s->mainList.blockCount, 1);
        EXPECT_EQ(h.s->queueList.blockCount, 1);
        EXPECT_EQ(h.s->lockState, 2);
        // inside a procedure scope 'l' is dropped
        EXPECT_EQ(Harness::Joined(h.s->procedures['0' - '/'].head), "B");
    }
    {
        // 'z' frees every procedure but host selection, and is kept.
        Harness h;
        // '/' is slot 0, host selection, and '0' is slot 1. 'z' arrives after both are stored, so
        // slot 1 is emptied and slot 0 survives.
        EXPECT_EQ(h.Feed({"P/K1BP0K2BzK3"}), "");
        EXPECT_EQ(Harness::Joined(h.s->procedures[0].head), "K1B");
        EXPECT_EQ(h.s->procedures[1].head, nullptr);
        kova_flush(*h.s);
        EXPECT_EQ(Harness::Joined(h.s->mainList.head), "zK3");
    }
    {
        // A procedure being run cannot be replaced.
        Harness h;
        EXPECT_EQ(h.Feed({"P/K1B"}), "");
        // A nonzero offset makes the procedure look partly read, as it would be during a run, so
        // the new "P/" must be refused.
        h.s->procedures[0].head->offset = 1;
        EXPECT_EQ(h.Feed({"P/"}), "p-call");
    }
}

TEST(KovaSegmenter, SupervisorSubCommands) {
    // The two digits after 'L' or 'l' are hexadecimal: "1F" gives 0x1F, and "z9" gives 0x09. 'l'
    // sets the default as well as the current value. The arguments of 'a' are single bytes less
    // 0x30, so ':' is 10.
    struct Case {
        std::string bytes;
        uint8_t kbdDisable, kbdDisableDefault, autoRepFn, autoRepTO;
        uint16_t hostCharset, secondCharset;
    } cases[] = {
        {"$3L1F", 0x1F, 0x00, 0, 0, 8, 31},
        {"$3Lz9", 0x09, 0x00, 0, 0, 8, 31}, // a non-digit counts 0
        {"$3l2a", 0x2A, 0x2A, 0, 0, 8, 31},
        {"$3a5:", 0, 0, 5, 10, 8, 31},
        {"$2c1", 0, 0, 0, 0, 8, 82},        // the configured set, 82 below
        {"$2c0", 0, 0, 0, 0, 8, 31},
        {"$1k$1s", 0, 0, 0, 0, 8, 31},
        {"%3L1F", 0x1F, 0x00, 0, 0, 8, 31}, // in order the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Harness h;
        h.s->params.charset = 82;
        // '%' takes effect only when it is executed, so it needs the host loop; for '$' segmenting
        // is enough.
        if (c.bytes[0] == '%') {
            EXPECT_EQ(h.Run({{'H', c.bytes}}), "");
        } else {
            EXPECT_EQ(h.Feed({c.bytes}), "");
            kova_flush(*h.s);
            EXPECT_EQ(h.s->mainList.head, nullptr); // '$' never stays
        }
        EXPECT_EQ(h.s->kbdDisable, c.kbdDisable);
        EXPECT_EQ(h.s->kbdDisableDefault, c.kbdDisableDefault);
        EXPECT_EQ(h.s->autoRepFn, c.autoRepFn);
        EXPECT_EQ(h.s->autoRepTO, c.autoRepTO);
        EXPECT_EQ(h.s->hostCharset, c.hostCharset);
        EXPECT_EQ(h.s->secondCharset, c.secondCharset);
    }
}

// A message of fixed-length commands longer than the receive buffer is cut
// into segments that each fit, and nothing is lost.
TEST(KovaSegmenter, LongMessagesFlushBeforeTheBufferEnds) {
    // 600 bytes of 'K' commands, then an 'I' with the longest tail one count byte can announce, 2
    // + 207 bytes, then a 'D' of 12: 821 bytes in all.
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += "K" + Num(i % 10);
    message += "I" + Num(207) + std::string(207, 'K') + "D12345678901";
    // The same bytes arrive whole, in sevens that split two-byte commands, and one at a time; the
    // result must not depend on it.
    for (size_t piece : {message.size(), size_t(7), size_t(1)}) {
        Harness h(false);
        Strings chunks;
        for (size_t at = 0; at < message.size(); at += piece)
            chunks.push_back(message.substr(at, piece));
        EXPECT_EQ(h.Feed(chunks), "");
        kova_flush(*h.s);
        for (const std::string& t : Harness::Texts(h.s->mainList.head))
            EXPECT_LE(t.size(), size_t(KOVA_FLUSH_AT));
        // The closing 'D' is dropped at receipt, so its 12 bytes are missing from the list.
        EXPECT_EQ(Harness::Joined(h.s->mainList.head), message.substr(0, message.size() - 12));
    }
}

// --- Execution ----------------------------------------------------------------------

struct RunCase {
    const char* name;
    std::vector<std::pair<char, std::string>> events;
    Strings executed;
    std::string fatal;
    // Zero means that no sequence character is awaited and commands run at once.
    uint8_t seqChar = 0; // pending before the run
};

// The commands run in order, as the trace of level 50 shows them.
Strings Executed(LogCapture& log) {
    // The 't' in the tag is the session letter that Harness sets, so the two must change together.
    // The last character of each trace line is cut off, and lines without the tag are ignored.
    Strings out;
    for (const std::string& line : log.Lines()) {
        const std::string tag = "t>kovaexe: KOVAC: ";
        if (line.rfind(tag, 0) == 0) out.push_back(line.substr(tag.size(), line.size() - tag.size() - 1));
    }
    return out;
}

TEST(KovaExecutor, OrderBlocksQueuesAndSequence) {
    // Timing decides between the two block rows: in "lK1lK2" the newer block is already there when
    // execution starts, so K1 is passed over, while as two messages K1 has run before the second
    // arrives. With 'E' awaited, K1 and K2 are skipped, "N1X" does not match, and "N1E" lets K3
    // run. Each 'N' shows in the trace even when it does not match.
    const RunCase cases[] = {
        {"in order", {{'H', "K1K2"}}, {"K1", "K2"}, ""},
        {"a newer block replaces an older one", {{'H', "lK1lK2"}}, {"K2"}, ""},
        {"blocks that were run in turn", {{'H', "lK1"}, {'H', "lK2"}}, {"K1", "K2"}, ""},
        {"a queued block runs after the main list's block end",
         {{'H', "QK2BK1B"}},
         {"K1", "K2"},
         ""},
        {"the sequence character skips up to its N",
         {{'H', "K1N1XK2N1EK3"}},
         {"N1X", "N1E", "K3"},
         "",
         'E'},
        {"an N with a longer tail is passed over", {{'H', "N2EEK1"}, {'H', "N1EK2"}}, {"N2EE", "N1E", "K2"}, "", 'E'},
        {"inserted data waits for the running list", {{'H', "I2K1K2"}}, {"I2K1", "K2", "K1"}, ""},
        {"a command split across messages; broadcast data waits",
         {{'H', "I2K"}, {'B', "K9"}, {'H', "1"}},
         {"I2K1", "K1", "K9"},
         ""},
        {"an inserted segment ending inside a command", {{'H', "I1K"}}, {"I1K"}, "ins-seg 1"},
        {"a broadcast segment ending inside a command",
         {{'H', "I2"}, {'B', "I2"}, {'H', "K1"}},
         {"I2K1"},
         "broadcast-seg -2"},
        {"a command whose handler does not exist yet", {{'H', "K1C"}}, {"K1", "C"}, "kova-cmd: C"},
        {"empty messages are dropped", {{'H', ""}, {'H', "K1"}}, {"K1"}, ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Harness h;
        // Executed reads the trace, which needs this level; without it the list would come back
        // empty.
        h.s->debugLevel = 50;
        h.s->seqChar = c.seqChar;
        EXPECT_EQ(h.Run(c.events), c.fatal);
        EXPECT_EQ(Executed(log), c.executed);
    }
}

TEST(KovaExecutor, BeepsWhenTheListRunsEmpty) {
    // A single '#' gives sound 0 and two give one sound 1, not two sounds. The count must be back
    // at zero afterwards.
    struct Case {
        std::string bytes;
        std::vector<int> sounds;
    } cases[] = {
        {"#", {0}},
        {"##", {1}},
        {"#K1", {0}},
        {"K1", {}},
    };
    for (const Case& c : cases) {
        Harness h;
        EXPECT_EQ(h.Run({{'H', c.bytes}}), "");
        EXPECT_EQ(h.side.sounds, c.sounds) << c.bytes;
        EXPECT_EQ(h.s->beepCount, 0);
    }
}

TEST(KovaExecutor, InOrderResetAndStoredByte) {
    Harness h;
    // Starts from a value other than the harness's 1, so that the 1 expected below can only come
    // from 'z'. The byte stored by 'K' outlives that reset.
    h.s->lockState = 2;
    EXPECT_EQ(h.Run({{'H', "Kqz"}}), "");
    EXPECT_EQ(h.s->storedByte, 'q');
    EXPECT_EQ(h.s->lockState, 1);
}

// --- Memory ---------------------------------------------------------------------------

// A host that keeps queueing blocks that never run reaches the session's
// budget and resets it, instead of growing without end; every byte held
// is accounted for.
TEST(KovaBudget, ListsThatGrowWithoutEndAreFatal) {
    Harness h;
    h.s->byteBudget = 8192;
    std::string fatal;
    int blocks = 0;
    // Feed never executes anything, so each round leaves its queued block, message and inserted
    // data behind. The bound on blocks only stops the test from hanging if the budget is not
    // enforced.
    while (fatal.empty() && blocks < 10000) {
        fatal = h.Feed({"QK1B", "A1x", "I1K"});
        ++blocks;
    }
    EXPECT_EQ(fatal, "aloc");
    // The three chunks keep 9 bytes of text a round, so 8192 bytes would be used up after about
    // 910 rounds even if nothing but text were counted.
    EXPECT_LT(blocks, 1000);
    EXPECT_LE(h.s->bytesHeld, h.s->byteBudget);
    // The harness's destructor calls this again, so freeing must leave a session that can be freed
    // a second time.
    kova_FreeHost(*h.s);
    EXPECT_EQ(h.s->bytesHeld, 0u);
}

// --- Numbers ----------------------------------------------------------------------------

TEST(KovaNumbers, RangedArgumentsRefuseNegativeValuesThatMeanNothing) {
    // Both limits are inclusive: 'G' is 0x47 - 0x30 = 23 and passes, 'H' is 24 and fails.
    struct Case {
        uint8_t byte;
        int low, high;
        bool passes;
    } cases[] = {
        {'0', 0, 23, true}, {'G', 0, 23, true}, {'H', 0, 23, false},
        {'/', 0, 23, false}, {0x00, 0, 23, false}, // -1 and -48
        {'/', -1, 79, true},                        // a field number: '/' means none
        {'.', -1, 79, false},
        {0xFF, 0, 207, true},
    };
    for (const Case& c : cases) {
        Harness h;
        std::string fatal;
        try {
            EXPECT_EQ(kova_RangedNum(*h.s, c.byte, c.low, c.high, "xy# %d"), int(c.byte) - 0x30);
        } catch (const kovatest::Fatal& f) {
            fatal = f.text;
        }
        EXPECT_EQ(fatal.empty(), c.passes) << int(c.byte);
        // The refused value, not the raw byte, is put into the caller's format: '/' reads "xy#
        // -1".
        if (!c.passes) {
            EXPECT_EQ(fatal, "xy# " + std::to_string(int(c.byte) - 0x30));
        }
    }
}

TEST(KovaNumbers, SegmentNumbersAndReads) {
    Harness h;
    KovaSegment* seg = seg_Make(*h.s, nullptr, 0);
    for (int v : {-48, -1, 0, 16, 207})
        seg_PutNum(*h.s, seg, v);
    // The length is given because the first byte, -48 + 0x30, is zero and would otherwise end the
    // literal.
    EXPECT_EQ(std::string((char*)seg->data, seg->length), std::string("\0/0@\xFF", 5));
    for (int v : {-48, -1, 0, 16, 207})
        EXPECT_EQ(seg_GetNum(*h.s, seg), v);
    // At the end of the data a peek gives 0, while seg_GetByte below is fatal.
    EXPECT_EQ(seg_Peek(*h.s, seg), 0);
    std::string fatal;
    try {
        seg_GetByte(*h.s, seg);
    } catch (const kovatest::Fatal& f) {
        fatal = f.text;
    }
    EXPECT_EQ(fatal, "End of pkt.");
    try {
        // 208 + 0x30 is 256, one more than a byte can hold.
        seg_PutNum(*h.s, seg, 208);
    } catch (const kovatest::Fatal& f) {
        fatal = f.text;
    }
    EXPECT_EQ(fatal, "Pkt.num. -48<0[208]1>207");
    try {
        seg_PutByte(*h.s, nullptr, 1);
    } catch (const kovatest::Fatal& f) {
        fatal = f.text;
    }
    EXPECT_EQ(fatal, "NULL pkt.");
    // grows past its first 16 bytes
    std::string bytes(100, 'q');
    seg_PutBytes(*h.s, seg, (const uint8_t*)bytes.data(), bytes.size());
    // 5 numbers and 100 bytes: the refused 208 added nothing.
    EXPECT_EQ(seg->length, 105);
    EXPECT_GE(seg->size, 105);
    seg_Free(*h.s, seg);
    // Holds only if the growth was added to the count and the free takes off the grown size.
    EXPECT_EQ(h.s->bytesHeld, 0u);
}

} // namespace
