/*
 * Runs the radio manager end to end through RmanAPI clients against a TCP listener on 127.0.0.1. A
 * test fills the settings table first, because Open looks the terminal number and kind up there to
 * choose the link; then it accepts the connection on the host side and checks the bytes both ways.
 * A direct TCP link carries messages of terminal number, type letter, data and two end bytes, a
 * telnet link plain bytes. The manager is a single shared instance with a polling thread, so what
 * that thread delivers is awaited with a deadline, and the instance is deleted after each test.
 */
#include "rman/RmanLog.h"
#include "rman/RmanTask.h"
#include "rman_support.h"

#include <gtest/gtest.h>

namespace {

// Ends a message on a direct TCP link. A data byte FF goes out doubled, which keeps data from
// being taken for the end.
const Bytes END = {0xFF, 0xEF};

// The radio manager with its own thread, a test configuration and a host.
class RadioManager : public ::testing::Test {
protected:
    void SetUp() override {
        rman_SetSettings(&settings);
    }
    // Clients are locals of the test body and are gone by now. The manager goes next, while the
    // settings its thread may still read are in place. Instance makes a manager if the test had
    // none, so the delete has an object either way.
    void TearDown() override {
        oslStatus st;
        delete RmanTask::Instance(&st);
        rman_SetSettings(nullptr);
        for (int c = 0; c < RMAN_LOG_CHANNELS; ++c)
            rman_SetDebugLevel(c, 0);
    }

    // Members are destroyed after TearDown, so the table and the receiver outlive the manager that
    // holds pointers to them.
    TestSettings settings;
    TestHost host;
    TestReceiver receiver;
};

TEST_F(RadioManager, SessionTalksToItsHostByTerminalNumber) {
    CountingIndicator indicator;
    settings.App(98, RMAN_KIND_ANSI, 12, RMAN_HOST_TCPDIRECT, host.Port());
    RmanAPI api;
    ASSERT_EQ(api.InitStatus(), OSL_OK);
    ASSERT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->Read(5), Cat({B("12I"), END}));

    // The task's own poll picks the host's message up and delivers it.
    ASSERT_TRUE(conn->Write(Cat({B("12Hwelcome"), END})));
    EXPECT_TRUE(receiver.WaitForData('H', B("welcome")));
    // The answer to a host message repeats its header without the data, so "12Hwelcome" is
    // acknowledged by "12H".
    EXPECT_EQ(conn->Read(5), Cat({B("12H"), END}));
    EXPECT_GT(indicator.rx.load(), 0);

    const Bytes keys = {'o', 'k', 0xFF};
    EXPECT_EQ(api.Send('R', keys.data(), 3), OSL_OK);
    // Three data bytes become nine on the wire: "12R", "ok", the doubled FF and the two end bytes.
    EXPECT_EQ(Show(conn->Read(9)), Show(Cat({B("12Rok"), {0xFF, 0xFF}, END})));
    EXPECT_GT(indicator.tx.load(), 0);

    EXPECT_EQ(api.Close(), OSL_OK);
    EXPECT_TRUE(conn->WaitClosed());
    // The client object survives Close but has no link: Send is denied, and a second Close is an
    // error, not a harmless repeat.
    EXPECT_EQ(api.Send('R', keys.data(), 3), OSL_ACCESS_DENIED);
    EXPECT_EQ(api.Close(), OSL_ERROR);
}

// A session whose queue is full: its link is left unread meanwhile.
class FullReceiver : public TestReceiver {
public:
    // Replaces the limit on held deliveries by a switch. It is atomic because the test flips it
    // while the manager's thread may be asking.
    bool CanTakeMore() override { return !full.load(); }
    std::atomic<bool> full{true};
};

TEST_F(RadioManager, LinkOfAFullSessionIsLeftUnreadUntilItTakesMore) {
    settings.App(97, RMAN_KIND_ANSI, 12, RMAN_HOST_TCPDIRECT, host.Port());
    FullReceiver full;
    RmanAPI api;
    ASSERT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &full), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->Read(5), Cat({B("12I"), END}));
    ASSERT_TRUE(conn->Write(Cat({B("12Hheld"), END})));
    // Several polls pass: nothing is read, so nothing is answered.
    EXPECT_TRUE(conn->Quiet(500));
    EXPECT_TRUE(full.DataOf('H').empty());
    // The message has been waiting in the socket. Once the session takes data again it arrives
    // whole and is acknowledged as usual.
    full.full = false;
    EXPECT_TRUE(full.WaitForData('H', B("held")));
    EXPECT_EQ(conn->Read(5), Cat({B("12H"), END}));
    EXPECT_EQ(api.Close(), OSL_OK);
}

