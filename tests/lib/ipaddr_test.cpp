/*
 * Pins down how IPv4 addresses move between dotted text, host-order numbers and network-order
 * bytes, first in the socket wrapper's C-style calls and then in the address class. The wrapper's
 * calls report success as 0, and its waitable events are tried both from one thread and with two
 * blocked threads. The class tests mostly run tables of literal values and look closely at
 * validity, which is kept apart from the number: an address can read as zero and be valid or not.
 */
#include "lib/IpAddr.h"
#include "lib/sockwrap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

TEST(SockWrap, DottedTextConversions) {
    uint32_t address = 1;
    int length = 0;
    EXPECT_EQ(win_inet_aton("10.1.2.3", &address, &length), 0);
    EXPECT_EQ(address, 10u * (1u << 24) + 1u * (1u << 16) + 2u * (1u << 8) + 3u);
    EXPECT_EQ(length, 4);

    for (const char* bad : {"10.1.2", "300.1.1.1", "10.1.2.3.4", "1.2.3.4 ", " 1.2.3.4",
                            "0x0a.1.2.3", "10..2.3", "", "a.b.c.d", "1.2.3.256", "10"}) {
        // Both outputs start non-zero, so the zeros expected below show that a refused text clears
        // them rather than leaving them alone.
        address = 1;
        length = 1;
        EXPECT_EQ(win_inet_aton(bad, &address, &length), -1) << bad;
        EXPECT_EQ(address, 0u) << bad;
        EXPECT_EQ(length, 0) << bad;
    }

    char text[WIN_INET_TEXT_SIZE] = "junk";
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(win_inet_ntoa(&value, 4, text), 0);
    EXPECT_STREQ(text, "255.255.255.255");
    // The buffer still holds the previous address, so the empty text shows that a refused length
    // overwrites old output.
    EXPECT_EQ(win_inet_ntoa(&value, 16, text), -1);
    EXPECT_STREQ(text, "");

    EXPECT_EQ(win_htonl(0x01020304), win_ntohl(0x01020304));
    uint32_t net = win_htonl(0x01020304);
    // Comparing memory instead of numbers checks network order whatever the byte order of the
    // host.
    EXPECT_EQ(std::memcmp(&net, "\x01\x02\x03\x04", 4), 0);
    uint16_t port = win_htons(0x1234);
    EXPECT_EQ(std::memcmp(&port, "\x12\x34", 2), 0);
    EXPECT_EQ(win_ntohs(port), 0x1234);
}

TEST(SockWrap, ManualResetEvents) {
    winEvent* set = nullptr;
    winEvent* unset = nullptr;
    // The first argument reads inverted: 0 creates the event already set, 1 creates it unset.
    ASSERT_EQ(win_event_create(0, &set), 0);
    ASSERT_EQ(win_event_create(1, &unset), 0);
    EXPECT_EQ(win_event_wait(set, 0), 0);
    EXPECT_EQ(win_event_wait(set, 0), 0); // stays set
    EXPECT_EQ(win_event_wait(unset, 0), 1);
    EXPECT_EQ(win_event_wait(unset, 10), 1);
    EXPECT_EQ(win_event_reset(set), 0);
    EXPECT_EQ(win_event_wait(set, 0), 1);

    // A set from another thread releases every waiter.
    int results[2] = {-1, -1};
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i)
        waiters[i] = std::thread([&, i] { results[i] = win_event_wait(unset, WIN_INFINITE); });
    // The pause gives both threads time to block. A thread that arrives later still passes,
    // because the event stays set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(win_event_set(unset), 0);
    // Joining comes before the results are read and before the events are closed, so no thread
    // still writes or waits by then.
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);

    EXPECT_EQ(win_event_close(set), 0);
    EXPECT_EQ(win_event_close(unset), 0);
    EXPECT_EQ(win_event_create(0, nullptr), 1);
    // A null event gives 1, the same value as a time-out, so the return value alone does not tell
    // them apart.
    EXPECT_EQ(win_event_wait(nullptr, 0), 1);
    EXPECT_EQ(win_event_set(nullptr), 1);
    EXPECT_EQ(win_event_close(nullptr), 1);
}

TEST(IpAddr, FromValue) {
    IpAddr a(0x0A800086u);
    EXPECT_TRUE(a.IsValid());
    EXPECT_STREQ(a.GetText(), "10.128.0.134");
    EXPECT_EQ(a.GetValue(), 0x0A800086u);
    uint32_t net = a.GetNetValue();
    EXPECT_EQ(std::memcmp(&net, "\x0A\x80\x00\x86", 4), 0);
    EXPECT_EQ(ipaddr_ntohl(net), 0x0A800086u);

    IpAddr none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_STREQ(none.GetText(), "0.0.0.0");
    EXPECT_EQ(none.GetValue(), 0u);
    EXPECT_EQ(none.GetNetValue(), 0u);
    none.Set(0u);
    EXPECT_TRUE(none.IsValid()); // made from a value
}

