// Host input and output of a session configured through the configuration
// database and connected to a TCP-direct test host: the characters get_cfh
// delivers against what the host sent, and when output is flushed.
#include "ansi_support.h"

#include "rman/TCPDirectProtocol.h"

#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

std::u16string U(const std::string& bytes) {
    std::u16string s;
    for (unsigned char c : bytes)
        s.push_back(char16_t(c));
    return s;
}

class HostIO : public SessionWorld {
protected:
    // Sends host text followed by a marker and returns what get_cfh
    // delivered for the text.
    std::u16string Deliver(const std::string& bytes) {
        const size_t before = recorded().Chars().size();
        EXPECT_TRUE(direct->SendH(B(bytes + "|")));
        EXPECT_TRUE(WaitUntil([&] {
            std::u16string all = recorded().Chars();
            return all.size() > before && all.back() == u'|';
        }));
        std::u16string all = recorded().Chars();
        return all.substr(before, all.size() - before - 1);
    }
    void TypeKeys(const std::string& keys) {
        std::vector<uint16_t> codes(keys.begin(), keys.end());
        ASSERT_EQ(scr_putkeys(codes.data(), int(codes.size()), term->Screen()), 1);
    }
};

TEST_F(HostIO, BatchesEndAtAHundredBytesOrOnceTheHostPauses) {
    Connect();
    std::string burst(150, 'x');
    ASSERT_TRUE(direct->SendH(B(burst)));
    ASSERT_TRUE(recorded().WaitForCount(150));
    std::vector<bool> pending;
    {
        std::lock_guard<std::mutex> g(recorded().lock);
        pending = recorded().pending;
    }
    // The first batch is the first 100 bytes, the rest the second.
    for (size_t i = 0; i < 150; ++i)
        EXPECT_EQ(pending[i], i != 99 && i != 149) << i;

    // Two bytes never fill a batch: they come once 100 ms have passed.
    ASSERT_TRUE(direct->SendH(B("yz")));
    ASSERT_TRUE(recorded().WaitForChars(u"yz"));
    EXPECT_EQ(recorded().Chars(), U(burst + "yz"));
}