TEST_F(RadioManager, OpenChecksItsArgumentsAndTheConfiguration) {
    settings.App(97, RMAN_KIND_ANSI, 12, RMAN_HOST_TCPDIRECT, host.Port());
    settings.App(99, RMAN_KIND_ANSI, 14, 7, host.Port());
    settings.Set("app.97.ansi.termno", 12);
    RmanAPI api;
    // A false `receiver` stands for a null pointer. Terminal 1025 is a bad parameter while the
    // unconfigured 13 is not found, which tells the range check from the failed lookup.
    struct Case {
        uint16_t termNo;
        int kind;
        bool receiver;
        oslStatus status;
    } cases[] = {
        {1025, RMAN_KIND_ANSI, true, OSL_BAD_PARAMETER},
        {12, RMAN_KIND_ANSI, false, OSL_BAD_PARAMETER},
        {12, 0, true, OSL_BAD_PARAMETER},
        {12, 5, true, OSL_BAD_PARAMETER},
        {12, 3, true, OSL_BAD_PARAMETER}, // no configuration word without cellular-802
        {13, RMAN_KIND_ANSI, true, OSL_NOT_FOUND},
        {12, RMAN_KIND_KOVA, true, OSL_NOT_FOUND},
        {14, RMAN_KIND_ANSI, true, OSL_BAD_PARAMETER}, // host type 7
    };
    for (const Case& c : cases)
        EXPECT_EQ(api.Open(c.termNo, c.kind, 0, c.receiver ? &receiver : nullptr), c.status)
            << c.termNo << "/" << c.kind;

    // The client that was refused eight times now opens: a refusal leaves nothing behind in it.
    ASSERT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    EXPECT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_BAD_PARAMETER);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    // Takes the "12I" announcement off the stream, so that the later read of six bytes starts at
    // the data message.
    conn->Read(5);
    {
        // A second client of the same pair is refused and cannot touch the
        // first one's link.
        RmanAPI twin;
        EXPECT_EQ(twin.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_BAD_PARAMETER);
        EXPECT_EQ(twin.Send('R', B("x").data(), 1), OSL_ACCESS_DENIED);
        EXPECT_EQ(twin.Close(), OSL_ERROR);
    }
    // The twin has been refused and destroyed by now. Had its "x" got through, the host would read
    // "12Rx" here first.
    EXPECT_EQ(api.Send('R', B("y").data(), 1), OSL_OK);
    EXPECT_EQ(conn->Read(6), Cat({B("12Ry"), END}));
    EXPECT_EQ(api.Close(), OSL_OK);

    // Close released the pair, so another client can open it, and the host sees a new connection.
    RmanAPI again;
    EXPECT_EQ(again.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    conn = host.Accept();
    ASSERT_TRUE(conn);
    conn->Read(5);
    {
        // A refused client that goes away leaves the open link alone.
        RmanAPI refused;
        ASSERT_EQ(refused.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_BAD_PARAMETER);
    }
    EXPECT_EQ(again.Send('R', B("z").data(), 1), OSL_OK);
    EXPECT_EQ(conn->Read(6), Cat({B("12Rz"), END}));
    EXPECT_EQ(again.Close(), OSL_OK);
    EXPECT_TRUE(conn->WaitClosed());
}

TEST_F(RadioManager, ClientThatGoesAwayClosesItsLink) {
    settings.App(97, RMAN_KIND_ANSI, 12, RMAN_HOST_TCPDIRECT, host.Port());
    {
        // Goes out of scope without Close, so its destructor has to give up the link.
        RmanAPI api;
        ASSERT_EQ(api.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    }
    // The connection is already closed by the client, but the kernel keeps it in the listen queue,
    // so it can still be accepted and its end observed.
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->WaitClosed());
    RmanAPI next;
    EXPECT_EQ(next.Open(12, RMAN_KIND_ANSI, 0, &receiver), OSL_OK); // the pair is free again
}

