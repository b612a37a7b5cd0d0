/*
 * Feeds fixed byte sequences to the telnet parser and compares the replies, the delivered data and
 * the encoded output with expected bytes. RecordingParser stands at the parser's three outlets and
 * stores what passes through them, so no connection is needed. The incoming direction runs a
 * shared case table twice, once whole and once cut at every pair of positions. The outgoing
 * direction checks escape doubling, trailers and refused blocks. The negotiation table is a
 * separate object handed to each call, and it carries state from one call to the next, so the
 * tests make a fresh one per case.
 */
#include "telnet/telparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Copies the characters only, without a terminating zero, so Text("VT220") is exactly 5 bytes on
// the wire.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// IAC is 0xFF, which is why a data byte 0xFF has to be doubled in both directions.
const uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// A parser that keeps what it would write and deliver.
class RecordingParser : public TelnetParser {
public:
    Bytes replies, output, data;
    int deliveries = 0;
    int outputWrites = 0;
    // What WriteOutput returns. The bytes are recorded even when this is a failure, so a test can
    // set it to see the status handed back to the caller.
    oslStatus writeStatus = OSL_OK;

protected:
    oslStatus WriteOutput(const uint8_t* d, size_t n) override {
        ++outputWrites;
        output.insert(output.end(), d, d + n);
        return writeStatus;
    }
    oslStatus WriteReply(const uint8_t* d, size_t n) override {
        replies.insert(replies.end(), d, d + n);
        return OSL_OK;
    }
    oslStatus DeliverData(const uint8_t* d, size_t n) override {
        ++deliveries;
        data.insert(data.end(), d, d + n);
        return OSL_OK;
    }
};

// The options of the terminal's telnet link.
TelnetNegOpt TerminalOptions() {
    TelnetNegOpt o;
    const int both[] = {TNO_SGA, TNO_BINARY, TNO_TTYPE};
    const int hostOnly[] = {TNO_ECHO};
    // Both sides may use these three, so DO is answered with WILL and WILL with DO.
    o.SetOptions(TelnetNegOpt::SET_WILL | TelnetNegOpt::SET_DO, 3, both);
    // ECHO is accepted from the host only: WILL 1 gets DO 1, but DO 1 gets WONT 1.
    o.SetOptions(TelnetNegOpt::SET_DO, 1, hostOnly);
    return o;
}

// Width and height are 16-bit numbers, high byte first: 0, 80 is 80 columns and 0, 24 is 24 rows.
const Bytes WINDOW = {IAC, SB, 31, 0, 80, 0, 24, IAC, SE};
const Bytes TTYPE_IS = Cat({{IAC, SB, 24, 0}, Text("VT220"), {IAC, SE}});

struct Case {
    const char* name;
    Bytes in;
    Bytes replies;
    Bytes data;
};

