#include "rman/RmanLog.h"
#include "rman/TCPDirectProtocol.h"
#include "rman_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const Bytes END = {0xFF, 0xEF};

// A TCP-direct link of terminal 12 to a test host, polled by the test.
class TcpDirect : public ::testing::Test {
protected:
    void Connect(uint8_t flags = 0, int kind = RMAN_KIND_ANSI) {
        settings.App(kind == RMAN_KIND_KOVA ? 116 : 97, kind, 12, 1, host.Port());
        link = std::make_unique<TCPDirectProtocol>(12, kind, flags, &receiver, settings);
        conn = host.Accept();
        ASSERT_TRUE(conn);
        ASSERT_EQ(conn->Read(5), Cat({B("12I"), END})); // the greeting of every connection
    }
    // Polls until `done` or the deadline.
    bool PollUntil(const std::function<bool()>& done, int ms = 5000) {
        return WaitUntil(
            [&] {
                link->Poll();
                return done();
            },
            ms);
    }
    // Sends a host message (its end marker added) followed by a poll, and
    // returns what the link wrote back up to and including its answer to
    // that poll: the empty frame after the last end marker.
    Bytes Exchange(const Bytes& message) {
        EXPECT_TRUE(conn->Write(message.empty() ? END : Cat({message, END, END})));
        Bytes back;
        auto endsAt = [&](size_t from) {
            return back.size() >= from + 2 && back[back.size() - from - 2] == 0xFF &&
                   back[back.size() - from - 1] == 0xEF;
        };
        PollUntil([&] {
            Bytes more = conn->Read(64, 5);
            back.insert(back.end(), more.begin(), more.end());
            return endsAt(0) && (back.size() == 2 || endsAt(2));
        });
        return back;
    }

    std::unique_ptr<HostConnection> AcceptWhilePolling() {
        std::unique_ptr<HostConnection> c;
        PollUntil([&] { return (c = host.Accept(1)) != nullptr; });
        return c;
    }
    Bytes ReadWhilePolling(size_t n) {
        Bytes got;
        PollUntil([&] {
            Bytes more = conn->Read(n - got.size(), 5);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() == n;
        });
        return got;
    }

    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
    std::unique_ptr<TCPDirectProtocol> link;
    std::unique_ptr<HostConnection> conn;
};

TEST_F(TcpDirect, FramesOutgoingMessagesWithDoubledEscapeAndEndMarker) {
    Connect();
    struct Case {
        Bytes payload;
        Bytes wire;
    } cases[] = {
        {{0x41, 0xFF, 0x42}, {'1', '2', 'R', 0x41, 0xFF, 0xFF, 0x42, 0xFF, 0xEF}},
        {{}, Cat({B("12R"), END})},
        // Long payloads go out in several writes of the send area.
        {Bytes(1200, 0xFF), Cat({B("12R"), Bytes(2400, 0xFF), END})},
        {Bytes(3000, 'x'), Cat({B("12R"), Bytes(3000, 'x'), END})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link->Send(c.payload.data(), static_cast<uint16_t>(c.payload.size()), 'R'), 0);
        Bytes got = conn->Read(c.wire.size());
        EXPECT_EQ(Show(got), Show(c.wire));
    }
    EXPECT_TRUE(conn->Quiet(50));
}

TEST_F(TcpDirect, AnswersAndDeliversHostMessagesByType) {
    struct Case {
        const char* name;
        uint8_t flags;
        Bytes fromHost;
        Bytes answer; // before the answer to the trailing poll
        char type;    // 0: nothing delivered
        Bytes data;
    } cases[] = {
        {"H acknowledged, then delivered", 0, B("12Habc"), Cat({B("12H"), END}), 'H', B("abc")},
        {"no number is any terminal", 0, B("Habc"), Cat({B("12H"), END}), 'H', B("abc")},
        {"another terminal", 0, B("13Habc"), {}, 0, {}},
        {"digits only", 0, B("12"), {}, 0, {}},
        {"escaped 0xFF",
         0,
         Cat({B("12Ha"), {0xFF, 0xFF}, B("b")}),
         Cat({B("12H"), END}),
         'H',
         {'a', 0xFF, 'b'}},
        {"unknown escape dropped", 0, Cat({B("12Ha"), {0xFF, 0x41}, B("b")}), Cat({B("12H"), END}),
         'H', B("ab")},
        {"reset", 0, B("12Ax"), {}, 'A', B("x")},
        {"init", 0, B("12Iy"), {}, 'I', B("y")},
        {"broadcast without the flag", 0, B("12Bz"), {}, 0, {}},
        {"broadcast with flag 0x02", 0x02, B("12Bz"), {}, 'B', B("z")},
        {"broadcast with flag 0x40", 0x40, B("12Bz"), {}, 'B', B("z")},
        {"test message", 0, B("12Tq"), {}, 0, {}},
        {"unknown type", 0, B("12Qq"), {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.reset();
        link.reset();
        receiver.Clear();
        Connect(c.flags);
        Bytes back = Exchange(c.fromHost);
        EXPECT_EQ(Show(back), Show(Cat({c.answer, END})));
        auto d = receiver.Deliveries();
        if (c.type == 0) {
            EXPECT_TRUE(d.empty());
        } else {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].type, c.type);
            EXPECT_EQ(Show(d[0].data), Show(c.data));
        }
    }
}

