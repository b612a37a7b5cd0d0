// What the tests of whole KOVA sessions share: a test host on 127.0.0.1
// on a port the settings can name, the terminal's greeting on each
// connection to it, and settings put into the repository.
#pragma once

#include "rman_support.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "text/mapping.h"
#include "win/input.h"
#include "win/scrRegistry.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// The configured host port is at most 9999: listen on a free one below.
class LowPortHost {
public:
    LowPortHost() {
        for (int attempt = 0; attempt < 400 && port == 0; ++attempt) {
            uint16_t candidate = uint16_t(5000 + (getpid() * 7 + attempt * 13) % 4999);
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(candidate);
            if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 4) == 0) {
                fd = s;
                port = candidate;
            } else {
                close(s);
            }
        }
    }
    ~LowPortHost() {
        if (fd >= 0) close(fd);
    }
    std::unique_ptr<HostConnection> Accept(int ms = 10000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return nullptr;
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        return c < 0 ? nullptr : std::make_unique<HostConnection>(c);
    }
    int fd = -1;
    uint16_t port = 0;
};

// The next connection to the host, greeted with the terminal's "1I" and
// the end mark of a TCP-direct block.
inline std::unique_ptr<HostConnection> GreetedConnection(LowPortHost& host) {
    auto c = host.Accept();
    EXPECT_TRUE(c);
    if (c) {
        EXPECT_EQ(Show(c->Read(4, 10000)), Show(Cat({B("1I"), Bytes{0xFF, 0xEF}})));
    }
    return c;
}

inline void Put(const std::string& path, uint32_t value) {
    oslStatus st;
    oslBranch b(&st);
    oslKey k(&st, &b);
    ASSERT_EQ(k.SetKey(oslFullPath{path.c_str()}), OSL_OK) << path;
    ASSERT_EQ(k.SetValue(value, oslKEY_UINT32), OSL_OK) << path;
}

inline void PutText(const std::string& path, const char* text) {
    oslStatus st;
    oslBranch b(&st);
    oslKey k(&st, &b);
    ASSERT_EQ(k.SetKey(oslFullPath{path.c_str()}), OSL_OK) << path;
    ASSERT_EQ(k.SetValue(text), OSL_OK) << path;
}

inline void PutBool(const std::string& path, bool value) {
    oslStatus st;
    oslBranch b(&st);
    oslKey k(&st, &b);
    ASSERT_EQ(k.SetKey(oslFullPath{path.c_str()}), OSL_OK) << path;
    ASSERT_EQ(k.SetValue(value), OSL_OK) << path;
}

// Row `row` of the session's screen "kova" from column `column` (1-based);
// an empty cell reads as a blank, anything beyond ASCII as '?'.
inline std::string SessionScreenText(int row, int column, int n) {
    ScreenRecord* screen = nullptr;
    if (scrreg_Find("kova", &screen) != OSL_OK || screen == nullptr) return "<no screen>";
    setscreen(screen);
    std::vector<char16_t> cells(size_t(n) + 1);
    CsBuffer text{CS_ID_UCS2, uint16_t(2 * n), 0, reinterpret_cast<uint8_t*>(cells.data())};
    getxychs(column, row, n, &text);
    setscreen(nullptr);
    std::string out;
    for (int i = 0; i < text.length / 2; ++i) {
        char16_t c = cells[size_t(i)];
        out += c == 0 ? ' ' : c < 0x80 ? char(c) : '?';
    }
    return out;
}

inline bool SessionShows(int row, int column, const std::string& text) {
    return WaitUntil([&] { return SessionScreenText(row, column, int(text.size())) == text; }, 10000);
}

// A key for the session's screen, as the presentation manager posts it.
inline void PressKey(uint16_t key) {
    ASSERT_EQ(setforeground("kova"), OSL_OK);
    ASSERT_EQ(postkeys(&key, 1), 1);
}
