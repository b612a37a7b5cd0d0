/*
 * Exercises Socket over real loopback connections, TCP for the most part and UDP at the end.
 * Connect may return OSL_OK with the attempt still pending; PollConnect is then repeated until it
 * reports OSL_OK, and it dials anew when the retries are used up or the connection was lost. Recv
 * with nothing waiting succeeds with a count of 0, so the tests poll for data by count. Failures
 * clear the connected state and leave their reason in LastStatus. The log lines are checked too,
 * as they show which path was taken.
 */
#include "rman/PosixSocket.h"
#include "rman/RmanLog.h"
#include "rman_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Create hands the socket out through a pointer, and the caller owns it from here. EXPECT is used
// because ASSERT works only in functions that return void.
std::unique_ptr<Socket> MakeSocket(int kind = Socket::KIND_TCP) {
    Socket* s = nullptr;
    EXPECT_EQ(Socket::Create(&s, kind), OSL_OK);
    return std::unique_ptr<Socket>(s);
}

class SocketTest : public ::testing::Test {
protected:
    // The lines the tests look for need both the console object and this level. The level outlives
    // the fixture, so TearDown puts it back to 0.
    void SetUp() override { rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 2); }
    DebugObject debug;
    void TearDown() override { rman_SetDebugLevel(RMAN_LOG_TCPDIRECT, 0); }
    LogCapture log;
};

TEST(SocketStatus, PlatformErrorsMapThroughOneTable) {
    // Tests below depend on these rows: a refused connect is reported as access denied, and a
    // reset connection as closed whether the platform says ECONNRESET or EPIPE.
    struct Row {
        int error;
        oslStatus status;
    } rows[] = {
        {0, OSL_OK},
        {EACCES, OSL_NOT_ENABLED},
        {EINVAL, OSL_BAD_PARAMETER},
        {ENOTSOCK, OSL_BAD_PARAMETER},
        {EMFILE, OSL_REACHED_LIMIT},
        {EAGAIN, OSL_TIMED_OUT},
        {ETIMEDOUT, OSL_TIMED_OUT},
        {EOPNOTSUPP, OSL_NOT_SUPPORTED},
        {ECONNREFUSED, OSL_ACCESS_DENIED},
        {EADDRINUSE, OSL_ACCESS_DENIED},
        {EMSGSIZE, OSL_WRONG_SIZE},
        {ENETUNREACH, OSL_CONNECT_FAILED},
        {EHOSTUNREACH, OSL_CONNECT_FAILED},
        {ECONNRESET, OSL_CONNECTION_CLOSED},
        {EPIPE, OSL_CONNECTION_CLOSED},
        {ENOTCONN, OSL_CONNECTION_CLOSED},
        {ENOBUFS, OSL_NO_MEMORY},
        {ENOENT, OSL_ERROR}, // not in the table
    };
    for (const Row& r : rows)
        EXPECT_EQ(socket_ErrorToStatus(r.error), r.status) << r.error;
}