TEST_F(RadioManager, HostTypeComesFromTheFirstMatchingApplication) {
    oslStatus st;
    RmanTask* task = RmanTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    // A start value that is no expected result, so a lookup that succeeds without storing a type
    // is noticed.
    uint32_t type = 99;
    // Application ids 97 to 97 + app.maxnumapps (8) are searched.
    settings.Set("app.105.ansi.termno", 30);
    settings.Set("app.105.host.type", 0);
    settings.Set("app.106.ansi.termno", 31);
    // Id 105 is 97 + 8, the last one searched; 106 lies just outside.
    EXPECT_EQ(task->GetHostType(30, RMAN_KIND_ANSI, &type), OSL_OK);
    EXPECT_EQ(type, RMAN_HOST_TELNET);
    EXPECT_EQ(task->GetHostType(31, RMAN_KIND_ANSI, &type), OSL_NOT_FOUND);
    // With 9 the range ends at 97 + 9 = 106. The manager is already running, so the count is
    // evidently read at lookup and not kept from its start.
    settings.Set("app.maxnumapps", 9);
    EXPECT_EQ(task->GetHostType(31, RMAN_KIND_ANSI, &type), OSL_OK);
    EXPECT_EQ(type, RMAN_HOST_TCPDIRECT); // the default host type

    // Two applications with one terminal number: the lower id decides.
    settings.Set("app.117.kova.termno", 40);
    settings.Set("app.117.host.type", 2);
    settings.Set("app.120.kova.termno", 40);
    settings.Set("app.120.host.type", 0);
    // Type 2 belongs to id 117. A search that let later matches win would return telnet from id
    // 120.
    EXPECT_EQ(task->GetHostType(40, RMAN_KIND_KOVA, &type), OSL_OK);
    EXPECT_EQ(type, RMAN_HOST_CELL802);

    // Terminal number 0 is looked up like any other.
    EXPECT_EQ(task->GetHostType(0, RMAN_KIND_ANSI, &type), OSL_NOT_FOUND);

    // A host-type read that fails gives its status; the app keys unreadable: 4.
    settings.Fail("app.105.host.type", OSL_CORRUPT_DATA);
    EXPECT_EQ(task->GetHostType(30, RMAN_KIND_ANSI, &type), OSL_CORRUPT_DATA);
    settings.Fail("app.maxnumapps", OSL_NOT_CONFIGURED);
    // Unlike a failed host-type read, a failed read of the count does not pass its status on: the
    // caller sees not found.
    EXPECT_EQ(task->GetHostType(30, RMAN_KIND_ANSI, &type), OSL_NOT_FOUND);
}

TEST_F(RadioManager, CellularSwitchGivesEveryKindTheInertLink) {
    settings.Set("radio.dot11.cellular802", 1);
    // One client holds one link. The same terminal number can be open four times because the kind
    // is part of the pair.
    RmanAPI api[4];
    for (int kind = 1; kind <= 4; ++kind) {
        EXPECT_EQ(api[kind - 1].Open(50, kind, 0, &receiver), OSL_OK) << kind;
        // The inert link accepts data and reports success, though nothing reaches a host.
        EXPECT_EQ(api[kind - 1].Send('R', B("abc").data(), 3), OSL_OK);
    }
    EXPECT_EQ(settings.Reads("app.maxnumapps"), 0); // no application key was read
    EXPECT_FALSE(host.Accept(300));
    EXPECT_TRUE(receiver.Deliveries().empty());
    for (RmanAPI& a : api)
        EXPECT_EQ(a.Close(), OSL_OK);
}

TEST_F(RadioManager, AcknowledgingSessionIsNeverGivenATelnetLink) {
    LogCapture log;
    RmanDebug::Instance(nullptr); // the radio manager takes it over
    rman_SetDebugLevel(RMAN_LOG_RMANTASK, 1);
    settings.App(116, RMAN_KIND_KOVA, 20, RMAN_HOST_TELNET, host.Port());
    RmanAPI kova;
    // The refusal comes before any dialling: the host gets no connection, and the client is left
    // without a link, so its Send is denied.
    EXPECT_EQ(kova.Open(20, RMAN_KIND_KOVA, OPT_ACK | OPT_BROADCAST, &receiver), OSL_NOT_SUPPORTED);
    EXPECT_TRUE(log.Contains("r>Open of terminal 20 refused"));
    EXPECT_EQ(kova.Send('R', B("x").data(), 1), OSL_ACCESS_DENIED);
    EXPECT_FALSE(host.Accept(200));
}

