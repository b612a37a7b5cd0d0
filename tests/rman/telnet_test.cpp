/*
 * Runs a telnet link against a loopback host and checks both directions: the raw bytes the host
 * gets back and the data handed to the receiver. The link is driven by hand, so a helper that
 * waits for the link keeps polling it while it waits. Negotiation checks go through Exchange,
 * which ends each round with a marker request so that a missing or surplus reply shows up as a
 * difference. Poll results matter here: 0 means a block was taken, 1 that there was none, 17 that
 * no host is configured.
 */
#include "rman/RmanLog.h"
#include "rman/Telnet/TelnetDirectProtocol.h"
#include "rman_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// Every reply stream ends with the answer to this request.
const Bytes MARK = {IAC, DO, 40};
// No test negotiates option 40 for its own sake, so these three bytes can only be the reply to
// MARK. The link has to refuse the option afresh each time, as several exchanges share one
// connection.
const Bytes MARK_ANSWER = {IAC, WONT, 40};

// A telnet link of terminal 5 to a test host, polled by the test.
class TelnetLink : public ::testing::Test {
protected:
    // The settings come first because the link looks up its host while it is being constructed.
    void Connect() {
        settings.App(97, RMAN_KIND_ANSI, 5, 0, host.Port());
        link = std::make_unique<TelnetDirectProtocol>(5, RMAN_KIND_ANSI, 0, &receiver, settings);
        conn = AcceptWhilePolling();
        ASSERT_TRUE(conn);
    }
    bool PollUntil(const std::function<bool()>& done, int ms = 5000) {
        return WaitUntil(
            [&] {
                link->Poll();
                return done();
            },
            ms);
    }
    std::unique_ptr<HostConnection> AcceptWhilePolling() {
        std::unique_ptr<HostConnection> c;
        // The short wait in Accept lets the link be polled between tries; at the deadline the
        // result is still null.
        PollUntil([&] { return (c = host.Accept(1)) != nullptr; });
        return c;
    }
    // Writes host bytes, each block separately received by the link, then
    // the mark; returns the replies up to and including the mark's answer.
    Bytes Exchange(const std::vector<Bytes>& blocks) {
        for (const Bytes& b : blocks) {
            EXPECT_TRUE(conn->Write(b));
            // Waiting for a poll that took data keeps the blocks apart. Without it two writes
            // could merge into one receive, and the split-sequence test would no longer split
            // anything.
            EXPECT_TRUE(WaitUntil([&] { return link->Poll() == 0; }));
        }
        EXPECT_TRUE(conn->Write(MARK));
        Bytes back;
        PollUntil([&] {
            Bytes more = conn->Read(64, 5);
            back.insert(back.end(), more.begin(), more.end());
            // Replies may arrive in pieces, so the tail is compared after each read. The size
            // check must come first, or end() - 3 would point before the start of a short buffer.
            return back.size() >= 3 &&
                   std::equal(MARK_ANSWER.begin(), MARK_ANSWER.end(), back.end() - 3);
        });
        return back;
    }

    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
    // Declared after the receiver it holds a pointer to, so the link is destroyed first.
    std::unique_ptr<TelnetDirectProtocol> link;
    std::unique_ptr<HostConnection> conn;
};

TEST_F(TelnetLink, AnswersTheHostsNegotiationOnTheWire) {
    Connect();
    // Width, then height, each as two bytes with the high one first: 0x0050 is 80 columns and
    // 0x0018 is 24 rows.
    const Bytes window = {IAC, SB, 31, 0, 0x50, 0, 0x18, IAC, SE};
    struct Case {
        const char* name;
        Bytes fromHost;
        Bytes answer;
    } cases[] = {
        {"terminal type", {IAC, DO, 24}, {IAC, WILL, 24}},
        {"terminal type SEND",
         {IAC, SB, 24, 1, IAC, SE},
         Cat({{IAC, SB, 24, 0}, B("VT220"), {IAC, SE}})},
        {"window size", {IAC, DO, 31}, Cat({{IAC, WILL, 31}, window})},
        {"window size from the host refused", {IAC, WILL, 31}, Cat({{IAC, DONT, 31}, window})},
        {"host echoes", {IAC, WILL, 1}, {IAC, DO, 1}},
        {"terminal does not echo", {IAC, DO, 1}, {IAC, WONT, 1}},
        {"binary", {IAC, DO, 0, IAC, WILL, 0}, {IAC, WILL, 0, IAC, DO, 0}},
        {"suppress go-ahead", {IAC, WILL, 3, IAC, DO, 3}, {IAC, DO, 3, IAC, WILL, 3}},
        {"environment",
         {IAC, DO, 36, IAC, SB, 36, 1, IAC, SE},
         {IAC, WONT, 36, IAC, SB, 36, 0, IAC, SE}},
        {"unknown option", {IAC, DO, 44, IAC, WILL, 44}, {IAC, WONT, 44, IAC, DONT, 44}},
        {"end of record refused", {IAC, DO, 25}, {IAC, WONT, 25}},
        {"linemode refused", {IAC, DO, 34, IAC, WILL, 34}, {IAC, WONT, 34, IAC, DONT, 34}},
        {"negative option ignored", {IAC, DO, 0x90}, {}},
    };
    // The cases share one connection and run in order, so options agreed in one are still in force
    // in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Exchange({c.fromHost})), Show(Cat({c.answer, MARK_ANSWER})));
    }
    EXPECT_TRUE(receiver.Deliveries().empty()); // negotiation only: no host data
}