const std::vector<Case>& Cases() {
    // Built on the first call, when WINDOW and TTYPE_IS above already have their values.
    static const std::vector<Case> cases = {
        {"DO TERMINAL-TYPE", {IAC, DO, 24}, {IAC, WILL, 24}, {}},
        {"terminal type SEND", {IAC, SB, 24, 1, IAC, SE}, TTYPE_IS, {}},
        {"DO window size volunteers it", {IAC, DO, 31}, Cat({{IAC, WONT, 31}, WINDOW}), {}},
        {"WILL window size too", {IAC, WILL, 31}, Cat({{IAC, DONT, 31}, WINDOW}), {}},
        {"WILL ECHO", {IAC, WILL, 1}, {IAC, DO, 1}, {}},
        {"DO ECHO", {IAC, DO, 1}, {IAC, WONT, 1}, {}},
        {"DO SGA", {IAC, DO, 3}, {IAC, WILL, 3}, {}},
        {"WILL SGA", {IAC, WILL, 3}, {IAC, DO, 3}, {}},
        {"DO BINARY", {IAC, DO, 0}, {IAC, WILL, 0}, {}},
        {"WILL BINARY", {IAC, WILL, 0}, {IAC, DO, 0}, {}},
        {"WILL TERMINAL-TYPE", {IAC, WILL, 24}, {IAC, DO, 24}, {}},
        {"DO END-OF-RECORD", {IAC, DO, 25}, {IAC, WONT, 25}, {}},
        {"DO environment", {IAC, DO, 36}, {IAC, WONT, 36}, {}},
        {"environment SEND", {IAC, SB, 36, 1, IAC, SE}, {IAC, SB, 36, 0, IAC, SE}, {}},
        {"other sub-negotiation skipped", {IAC, SB, 32, 1, 2, 3, IAC, SE}, {}, {}},
        {"terminal type IS ignored", Cat({{IAC, SB, 24, 0}, Text("XX"), {IAC, SE}}), {}, {}},
        {"DO 40", {IAC, DO, 40}, {IAC, WONT, 40}, {}},
        {"WILL 40", {IAC, WILL, 40}, {IAC, DONT, 40}, {}},
        {"DONT 40", {IAC, DONT, 40}, {IAC, WONT, 40}, {}},
        {"WONT 40", {IAC, WONT, 40}, {IAC, DONT, 40}, {}},
        {"option 128 and above refused", {IAC, DO, 200}, {}, {}},
        {"IAC IAC is one data byte", Cat({Text("a"), {IAC, IAC}, Text("b")}), {}, {'a', 0xFF, 'b'}},
        {"commands are consumed",
         Cat({Text("x"), {IAC, 241, IAC, 249, IAC, 246, IAC, 7}, Text("y")}),
         {},
         Text("xy")},
        {"mixed",
         Cat({Text("login: "), {IAC, DO, 24, IAC, WILL, 1}, Text("ok")}),
         {IAC, WILL, 24, IAC, DO, 1},
         Text("login: ok")},
    };
    return cases;
}

TEST(TelnetParse, AnswersEachOptionAndPassesData) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        RecordingParser p;
        TelnetNegOpt o = TerminalOptions();
        EXPECT_EQ(p.Parse(&o, c.in.data(), c.in.size()), OSL_OK);
        EXPECT_EQ(p.replies, c.replies);
        EXPECT_EQ(p.data, c.data);
        // Data on both sides of a command still arrives in one delivery: "login: " and "ok" in the
        // mixed case are joined before DeliverData is called.
        EXPECT_EQ(p.deliveries, c.data.empty() ? 0 : 1);
    }
}

TEST(TelnetParse, EverySplitPointGivesTheSameResult) {
    for (const Case& c : Cases()) {
        for (size_t cut1 = 0; cut1 <= c.in.size(); ++cut1) {
            // Equal cuts give an empty middle part, and cuts at 0 or at the end give empty outer
            // parts, so blocks of length 0 are covered too. A 3-byte input is tried in 10 ways.
            for (size_t cut2 = cut1; cut2 <= c.in.size(); ++cut2) {
                SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut1) + "," +
                             std::to_string(cut2));
                RecordingParser p;
                TelnetNegOpt o = TerminalOptions();
                p.Parse(&o, c.in.data(), cut1);
                p.Parse(&o, c.in.data() + cut1, cut2 - cut1);
                p.Parse(&o, c.in.data() + cut2, c.in.size() - cut2);
                // The number of deliveries isn't compared here, since it may depend on where the
                // input was cut.
                EXPECT_EQ(p.replies, c.replies);
                EXPECT_EQ(p.data, c.data);
            }
        }
    }
}