TEST_F(HostIO, PreScanActsOnRepeatMediaCopyAndEchoDropsAndPassesTheRest) {
    Connect();
    const std::string longParams = "\x1b[" + std::string(200, '1') + "b";
    std::string params33;
    for (int i = 1; i <= 32; ++i)
        params33 += "1;";
    params33 += "9i";
    struct Case {
        const char* what;
        std::string host;
        std::string delivered;
    } cases[] = {
        {"CSI 3 b repeats the last character three times", "A\x1b[3b", "AAAA"},
        {"CSI 0 b repeats it once", "B\x1b[0b", "BB"},
        {"8-bit CSI",
         "C\x9b"
         "2b",
         "CCC"},
        {"media copy is never seen by the interpreter", "\x1b[5i", ""},
        {"other finals pass", "\x1b[2J", "\x1b[2J"},
        {"ESC not followed by [ passes in order", "\x1bx", "\x1bx"},
        {"DCS s drops local-echo entries", "\x90s12\x9c", ""},
        {"another DCS passes", "\x90q\x9c", "\x90q\x9c"},
        {"a sequence longer than the lookahead passes whole", longParams, longParams},
        {"only 32 parameters are kept", "\x1b[" + params33, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Deliver(c.host), U(c.delivered)) << c.what;

    std::lock_guard<std::mutex> g(recorded().lock);
    ASSERT_EQ(recorded().mediaCopies.size(), 2u);
    EXPECT_EQ(recorded().mediaCopies[0], std::vector<uint32_t>{5});
    ASSERT_EQ(recorded().mediaCopies[1].size(), 32u);
    EXPECT_EQ(recorded().mediaCopies[1], std::vector<uint32_t>(32, 1)); // the 33rd is dropped
    EXPECT_EQ(recorded().echoDrops, std::vector<uint32_t>{12});
}

TEST_F(HostIO, Utf8IsDecodedAcrossHostMessagesAndBadBytesBecomeReplacements) {
    Put("app.97.ansi.host.charset", 99);
    Connect();
    // One character split over two messages, the second after a pause.
    ASSERT_TRUE(direct->SendH(B("\xE2\x94")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Deliver("\x80"), u"─");
    EXPECT_EQ(Deliver("\xF0\x9F\x98\x80"), u"\U0001F600"); // a surrogate pair
    EXPECT_EQ(Deliver("\xFF"), u"\uFFFD");
    EXPECT_EQ(Deliver("\xE2"
                      "A"),
              u"\uFFFD"
              u"A");
    EXPECT_EQ(Deliver("é"), u"é");
}

TEST_F(HostIO, BytesGivenBackComeNextAheadOfTheBatchOrOfWhatThePreScanRead) {
    // Given back at 'R' (the batch holds unread bytes, a full one at the
    // second 'R', so one of them goes back to the receive queue) and at
    // ESC (the pre-scan has read the sequence after it).
    recorded().onChar = [](ANSITerm& t, int c) {
        const int back[] = {'x', 'y'};
        if (c == 'R' || c == 0x1B) t.Refeed(back, 2);
    };
    Connect();
    EXPECT_EQ(Deliver("Rab"), u"Rxyab");
    const std::string full = "R" + std::string(99, 'z');
    ASSERT_TRUE(direct->SendH(B(full)));
    ASSERT_TRUE(recorded().WaitForCount(6 + 102)); // after "Rxyab|"
    EXPECT_EQ(recorded().Chars().substr(6), u"Rxy" + std::u16string(99, u'z'));
    recorded().Clear();
    recorded().onChar = [](ANSITerm& t, int c) {
        const int back[] = {'x', 'y'};
        if (c == 0x1B) t.Refeed(back, 2);
    };
    EXPECT_EQ(Deliver("\x1b[5X"), u"\x1bxy[5X");
}

TEST_F(HostIO, TheBannerIsAnsweredWithTheTerminalsShape) {
    Put("app.97.ansi.screen.colnum", 132);
    Put("app.97.ansi.screen.pagenum", 2);
    Connect();
    EXPECT_EQ(Deliver("Ef000ABase Init"), U("Ef000ABase Init")); // broken off: no answer
    EXPECT_EQ(Deliver("Ef000ABase Initializing!"), U("Ef000ABase Initializing!"));
    Bytes answer;
    ASSERT_TRUE(direct->NextR(&answer));
    const std::string expected = std::string("!") + char('0' + osl_PlatformType()) + "??0" +
                                 char('0' + 66) + char('0' + 12) + "20";
    EXPECT_EQ(std::string(answer.begin(), answer.end()), expected);
}

TEST_F(HostIO, TypedKeysLeaveInOneSendAfterThePause) {
    Connect(); // xmitcount 99, xmitwait 1
    TypeKeys("0123456789");
    Bytes sent;
    ASSERT_TRUE(direct->NextR(&sent));
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "0123456789");
}

TEST_F(HostIO, OutputIsFlushedAtXmitcountBytes) {
    Put("app.97.ansi.xmitmode.xmitcount", 4);
    Put("app.97.ansi.xmitmode.xmitwait", 0);
    Connect();
    TypeKeys("abcdefghij");
    Bytes first, second;
    ASSERT_TRUE(direct->NextR(&first));
    ASSERT_TRUE(direct->NextR(&second));
    EXPECT_EQ(std::string(first.begin(), first.end()), "abcd");
    EXPECT_EQ(std::string(second.begin(), second.end()), "efgh");
}

TEST_F(HostIO, WideTextGoesOutInTheHostSetInChunksUpToTheFirstBadCharacter) {
    Put("app.97.ansi.host.charset", 8); // ISO 8859-1: no euro sign
    recorded().onChar = [](ANSITerm& t, int c) {
        if (c == 'W') t.HostPutws((u"é" + std::u16string(60, u'x') + u"€tail").c_str());
    };
    Connect();
    ASSERT_TRUE(direct->SendH(B("W")));
    Bytes first, second;
    ASSERT_TRUE(direct->NextR(&first));
    ASSERT_TRUE(direct->NextR(&second));
    EXPECT_EQ(std::string(first.begin(), first.end()), "\xE9" + std::string(49, 'x'));
    EXPECT_EQ(std::string(second.begin(), second.end()), std::string(11, 'x'));
    EXPECT_TRUE(direct->Connection().Quiet(300)); // nothing after the euro sign
}

TEST_F(HostIO, DisplayControlsModeShowsControlsInsteadOfPerformingThem) {
    Put("app.97.ansi.editmode.dispcontrols", 1);
    Connect();
    ASSERT_TRUE(direct->SendH(B("\x1b[2Jx")));
    ASSERT_EQ(setscreen(term->Screen()), OSL_OK);
    char16_t cells[7] = {};
    auto shown = [&] {
        CsBuffer text{CS_ID_UCS2, sizeof cells, 0, reinterpret_cast<uint8_t*>(cells)};
        getxychs(1, 1, 7, &text);
        return std::u16string(cells, text.length / 2);
    };
    EXPECT_TRUE(WaitUntil([&] { return shown() == u"ESC[2Jx"; }))
        << std::string(shown().begin(), shown().end());
    uint8_t acronym = 0, plain = 0xFF;
    getxyattr(1, 1, &acronym);
    getxyattr(7, 1, &plain);
    setscreen(nullptr);
    EXPECT_EQ(acronym, 0x20);
    EXPECT_EQ(plain, 0);
    EXPECT_TRUE(recorded().Chars().empty()); // nothing was interpreted
}

TEST_F(HostIO, DisplayControlsModeIsLeftByTheModeResetItShows) {
    Put("app.97.ansi.editmode.dispcontrols", 1);
    Connect();
    // Only a reset of mode 3 is performed (and shown); the marker after it
    // is the first character interpreted.
    EXPECT_EQ(Deliver("\x1b[?3l\x1b[4l\x1b[13l\x9b" "3;4l"), u"");
    EXPECT_EQ(Row(1), u"ESC[?3lESC[4lESC[13lCSI3;4l");
    const auto [session, templ] = UnderSession([&] {
        return std::pair(term->CurrentSession()->params.modeBits, term->Template().modeBits);
    });
    EXPECT_EQ(session & ANSI_MODE_CRM, 0u);
    EXPECT_EQ(templ & ANSI_MODE_CRM, 0u); // a host-link reset does not bring it back
    EXPECT_EQ(Deliver("\x1b[2Jx"), U("\x1b[2Jx"));
}

TEST_F(HostIO, AFloodingHostIsHeldBackAndNothingIsLost) {
    recorded().gateOpen = false; // the host thread takes nothing for now
    Connect();
    std::string all;
    const int blocks = int(ANSITerm::RECEIVE_QUEUE_LIMIT / 1000) * 2;
    for (int i = 0; i < blocks; ++i) {
        std::string block(1000, char('a' + i % 26));
        all += block;
        ASSERT_TRUE(direct->SendH(B(block)));
    }
    ASSERT_TRUE(
        WaitUntil([&] { return term->ReceiveQueued() >= ANSITerm::RECEIVE_QUEUE_LIMIT; }, 20000));
    // Polls go on meanwhile, but leave the link unread. The block that
    // reached the limit was taken whole and may have completed a record.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LE(term->ReceiveQueued(), size_t(ANSITerm::RECEIVE_QUEUE_LIMIT) +
                                         TCPDirectProtocol::RECEIVE_SIZE +
                                         TCPDirectProtocol::RECORD_SIZE);
    EXPECT_LT(term->ReceiveQueued(), all.size());
    recorded().gateOpen = true;
    ASSERT_TRUE(recorded().WaitForCount(all.size(), 60000));
    EXPECT_TRUE(recorded().Chars() == U(all));
}