TEST_F(TcpDirect, EmptyFrameIsAPollAndMessagesMaySpanBlocks) {
    Connect();
    // A poll alone is answered with a poll and delivers nothing.
    EXPECT_EQ(Show(Exchange({})), Show(END));
    EXPECT_TRUE(receiver.Deliveries().empty());

    // Two messages in one block, and an end marker cut between blocks.
    ASSERT_TRUE(conn->Write(Cat({B("12Hone"), END, B("12Htw"), {0xFF}})));
    ASSERT_TRUE(PollUntil([&] { return receiver.DataOf('H') == B("one"); }));
    link->Poll();
    ASSERT_TRUE(conn->Write(Cat({{0xEF}, B("12Hthree"), END})));
    ASSERT_TRUE(PollUntil([&] { return receiver.Deliveries().size() == 3; }));
    EXPECT_EQ(receiver.DataOf('H'), B("onetwthree"));
    EXPECT_EQ(conn->Read(15), Cat({B("12H"), END, B("12H"), END, B("12H"), END}));
}

TEST_F(TcpDirect, TerminalNumberDigitsSaturateInsteadOfWrapping) {
    Connect();
    // 65548 is 12 modulo 65536; 4294967308 is 12 modulo 2^32.
    for (const char* number : {"65548", "4294967308", "99999999999999999999012"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Show(Exchange(B(std::string(number) + "Hx"))), Show(END));
    }
    EXPECT_TRUE(receiver.Deliveries().empty());
}

TEST_F(TcpDirect, MessageLongerThanTheRecordIsDeliveredWholeInPieces) {
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 1);
    LogCapture log;
    Connect();
    // The payload holds what would read as a frame header at the piece
    // boundaries: it must stay data of the same message.
    Bytes payload(3000, 'p');
    for (size_t at : {1021u, 2045u}) {
        const std::string fake = "12Aevil";
        std::copy(fake.begin(), fake.end(), payload.begin() + at);
    }
    Bytes back = Exchange(Cat({B("12H"), payload, END, B("12Hnext")}));
    // One acknowledgement per message.
    EXPECT_EQ(Show(back), Show(Cat({B("12H"), END, B("12H"), END, END})));
    auto d = receiver.Deliveries();
    Bytes whole;
    for (size_t i = 0; i + 1 < d.size(); ++i) {
        EXPECT_EQ(d[i].type, 'H');
        whole.insert(whole.end(), d[i].data.begin(), d[i].data.end());
    }
    EXPECT_GE(d.size(), 3u);
    EXPECT_TRUE(whole == payload);
    EXPECT_EQ(d.back().data, B("next"));
    EXPECT_TRUE(log.Contains("buffer overflow!"));
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 0);
}

TEST_F(TcpDirect, RestOfALongMessageForAnotherTerminalIsDroppedWithIt) {
    Connect();
    Bytes payload(2500, 'q');
    const std::string fake = "12Hevil";
    std::copy(fake.begin(), fake.end(), payload.begin() + 1021);
    EXPECT_EQ(Show(Exchange(Cat({B("13H"), payload}))), Show(END));
    EXPECT_TRUE(receiver.Deliveries().empty());
}

TEST_F(TcpDirect, ReconnectsAfterTheHostDropsAndGreetsTheNewConnection) {
    Connect();
    // The host drops the link in the middle of a message.
    ASSERT_TRUE(conn->Write(B("12Hpart")));
    ASSERT_TRUE(PollUntil([&] { return link->Poll() == 1; }));
    conn.reset();
    conn = AcceptWhilePolling();
    ASSERT_TRUE(conn);
    EXPECT_EQ(ReadWhilePolling(5), Cat({B("12I"), END}));
    // What was half-received from the old host is not part of the new one's message.
    ASSERT_TRUE(conn->Write(Cat({B("12Hnew"), END})));
    ASSERT_TRUE(PollUntil([&] { return !receiver.Deliveries().empty(); }));
    EXPECT_EQ(receiver.DataOf('H'), B("new"));
}

TEST_F(TcpDirect, UnconnectedLinkRetriesUntilTheHostListens) {
    uint16_t port = UnusedPort();
    settings.App(97, RMAN_KIND_ANSI, 12, 1, port);
    link = std::make_unique<TCPDirectProtocol>(12, RMAN_KIND_ANSI, 0, &receiver, settings);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(link->Poll(), 1);
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), 1);

    // The configuration is read again for each new attempt.
    settings.Set("app.97.host.port", host.Port());
    conn = AcceptWhilePolling();
    ASSERT_TRUE(conn);
    EXPECT_EQ(ReadWhilePolling(5), Cat({B("12I"), END}));
}