TEST(IpAddr, FromText) {
    struct {
        const char* text;
        bool valid;
        uint32_t value;
        const char* kept;
    } cases[] = {
        {"192.168.1.20", true, 0xC0A80114u, "192.168.1.20"},
        {"255.255.255.255", true, 0xFFFFFFFFu, "255.255.255.255"},
        {"0.0.0.0", false, 0, ""},
        {"10.1.2", false, 0, ""},
        {"300.1.1.1", false, 0, ""},
        {"10.1.2.3x", false, 0, ""},
        {"", false, 0, ""},
        {nullptr, false, 0, ""},
    };
    for (auto& c : cases) {
        // Starting from a valid address shows that a refused text also wipes the earlier value,
        // text and validity.
        IpAddr a(0x01020304u);
        a.Set(c.text);
        EXPECT_EQ(a.IsValid(), c.valid) << c.text;
        EXPECT_EQ(a.GetValue(), c.value) << c.text;
        EXPECT_EQ(a.GetNetValue(), win_htonl(c.value)) << c.text;
        EXPECT_STREQ(a.GetText(), c.kept) << c.text;
    }
    EXPECT_EQ(ipaddr_FromText("10.1.2"), 0u);
    EXPECT_EQ(ipaddr_FromText("1.2.3.4"), 0x01020304u);
    // The longest dotted text has 15 characters, which leaves one for the terminator.
    char text[16];
    EXPECT_EQ(ipaddr_ToText(0x7F000001u, text), text);
    EXPECT_STREQ(text, "127.0.0.1");
}

TEST(IpAddr, CopyAndCompare) {
    IpAddr a("10.0.0.1"), b(0x0A000001u), c("10.0.0.2");
    IpAddr& self = a;
    a = self;
    EXPECT_STREQ(a.GetText(), "10.0.0.1");
    EXPECT_TRUE(a.IsValid());
    IpAddr d;
    d = c;
    EXPECT_STREQ(d.GetText(), "10.0.0.2");
    EXPECT_EQ(d.GetNetValue(), c.GetNetValue());
    EXPECT_TRUE(d.IsValid());

    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a == "10.0.0.1");
    EXPECT_TRUE(a != "10.0.0.2");
    EXPECT_FALSE(IpAddr() == "0.0.0.0"); // not valid
    EXPECT_TRUE(a < c && c > a && a <= b && a >= b && !(c <= a));
    // As signed numbers 0x80000000 would be negative and the order would flip.
    EXPECT_TRUE(IpAddr(0x80000000u) > IpAddr(0x7FFFFFFFu)); // unsigned order
}

TEST(IpAddr, ClassfulTests) {
    struct {
        uint32_t value;
        char kind; // 'A'..'E' or 0
        // The parts leave out the leading class bits. For 0xAC10FE01 the top byte loses its two
        // class B bits, 0xAC & 0x3F = 0x2C, so the network is 0x2C100000 and the host 0xFE01.
        uint32_t network, host, group;
    } cases[] = {
        {0x0A800086u, 'A', 0x0A000000u, 0x00800086u, 0},
        {0x7FFFFFFFu, 'A', 0x7F000000u, 0x00FFFFFFu, 0},
        {0x80000000u, 'B', 0, 0, 0},
        {0xAC10FE01u, 'B', 0x2C100000u, 0x0000FE01u, 0},
        {0xC0A80114u, 'C', 0x00A80100u, 0x14u, 0},
        {0xE0000001u, 'D', 0, 0, 0x00000001u},
        {0xEFFFFFFFu, 'D', 0, 0, 0x07FFFFFFu},
        {0xF0000000u, 'E', 0, 0, 0},
        {0xF8000000u, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        IpAddr a(c.value);
        char kind = a.IsClassA()   ? 'A'
                    : a.IsClassB() ? 'B'
                    : a.IsClassC() ? 'C'
                    : a.IsClassD() ? 'D'
                    : a.IsClassE() ? 'E'
                                   : 0;
        EXPECT_EQ(kind, c.kind) << std::hex << c.value;
        // Parts are asked of every address, so one that does not apply must come back as 0, such
        // as the group of a class A address.
        EXPECT_EQ(a.NetworkPart(), c.network) << std::hex << c.value;
        EXPECT_EQ(a.HostPart(), c.host) << std::hex << c.value;
        EXPECT_EQ(a.GroupPart(), c.group) << std::hex << c.value;
    }
    EXPECT_FALSE(IpAddr("0.0.0.0").IsClassA()); // not valid
}

TEST(IpAddrDeathTest, MissingTextsStopTheProgram) {
    // The call runs in a child process, so its abort does not end the test run. The pattern is a
    // regular expression matched against the child's error output, hence the escaped parentheses.
    EXPECT_DEATH(ipaddr_ToText(1, nullptr), "Assertion failed: \\(textIp != 0\\) file ipaddr");
    EXPECT_DEATH(ipaddr_FromText(nullptr), "Assertion failed: \\(text != 0\\) file ipaddr");
}