TEST_F(HostIO, TraceBitsLogWhatIsSentAndReceived) {
    Connect();
    console->DispatchLine("ansi d3");
    ASSERT_TRUE(WaitUntil([&] { return term->TraceBits() == 3; }));
    Deliver("q");
    TypeKeys("k\x01");
    Bytes sent;
    ASSERT_TRUE(direct->NextR(&sent));
    EXPECT_TRUE(log->Contains("a>doDebugPrint: RCV(1): 'q'\n")) << log->Text();
    // Logged once the send has returned.
    EXPECT_TRUE(WaitUntil([&] { return log->Contains("a>doDebugPrint: XMT(2): 'k(01)'\n"); }))
        << log->Text();
}

} // namespace

namespace {

// The receiver alone, as the radio manager's thread calls it.
TEST(Receiver, HandsOverBlocksInOrderWithGivenBackValuesFirstAndReportsAFullLoad) {
    oslStatus st = OSL_OK;
    ANSITerm term(&st, "aIdle"); // never started
    ASSERT_EQ(st, OSL_OK);
    ANSITerm::ANSIRmanReceiver receiver(&st, &term);
    ASSERT_EQ(st, OSL_OK);
    auto deliver = [&](char type, const Bytes& data) {
        uint8_t* buffer = receiver.ToSession(type, nullptr, uint32_t(data.size()));
        if (buffer == nullptr) return false;
        std::copy(data.begin(), data.end(), buffer);
        EXPECT_EQ(receiver.ToSession(type, buffer, uint32_t(data.size())), nullptr);
        return true;
    };
    // Everything queued, taken in steps of at most `room` bytes.
    auto take = [&](uint32_t room) {
        std::string got;
        uint8_t out[64];
        uint32_t marker = 0;
        while (receiver.Queued() > 0) {
            const uint32_t n = receiver.Take(out, room, &marker, 0);
            EXPECT_LE(n, room);
            if (n == 0) got += marker == ANSI_WAKE_KEY ? "<key>" : "<none>";
            got.append(reinterpret_cast<char*>(out), n);
        }
        return got;
    };
    EXPECT_FALSE(deliver('B', B("broadcast"))); // only host data is taken
    EXPECT_TRUE(deliver('H', B("abc")));
    EXPECT_TRUE(deliver('H', {})); // an empty block still carries one 0
    EXPECT_TRUE(deliver('H', B("defgh")));
    EXPECT_EQ(receiver.InjectChar('y'), OSL_OK); // given back: first
    EXPECT_EQ(receiver.Queued(), 10u);
    EXPECT_EQ(take(4), std::string("yabc\0def", 8) + "gh");

    // A marker comes alone, after the bytes ahead of it; one at the head
    // comes first.
    EXPECT_TRUE(deliver('H', B("ij")));
    EXPECT_EQ(receiver.InjectChar(ANSI_WAKE_KEY), OSL_OK);
    EXPECT_TRUE(deliver('H', B("kl")));
    EXPECT_EQ(take(64), "<key>ijkl");
    // An empty queue: a bounded wait gives up with nothing.
    uint8_t out[4];
    uint32_t marker = 0;
    EXPECT_EQ(receiver.Take(out, sizeof out, &marker, 20), 0u);
    EXPECT_EQ(marker, ANSITerm::ANSIRmanReceiver::NO_MARKER);
    // A block queued by another thread ends a wait.
    std::thread radio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        deliver('H', B("m"));
    });
    EXPECT_EQ(receiver.Take(out, sizeof out, &marker), 1u);
    EXPECT_EQ(out[0], 'm');
    radio.join();

    EXPECT_TRUE(receiver.CanTakeMore());
    ASSERT_TRUE(deliver('H', Bytes(ANSITerm::RECEIVE_QUEUE_LIMIT, 'x')));
    EXPECT_FALSE(receiver.CanTakeMore());
    // Still taken whole: what the link has read is never dropped.
    ASSERT_TRUE(deliver('H', B("y")));
    EXPECT_EQ(receiver.Queued(), ANSITerm::RECEIVE_QUEUE_LIMIT + 1u);
    EXPECT_EQ(receiver.Take(out, 2, &marker), 2u);
    EXPECT_TRUE(receiver.CanTakeMore());
}