TEST(TelnetParse, RefusalsChangeTheTableAndTheSameRequestGetsTheSameAnswer) {
    RecordingParser p;
    TelnetNegOpt o = TerminalOptions();
    // DONT 3 withdraws SGA, so the DO 3 after it is refused although the table began by allowing
    // it. WONT 1 does the same to WILL 1. The two DO 1 requests at the end show that a repeated
    // refusal is still answered.
    const Bytes in = {IAC, DONT, 3, IAC, DO, 3, IAC, WONT, 1, IAC, WILL, 1, IAC, DO, 1, IAC, DO, 1};
    p.Parse(&o, in.data(), in.size());
    EXPECT_EQ(p.replies, Bytes({IAC, WONT, 3, IAC, WONT, 3, IAC, DONT, 1, IAC, DONT, 1, IAC, WONT,
                                1, IAC, WONT, 1}));
    EXPECT_FALSE(o.Will(TNO_SGA));
    EXPECT_FALSE(o.Do(TNO_ECHO));
}

TEST(TelnetParse, ResetForgetsAnUnfinishedSequenceButKeepsTheOptions) {
    RecordingParser p;
    TelnetNegOpt o = TerminalOptions();
    // The first three bytes are a complete request and change the table; the last three open a
    // sub-negotiation that never ends.
    const Bytes cut = {IAC, DONT, 3, IAC, SB, 24};
    p.Parse(&o, cut.data(), cut.size());
    // The parser's position is reset through the option table, not through the parser. Without
    // this, "hello" would be taken as the rest of the sub-negotiation.
    o.ResetParserState();
    p.Parse(&o, Text("hello").data(), 5);
    EXPECT_EQ(p.data, Text("hello"));
    EXPECT_FALSE(o.Will(TNO_SGA));
}

TEST(TelnetParse, LongBlocksAreDeliveredWhole) {
    RecordingParser p;
    Bytes in;
    for (int i = 0; i < 20000; ++i)
        in.push_back(static_cast<uint8_t>('a' + i % 26));
    in.push_back(IAC);
    in.push_back(IAC);
    // Without an option table, plain data and the doubled escape are still handled.
    p.Parse(nullptr, in.data(), in.size());
    // The closing IAC IAC stands for one 0xFF byte, so dropping one of the pair turns the input
    // into the expected data.
    in.pop_back();
    EXPECT_EQ(p.data, in);
}