TEST_F(RadioManager, KovaSessionGetsBroadcastsAndAcknowledgements) {
    settings.App(117, RMAN_KIND_KOVA, 21, RMAN_HOST_TCPDIRECT, host.Port());
    // Takes data of types H and B only; A and R therefore show up as events. Declared before the
    // client, it is destroyed after it.
    TestReceiver kovaReceiver("HB");
    RmanAPI kova;
    ASSERT_EQ(kova.Open(21, RMAN_KIND_KOVA, OPT_ACK | OPT_BROADCAST, &kovaReceiver), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->Read(5), Cat({B("21I"), END}));
    // A broadcast carries no terminal number in front of its letter. Neither message is answered:
    // the next bytes the host reads are the session's own "21Rpkt".
    ASSERT_TRUE(conn->Write(Cat({B("Bnews"), END, B("21Adrop"), END})));
    EXPECT_TRUE(kovaReceiver.WaitForData('B', B("news")));
    // A type the receiver takes no buffer for arrives as an event.
    EXPECT_TRUE(WaitUntil([&] { return kovaReceiver.EventsOf('A') == 1; }));
    EXPECT_EQ(kova.Send('R', B("pkt").data(), 3), OSL_OK);
    // Checked without waiting, since the acknowledgement to the session is given before Send
    // returns.
    EXPECT_EQ(kovaReceiver.EventsOf('R'), 1);
    EXPECT_EQ(conn->Read(8), Cat({B("21Rpkt"), END}));
}

TEST_F(RadioManager, TelnetSessionThroughTheTask) {
    settings.App(97, RMAN_KIND_ANSI, 7, RMAN_HOST_TELNET, host.Port());
    RmanAPI ansi;
    ASSERT_EQ(ansi.Open(7, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    // 255 253 24 is the telnet request DO terminal type. It is taken out of the stream, so the
    // session sees only the prompt, and it is answered by 255 251 24, WILL terminal type.
    ASSERT_TRUE(conn->Write(Cat({{255, 253, 24}, B("login: ")})));
    EXPECT_TRUE(receiver.WaitForData('H', B("login: ")));
    EXPECT_EQ(conn->Read(3), Bytes({255, 251, 24}));
    EXPECT_EQ(ansi.Send('R', B("me\r").data(), 3), OSL_OK);
    // Keys travel without header or end bytes, and the carriage return is unchanged.
    EXPECT_EQ(conn->Read(3), B("me\r"));
}

TEST_F(RadioManager, SendRefusesLengthsOutsideSixteenBits) {
    // The inert link needs no host and takes any data, so a refusal below can only come from the
    // argument checks.
    settings.Set("radio.dot11.cellular802", 1);
    RmanAPI api;
    ASSERT_EQ(api.Open(3, RMAN_KIND_ANSI, 0, &receiver), OSL_OK);
    Bytes big(70000, 'x');
    EXPECT_EQ(api.Send('R', big.data(), 70000), OSL_BAD_PARAMETER); // not cut to 4464 bytes
    EXPECT_EQ(api.Send('R', big.data(), -1), OSL_BAD_PARAMETER);
    EXPECT_EQ(api.Send('R', nullptr, 5), OSL_BAD_PARAMETER);
    // 65535 is the largest length that fits sixteen bits and is still accepted.
    EXPECT_EQ(api.Send('R', big.data(), 65535), OSL_OK);
}

TEST_F(RadioManager, OneInstanceUntilItIsDeleted) {
    oslStatus st = 99;
    RmanTask* first = RmanTask::Instance(&st);
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(RmanTask::Instance(&st), first);
    EXPECT_EQ(first->Start(), OSL_SERVICE_UNAVAILABLE); // already running
    delete first;
    RmanTask* second = RmanTask::Instance(&st);
    EXPECT_EQ(st, OSL_OK);
    // The test asks whether the new manager runs instead of comparing pointers, as the allocator
    // may hand out the old address again. TearDown deletes this one.
    EXPECT_FALSE(second->IsStopped());
}

} // namespace