TEST_F(TcpDirect, AcknowledgementFollowsEverySendWhenAsked) {
    settings.App(116, RMAN_KIND_KOVA, 12, 1, UnusedPort());
    link = std::make_unique<TCPDirectProtocol>(12, RMAN_KIND_KOVA, OPT_ACK, &receiver, settings);
    EXPECT_EQ(link->Send(B("x").data(), 1, 'R'), 1); // not connected: fails, still acknowledged
    EXPECT_EQ(receiver.EventsOf('R'), 1);

    link.reset();
    Connect(OPT_ACK | OPT_BROADCAST, RMAN_KIND_KOVA);
    EXPECT_EQ(link->Send(B("y").data(), 1, 'R'), 0);
    EXPECT_EQ(receiver.EventsOf('R'), 2);
    EXPECT_EQ(conn->Read(6), Cat({B("12Ry"), END}));
}

TEST_F(TcpDirect, WithoutAConfiguredHostTheLinkStaysQuiet) {
    LogCapture log;
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 1);
    TCPDirectProtocol lonely(77, RMAN_KIND_ANSI, 0, &receiver, settings);
    EXPECT_TRUE(log.Contains("Can not Connect. cannot retrieve server name from configuration"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lonely.Poll(), 1);
    EXPECT_EQ(lonely.Send(B("x").data(), 1, 'R'), 1);
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 0);
}

TEST_F(TcpDirect, HostDataInLogLinesIsEscapedAndCapped) {
    LogCapture log;
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 1);
    Connect();
    Bytes evil = Cat({B("12H"), {0x1B}, B("]0;pwned"), {0x07, 0x9B}, B("2J\\")});
    Exchange(evil);
    EXPECT_TRUE(log.Contains("Received message [12H\\x1B]0;pwned\\x07\\x9B2J\\\\]")) << log.Text();
    Exchange(Cat({B("12H"), Bytes(300, 'z')}));
    EXPECT_TRUE(log.Contains(std::string(64, 'z') + "...(+236)]"));
    Exchange(Cat({B("12"), {0x1B}, B("x")})); // the type byte is host data too
    EXPECT_TRUE(log.Contains("Received message [12\\x1Bx]"));
    for (const std::string& line : log.Lines())
        for (char c : line)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << "raw byte in: " << line;
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 0);
}

TEST_F(TcpDirect, FramesAreTracedAtLevelOneAndSocketLinesAtLevelTwo) {
    LogCapture log;
    DebugObject debug;
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 1);
    Connect();
    EXPECT_TRUE(log.Contains("Sending message [12I]"));
    EXPECT_FALSE(log.Contains("GetAddrByStringAddr"));
    conn.reset();
    link.reset();
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 2);
    Connect();
    EXPECT_TRUE(log.Contains("GetAddrByStringAddr"));
    rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 0);
}

// A host with more than a block waiting: one poll takes the full blocks
// one after another and unframes each as it comes, until the socket has no
// more or the receiver is full; the rest waits for the next poll. Frames of
// 64 bytes: a block holds `perBlock` of them.
TEST_F(TcpDirect, PollTakesFullBlocksUntilTheHostOrTheReceiverHasNoMore) {
    Connect();
    const int perBlock = int(TCPDirectProtocol::RECEIVE_SIZE / 64);
    auto send = [&](int frames) {
        Bytes wire;
        for (int frame = 0; frame < frames; ++frame)
            wire = Cat({wire, B("H"), Bytes(61, uint8_t('a' + frame % 26)), END});
        ASSERT_TRUE(conn->Write(wire));
        ASSERT_TRUE(conn->WaitTakenIn());
    };
    auto poll = [&](int result, int messages) {
        receiver.Clear();
        EXPECT_EQ(link->Poll(), result);
        auto deliveries = receiver.Deliveries();
        ASSERT_EQ(int(deliveries.size()), messages);
        int frame = 0;
        for (const auto& d : deliveries) {
            EXPECT_EQ(d.type, 'H');
            EXPECT_EQ(d.data, Bytes(61, uint8_t('a' + frame++ % 26)));
        }
    };
    send(3 * perBlock); // 3 full blocks
    poll(0, 3 * perBlock);
    poll(1, 0);
    // Full after its 12th message: the block that filled it is the last.
    receiver.fullAt = 12;
    send(3 * perBlock);
    poll(0, perBlock);
    receiver.fullAt = SIZE_MAX;
    receiver.Clear();
    EXPECT_EQ(link->Poll(), 0);
    EXPECT_EQ(receiver.Deliveries().size(), size_t(2 * perBlock));
    // One acknowledgement per message, in order.
    Bytes acks;
    for (int i = 0; i < 6 * perBlock; ++i)
        acks = Cat({acks, B("12H"), END});
    EXPECT_EQ(ReadWhilePolling(acks.size()), acks);
}

} // namespace
