// What the tests of whole KOVA sessions share: a test host on 127.0.0.1
// on a port the settings can name, and settings put into the repository.
#pragma once

#include "rman_support.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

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