// A reader waiting while the radio manager polls the link: the host data
// of the poll wakes it when the poll ends, a value the session puts in
// wakes it at once.
TEST(Receiver, HostDataOfAPollWakesAWaitingReaderWhenThePollEnds) {
    oslStatus st = OSL_OK;
    ANSITerm term(&st, "aIdle"); // never started
    ASSERT_EQ(st, OSL_OK);
    ANSITerm::ANSIRmanReceiver receiver(&st, &term);
    ASSERT_EQ(st, OSL_OK);
    auto deliver = [&](const std::string& data) {
        uint8_t* buffer = receiver.ToSession('H', nullptr, uint32_t(data.size()));
        ASSERT_NE(buffer, nullptr);
        std::copy(data.begin(), data.end(), buffer);
        receiver.ToSession('H', buffer, uint32_t(data.size()));
    };
    std::mutex lock;
    std::string got;
    std::thread reader([&] {
        uint8_t out[8];
        uint32_t marker = 0;
        for (bool woken = false; !woken;) {
            const uint32_t n = receiver.Take(out, sizeof out, &marker);
            std::lock_guard<std::mutex> hold(lock);
            got.append(reinterpret_cast<char*>(out), n);
            if (n == 0 && marker == ANSI_WAKE_KEY) got += "<key>", woken = true;
        }
    });
    auto seen = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader waits
    receiver.PollBegins();
    deliver("ab");
    deliver("cd");
    receiver.PollEnds();
    EXPECT_TRUE(WaitUntil([&] { return seen() == "abcd"; }, 5000)) << seen();
    receiver.PollBegins();
    EXPECT_EQ(receiver.InjectChar(ANSI_WAKE_KEY), OSL_OK);
    EXPECT_TRUE(WaitUntil([&] { return seen() == "abcd<key>"; }, 5000)) << seen();
    receiver.PollEnds();
    if (seen() != "abcd<key>") receiver.InjectChar(ANSI_WAKE_KEY); // lets a stuck reader go
    reader.join();
}

} // namespace