TEST(TelnetEncode, DoublesEscapeAndAddsTheTrailersTheOptionsAsk) {
    struct Case {
        const char* name;
        int willEOR;
        int willSGA;
        Bytes in;
        Bytes wire;
    } cases[] = {
        {"plain", 0, 1, {'a', 0xFF, 'b'}, {'a', 0xFF, 0xFF, 'b'}},
        {"go-ahead without SGA", 0, 0, {'x'}, {'x', IAC, 249}},
        {"end of record", 1, 1, {'x'}, {'x', IAC, 239}},
        {"both", 1, 0, {'x'}, {'x', IAC, 239, IAC, 249}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParser p;
        TelnetNegOpt o;
        // A new table has neither option on. With EOR each block ends in IAC 239, and without SGA
        // in IAC 249; when both apply, 239 comes first.
        if (c.willEOR) o.Apply(TNO_EOR, WILL);
        if (c.willSGA) o.Apply(TNO_SGA, WILL);
        EXPECT_EQ(p.ConvertDataStreamToTelnet(&o, c.in.data(), c.in.size()), OSL_OK);
        EXPECT_EQ(p.output, c.wire);
    }
}

TEST(TelnetEncode, FullBlockOfEscapesIsWrittenInPartsWithoutOverrun) {
    RecordingParser p;
    TelnetNegOpt o; // neither SGA nor EOR: a go-ahead trails
    // The largest block accepted, and the worst case for growth: each byte doubles, so 2 *
    // BUFFER_SIZE + 2 bytes go out with the trailer, in more than one write.
    Bytes in(TelnetParser::BUFFER_SIZE, 0xFF);
    EXPECT_EQ(p.ConvertDataStreamToTelnet(&o, in.data(), in.size()), OSL_OK);
    Bytes wire(2 * in.size(), 0xFF);
    wire.push_back(IAC);
    wire.push_back(249);
    EXPECT_EQ(p.output, wire);
    EXPECT_GE(p.outputWrites, 2);
}

TEST(TelnetEncode, RefusesBadBlocksAndReportsAFailedWrite) {
    RecordingParser p;
    Bytes big(TelnetParser::BUFFER_SIZE + 1, 'x');
    // Refused are a null block, an empty one and one a single byte over BUFFER_SIZE, all before
    // anything is written.
    EXPECT_EQ(p.ConvertDataStreamToTelnet(nullptr, nullptr, 1), OSL_BAD_PARAMETER);
    EXPECT_EQ(p.ConvertDataStreamToTelnet(nullptr, big.data(), 0), OSL_BAD_PARAMETER);
    EXPECT_EQ(p.ConvertDataStreamToTelnet(nullptr, big.data(), big.size()), OSL_BAD_PARAMETER);
    EXPECT_TRUE(p.output.empty());
    p.writeStatus = OSL_ERROR;
    EXPECT_EQ(p.ConvertDataStreamToTelnet(nullptr, big.data(), 10), OSL_ERROR);
}

TEST(TelnetEncode, OwnSideCommandGoesOutAsIacAndTheByte) {
    RecordingParser p;
    EXPECT_EQ(p.Command(246, false, 0), OSL_OK);
    EXPECT_EQ(p.output, Bytes({IAC, 246}));
    // A refused command writes nothing, so the output keeps its 2 bytes.
    EXPECT_EQ(p.Command(246, true, 0), OSL_NOT_SUPPORTED);
    EXPECT_EQ(p.output.size(), 2u);
}

TEST(TelnetNegOptTable, SetApplyAndReadTheBits) {
    TelnetNegOpt o;
    const int some[] = {3, 24};
    EXPECT_EQ(o.SetOptions(TelnetNegOpt::SET_WILL, 0, some), OSL_BAD_PARAMETER);
    EXPECT_EQ(o.SetOptions(TelnetNegOpt::SET_WILL, 2, some), OSL_OK);
    // Option 1 wasn't listed, so it still has its starting state, in which Wont is true.
    EXPECT_TRUE(o.Will(3) && o.Will(24) && !o.Do(3) && !o.Wont(3) && o.Wont(1));
    // SetOptions replaces the bits of the options it lists instead of adding to them, so allowing
    // both directions takes both flags in one call.
    EXPECT_EQ(o.SetOptions(TelnetNegOpt::SET_DO, 2, some), OSL_OK); // will bit cleared
    EXPECT_TRUE(!o.Will(3) && o.Do(3));
    EXPECT_EQ(o.Apply(3, WILL), OSL_OK);
    EXPECT_TRUE(o.Will(3));
    EXPECT_EQ(o.Apply(3, DONT), OSL_OK);
    EXPECT_FALSE(o.Do(3));
    EXPECT_EQ(o.Apply(37, WILL), OSL_BAD_PARAMETER);
    EXPECT_EQ(o.Apply(3, 250), OSL_BAD_PARAMETER);
    // Out-of-range numbers read as false for every question, even Wont, which is true for an unset
    // option in range.
    EXPECT_FALSE(o.Will(37) || o.Wont(37) || o.Do(-1));
    // Pending marks reach further than the option bits: 100 is kept here, while Apply already
    // refuses 37.
    o.SetPending(100, true);
    EXPECT_TRUE(o.IsPending(100));
    EXPECT_FALSE(o.IsPending(127));
}

TEST(TelnetParse, PendingRequestIsClearedByItsAnswerWithoutAReply) {
    RecordingParser p;
    TelnetNegOpt o = TerminalOptions();
    o.SetPending(24, true);
    // The first DO 24 is taken as the answer to our own request and only clears the mark. The
    // second is a new request and gets the single WILL 24.
    const Bytes in = {IAC, DO, 24, IAC, DO, 24};
    p.Parse(&o, in.data(), in.size());
    EXPECT_EQ(p.replies, Bytes({IAC, WILL, 24}));
    EXPECT_FALSE(o.IsPending(24));
}

} // namespace