TEST_F(SocketTest, DottedAddressConnectsWithoutLookupAndCarriesDataBothWays) {
    CountingIndicator indicator;
    TestHost host;
    auto s = MakeSocket();
    EXPECT_TRUE(s->IsStream());
    ASSERT_EQ(s->Connect("127.0.0.1", host.Port()), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(WaitUntil([&] { return s->PollConnect() == OSL_OK; }));
    // The parts are logged in hexadecimal, so 127 appears as 7f. The missing "Found address" line
    // shows that no name lookup took place.
    EXPECT_TRUE(log.Contains("GetAddrByStringAddr 7f.0.0.1"));
    EXPECT_FALSE(log.Contains("Found address"));

    // Starts at 99 so that the 0 below proves Recv stored a count even without data.
    size_t count = 99;
    uint8_t buf[64];
    EXPECT_EQ(s->Recv(buf, sizeof buf, &count), OSL_OK); // nothing waiting
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(indicator.rx, 0);

    ASSERT_EQ(s->Send(B("ping").data(), 4, &count), OSL_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(indicator.tx, 1);
    EXPECT_EQ(conn->Read(4), B("ping"));

    ASSERT_TRUE(conn->Write(B("pong")));
    // The loop goes by the count, because a Recv that finds nothing returns OSL_OK as well.
    ASSERT_TRUE(WaitUntil([&] {
        s->Recv(buf, sizeof buf, &count);
        return count > 0;
    }));
    EXPECT_EQ(Bytes(buf, buf + count), B("pong"));
    // Exactly one pulse, although Recv ran several times perhaps: empty receives do not count as
    // activity.
    EXPECT_EQ(indicator.rx, 1);
}

TEST_F(SocketTest, HostNameIsLookedUp) {
    TestHost host;
    auto s = MakeSocket();
    ASSERT_EQ(s->Connect("localhost", host.Port()), OSL_OK);
    EXPECT_TRUE(log.Contains("Found address 127.0.0.1"));
    EXPECT_TRUE(host.Accept());

    auto bad = MakeSocket();
    // The top-level name "invalid" is reserved and does not resolve. The failure comes back from
    // Connect itself, not from a later poll.
    EXPECT_EQ(bad->Connect("no-such-host.invalid", host.Port()), OSL_ERROR);
    EXPECT_TRUE(log.Contains("Lookup failed!"));
    EXPECT_FALSE(bad->IsConnected());
}

TEST_F(SocketTest, ZeroPaddedPartsOfADottedAddressAreDecimal) {
    // The C library's inet_aton reads a leading zero as octal, which would make 0127 into 87. Here
    // it stays 127.
    for (const char* text : {"127.000.000.001", "0127.0.0.01"}) {
        TestHost host;
        auto s = MakeSocket();
        ASSERT_EQ(s->Connect(text, host.Port()), OSL_OK) << text;
        EXPECT_TRUE(host.Accept()) << text;
    }
    EXPECT_TRUE(log.Contains("GetAddrByStringAddr 7f.0.0.1"));
}

TEST_F(SocketTest, DigitLedTextMustBeAStrictDottedAddress) {
    // Each number once lost its high bits, so "127.0.0.257" reached 127.0.0.1.
    struct Row {
        const char* text;
        const char* why;
    } rows[] = {
        {"127.0.0.257", "a part above 255"},
        {"300.1.1.1", "a part above 255"},
        {"127.0.0.0001000", "a part above 255"},
        {"127.1", "fewer than four parts"},
        {"1.2.3.4.5", "more than four parts"},
        {"127..0.1", "a part that is not a number"},
        {"12abc", "a part that is not a number"},
        {"127.0.0.1 x", "text after the address"},
        {"0.0.0.0", "no host"},
    };
    TestHost host;
    for (const Row& r : rows) {
        auto s = MakeSocket();
        // Connect gives only the general error; LastStatus holds the precise one and the log the
        // reason. Padding is allowed, but the value counts: 0001000 is 1000 and thus above 255.
        EXPECT_EQ(s->Connect(r.text, host.Port()), OSL_ERROR) << r.text;
        EXPECT_FALSE(s->IsConnected()) << r.text;
        EXPECT_EQ(s->LastStatus(), OSL_BAD_PARAMETER) << r.text;
        EXPECT_TRUE(log.Contains(std::string("\"") + r.text + "\" refused: " + r.why)) << r.text;
    }
    EXPECT_FALSE(host.Accept(200));
}

TEST_F(SocketTest, RefusedConnectIsNotTakenAsConnectedAndIsRetriedLater) {
    uint16_t port = UnusedPort();
    auto s = MakeSocket();
    EXPECT_EQ(s->Connect("127.0.0.1", port), OSL_ACCESS_DENIED);
    EXPECT_FALSE(s->IsConnected());
    EXPECT_EQ(s->LastStatus(), OSL_ACCESS_DENIED);
    // 111 is ECONNREFUSED on Linux. Loopback refuses at once, so Connect can already return the
    // failure.
    EXPECT_TRUE(log.Contains("Error Connect errno is Access Denied(111)"));

    // Nothing listens yet: every PollConnect is a new, refused attempt.
    EXPECT_NE(s->PollConnect(), OSL_OK);
    EXPECT_TRUE(log.Contains("Connect() fails. Retry !"));
    size_t count = 0;
    uint8_t buf[4];
    EXPECT_EQ(s->Recv(buf, sizeof buf, &count), OSL_CONNECTION_CLOSED);
    EXPECT_EQ(s->Send(buf, 1, &count), OSL_CONNECTION_CLOSED);
}

TEST_F(SocketTest, PendingConnectWaitsInStepsAndStartsAgainWhenItsRetriesAreUsed) {
    TestHost host(0); // backlog 0: the first connection fills the queue
    // A plain socket that takes the only place in the queue. Its connect completes without Accept,
    // and Linux then leaves further attempts unanswered, which keeps the one under test pending.
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(host.Port());
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    auto s = MakeSocket();
    ASSERT_EQ(s->Connect("127.0.0.1", host.Port()), OSL_OK); // pending is not a failure
    EXPECT_FALSE(s->IsConnected());
    EXPECT_TRUE(log.Contains("retries left=9"));
    // Connect left 9 retries, and each poll uses one while reporting OSL_ERROR for "still
    // pending". After nine the count is 0, yet no new attempt has begun.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s->PollConnect(), OSL_ERROR);
    EXPECT_TRUE(log.Contains("retries left=0"));
    EXPECT_FALSE(log.Contains("Connect() fails. Retry !"));
    // With no retries left, this tenth poll gives the old attempt up and dials again.
    s->PollConnect();
    EXPECT_TRUE(log.Contains("Connect() fails. Retry !"));

    // Once the host takes its queue the attempt completes.
    auto first = host.Accept();
    ASSERT_TRUE(first);
    // Allows ten seconds because the kernel repeats an unanswered connection request only after
    // growing pauses of a second and more.
    EXPECT_TRUE(WaitUntil([&] { return s->PollConnect() == OSL_OK; }, 10000));
    EXPECT_TRUE(s->IsConnected());
    close(filler);
}

TEST_F(SocketTest, PeerCloseAndResetCloseTheSocketAndItReconnects) {
    TestHost host;
    auto s = MakeSocket();
    ASSERT_EQ(s->Connect("127.0.0.1", host.Port()), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn && WaitUntil([&] { return s->PollConnect() == OSL_OK; }));

    // This is the smart pointer's reset: it destroys the host's connection and so closes it. The
    // Reset further down aborts the connection instead.
    conn.reset(); // orderly close
    uint8_t buf[16];
    size_t count = 0;
    oslStatus st = OSL_OK;
    // The close may take a moment to arrive; until then Recv succeeds with no data. `st` keeps the
    // status that ended the wait.
    ASSERT_TRUE(WaitUntil([&] { return (st = s->Recv(buf, sizeof buf, &count)) != OSL_OK; }));
    EXPECT_EQ(st, OSL_CONNECTION_CLOSED);
    EXPECT_FALSE(s->IsConnected());
    EXPECT_TRUE(log.Contains("Server socket has been closed"));

    // A lost connection has no retries left: the next PollConnect dials again.
    ASSERT_TRUE(WaitUntil([&] { return s->PollConnect() == OSL_OK; }));
    conn = host.Accept();
    ASSERT_TRUE(conn);

    // A reset host: the send fails with a status instead of a signal.
    conn->Reset();
    // A first Send may still succeed if the reset has not arrived, hence the repetition.
    ASSERT_TRUE(WaitUntil([&] { return s->Send(buf, 1, &count) != OSL_OK; }));
    EXPECT_FALSE(s->IsConnected());
    EXPECT_EQ(s->LastStatus(), OSL_CONNECTION_CLOSED);
}

TEST_F(SocketTest, SendWaitsForASlowHostInsteadOfDroppingTheData) {
    // The small receive buffer makes the host's side fill up early, so the sender soon has to
    // wait.
    TestHost host(8, 4096);
    auto s = MakeSocket();
    ASSERT_EQ(s->Connect("127.0.0.1", host.Port()), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn && WaitUntil([&] { return s->PollConnect() == OSL_OK; }));

    // 16 MiB is meant to exceed what the socket buffers hold. The pattern i * 7 repeats only every
    // 256 bytes, so lost or swapped pieces would normally show.
    Bytes data(16 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    oslStatus st = OSL_ERROR;
    size_t count = 0;
    // Send does not return until the host has read enough, so it needs its own thread. `st` and
    // `count` may be read only after the join.
    std::thread sender([&] { st = s->Send(data.data(), data.size(), &count); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the host is busy
    Bytes got = conn->Read(data.size(), 30000);
    sender.join();
    EXPECT_EQ(st, OSL_OK);
    EXPECT_EQ(count, data.size());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would try to print the buffers on a mismatch.
    EXPECT_TRUE(got == data);
    EXPECT_FALSE(log.Contains("Error Send"));
}

TEST_F(SocketTest, SendToAHostThatNeverReadsGivesUpAfterBoundedWaits) {
    TestHost host(8, 4096);
    auto s = MakeSocket();
    ASSERT_EQ(s->Connect("127.0.0.1", host.Port()), OSL_OK);
    auto conn = host.Accept();
    ASSERT_TRUE(conn && WaitUntil([&] { return s->PollConnect() == OSL_OK; }));
    // `conn` stays open but unread. Were it closed, Send would end with a closed connection and
    // not with the timeout expected here.
    Bytes data(64 << 20);
    size_t count = 0;
    EXPECT_EQ(s->Send(data.data(), data.size(), &count), OSL_TIMED_OUT);
    // Part of the data may already be under way when Send gives up; the socket is no longer
    // connected and has to dial again.
    EXPECT_FALSE(s->IsConnected());
    EXPECT_TRUE(log.Contains("Error Send errno is Timed Out"));
}

TEST_F(SocketTest, UdpSocketBindsReceivesAndAnswersTheSender) {
    auto s = MakeSocket(Socket::KIND_UDP);
    EXPECT_FALSE(s->IsStream());
    ASSERT_EQ(s->Connect(nullptr, 0), OSL_OK); // no address: not connected to anything
    // For UDP without an address, connected means ready for use, not tied to a peer.
    EXPECT_TRUE(s->IsConnected());

    uint16_t port = UnusedPort();
    // Bind takes the port in host byte order; the plain peer socket below converts the same number
    // with htons.
    ASSERT_EQ(s->Bind(port), OSL_OK);

    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ASSERT_EQ(sendto(peer, "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);

    uint8_t buf[16];
    size_t count = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // The sender's address comes back in network byte order, as the comparison with htonl
        // shows. Address and port go to SendTo unconverted.
        s->RecvFrom(buf, sizeof buf, &count, &from, &fromPort);
        return count > 0;
    }));
    EXPECT_EQ(Bytes(buf, buf + count), B("hi"));
    EXPECT_EQ(from, htonl(INADDR_LOOPBACK));

    ASSERT_EQ(s->SendTo(B("ok").data(), 2, from, fromPort, &count), OSL_OK);
    // Zero-filled, so the two received bytes form a terminated string for the comparison.
    char answer[4] = {};
    EXPECT_EQ(recv(peer, answer, sizeof answer, 0), 2);
    EXPECT_STREQ(answer, "ok");
    close(peer);
}

} // namespace