TEST_F(TelnetLink, NegotiationSplitAcrossReceiveBlocksIsCompleted) {
    Connect();
    const Bytes stream =
        Cat({{IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 31}, B("ab"), {IAC, IAC}, B("c")});
    std::vector<Bytes> oneByOne;
    // The 17 bytes become 17 blocks, so the parser has to keep its place between polls at every
    // point, even between the two halves of a doubled IAC.
    for (uint8_t b : stream)
        oneByOne.push_back({b});
    Bytes back = Exchange(oneByOne);
    EXPECT_EQ(Show(back), Show(Cat({{IAC, WILL, 24, IAC, SB, 24, 0},
                                    B("VT220"),
                                    {IAC, SE, IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE},
                                    MARK_ANSWER})));
    EXPECT_EQ(Show(receiver.DataOf('H')), Show({'a', 'b', 0xFF, 'c'}));
}

TEST_F(TelnetLink, HostDataIsDeliveredAndSessionDataEncoded) {
    Connect();
    ASSERT_TRUE(conn->Write(Cat({B("login: "), {IAC, WILL, 1}})));
    ASSERT_TRUE(PollUntil([&] { return receiver.DataOf('H') == B("login: "); }));
    EXPECT_EQ(conn->Read(3), Bytes({IAC, DO, 1}));

    const Bytes data = {'u', 0xFF, '\r'};
    EXPECT_EQ(link->Send(data.data(), 3, 'R'), 0);
    // Three bytes become four because 0xFF is doubled. A stray byte after the carriage return
    // would turn up at the front of the next exchange and fail it.
    EXPECT_EQ(Show(conn->Read(4)), Show({'u', 0xFF, 0xFF, '\r'}));

    // The host refuses suppress-go-ahead: every block now ends with IAC GA.
    EXPECT_EQ(Show(Exchange({{IAC, DONT, 3}})), Show(Cat({{IAC, WONT, 3}, MARK_ANSWER})));
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), 0);
    EXPECT_EQ(Show(conn->Read(3)), Show({'x', IAC, 249}));

    EXPECT_EQ(link->Send(B("x").data(), 0, 'R'), OSL_BAD_PARAMETER);
}

TEST_F(TelnetLink, FailedWriteIsReported) {
    Connect();
    conn->Reset();
    // A send may still succeed before the reset reaches this side, so it is repeated until one
    // fails. The send below follows with no poll between, which could otherwise reconnect.
    ASSERT_TRUE(PollUntil([&] { return link->Send(B("x").data(), 1, 'R') != 0; }));
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), OSL_ERROR);
}

TEST_F(TelnetLink, NewConnectionStartsWithAFreshParserButTheAgreedOptions) {
    Connect();
    // The host refuses go-ahead suppression, then drops the link inside a
    // sub-negotiation.
    EXPECT_EQ(Show(Exchange({{IAC, DONT, 3}})), Show(Cat({{IAC, WONT, 3}, MARK_ANSWER})));
    ASSERT_TRUE(conn->Write({IAC, SB, 24}));
    // The link must have consumed the unfinished sequence before the drop; a parser still inside
    // it would swallow "hello" as option data.
    ASSERT_TRUE(WaitUntil([&] { return link->Poll() == 0; }));
    conn.reset();
    conn = AcceptWhilePolling();
    ASSERT_TRUE(conn);

    ASSERT_TRUE(conn->Write(B("hello")));
    EXPECT_TRUE(PollUntil([&] { return receiver.DataOf('H') == B("hello"); }));
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), 0);
    // The go-ahead still follows the data, so the refusal of option 3 outlived the connection it
    // was made on.
    EXPECT_EQ(Show(conn->Read(3)), Show({'x', IAC, 249}));
}

TEST_F(TelnetLink, WithoutAHostTheLinkAnswers17) {
    LogCapture log;
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
    // Only ANSI applications are searched: a KOVA terminal number is not a host.
    settings.App(116, RMAN_KIND_KOVA, 9, 0, host.Port());
    TelnetDirectProtocol lonely(9, RMAN_KIND_KOVA, 0, &receiver, settings);
    EXPECT_TRUE(log.Contains("TelnetDirectProtocol: GetHostName failed."));
    EXPECT_EQ(lonely.Poll(), 17);
    EXPECT_EQ(lonely.Send(B("x").data(), 1, 'R'), 17);
    // The port does have a listener, so a wrongly matched KOVA entry would show up here as a
    // connection.
    EXPECT_FALSE(host.Accept(100));
    rman_SetDebugLevel(RMAN_LOG_TELNET, 0);
}

TEST_F(TelnetLink, RefusedHostIsRetriedFromPoll) {
    settings.App(97, RMAN_KIND_ANSI, 5, 0, UnusedPort());
    link = std::make_unique<TelnetDirectProtocol>(5, RMAN_KIND_ANSI, 0, &receiver, settings);
    // A configured host that refuses gives 1, unlike the 17 for no host at all.
    EXPECT_EQ(link->Poll(), 1);
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), OSL_ERROR);
}

TEST_F(TelnetLink, TraceAndErrorLinesUseTheirLevels) {
    LogCapture log;
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TELNET, 1);
    Connect();
    // 0x90 is -112 when read as a signed byte, which makes it a bad option number.
    Exchange({{IAC, DO, 0x90}});
    EXPECT_TRUE(log.Contains("Problem With Negotiation - bad parameter"));
    EXPECT_FALSE(log.Contains("Parse - Length"));
    rman_SetDebugLevel(RMAN_LOG_TELNET, 2);
    Exchange({{IAC, DO, 24}});
    // The values are in hex: 18 is option 24 and fd is DO, 253.
    EXPECT_TRUE(log.Contains("Generic Negotiation Response: (Opt:18, Neg:fd)"));
    rman_SetDebugLevel(RMAN_LOG_TELNET, 0);
}

// A host with more than a block waiting: one poll takes the full blocks
// one after another, each parsed and delivered on its own, until the socket
// has no more or the receiver is full; the rest waits for the next poll.
TEST_F(TelnetLink, PollTakesFullBlocksUntilTheHostOrTheReceiverHasNoMore) {
    Connect();
    Bytes data(9 * TelnetDirectProtocol::AREA_SIZE + 100);
    // 512 is not a multiple of 26, so neighbouring blocks start on different letters and a swapped
    // or repeated block is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t('a' + i % 26);
    Bytes got;
    auto poll = [&](int result, const std::vector<size_t>& expected) {
        receiver.Clear();
        EXPECT_EQ(link->Poll(), result);
        std::vector<size_t> sizes;
        for (const auto& d : receiver.Deliveries()) {
            sizes.push_back(d.data.size());
            got.insert(got.end(), d.data.begin(), d.data.end());
        }
        EXPECT_EQ(sizes, expected);
    };
    ASSERT_TRUE(conn->Write(data));
    // A single poll has to find all 4708 bytes waiting, or a short receive would end it early.
    ASSERT_TRUE(conn->WaitTakenIn());
    std::vector<size_t> all(9, 512);
    all.push_back(100);
    poll(0, all);
    poll(1, {});
    EXPECT_EQ(got, data);

    got.clear();
    receiver.fullAt = 3;
    ASSERT_TRUE(conn->Write(data));
    ASSERT_TRUE(conn->WaitTakenIn());
    poll(0, {512, 512, 512});
    receiver.fullAt = SIZE_MAX;
    // Three blocks took 1536 bytes, leaving 3172: six full blocks and the last 100. As got spans
    // both polls, the comparison below also proves that nothing was lost at the stop.
    poll(0, {512, 512, 512, 512, 512, 512, 100});
    EXPECT_EQ(got, data);
}

} // namespace
