// Three pseudo-terminals as the process's COM1 to COM3, mapped before the
// serial ports are first counted (they are counted once per process).
#include "ports_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Opens a pseudo-terminal per port before the first test and publishes each slave's device name as
// ORVALIS_COM1 to ORVALIS_COM3; ReadPort then polls the master ends.
class PortsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (int i = 0; i < pedittest::PORTS; ++i) {
            char name[256] = {};
            int slave = -1;
            ASSERT_EQ(openpty(&pedittest::portMasters[i], &slave, name, nullptr, nullptr), 0);
            // Kept open so that the master does not report a hang-up while no port has the slave
            // open.
            slaves[i] = slave;
            // Without O_NONBLOCK a read on a silent port would block and ReadPort's time limit
            // would not hold.
            fcntl(pedittest::portMasters[i], F_SETFL,
                  fcntl(pedittest::portMasters[i], F_GETFL) | O_NONBLOCK);
            setenv(("ORVALIS_COM" + std::to_string(i + 1)).c_str(), name, 1);
        }
    }
    void TearDown() override {
        for (int i = 0; i < pedittest::PORTS; ++i) {
            close(pedittest::portMasters[i]);
            close(slaves[i]);
            unsetenv(("ORVALIS_COM" + std::to_string(i + 1)).c_str());
        }
    }

private:
    int slaves[pedittest::PORTS] = {-1, -1, -1};
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS; googletest owns and deletes the
// object.
const auto* environment = ::testing::AddGlobalTestEnvironment(new PortsEnvironment);

} // namespace

namespace pedittest {
int portMasters[PORTS] = {-1, -1, -1};

std::string ReadPort(int n, size_t atLeast) {
    std::string got;
    // 1000 empty tries of 10 ms make the ten seconds; the result can be shorter or longer than
    // atLeast.
    for (int i = 0; i < 1000 && got.size() < atLeast; ++i) {
        char buffer[256];
        ssize_t r = read(portMasters[n - 1], buffer, sizeof buffer);
        if (r > 0)
            got.append(buffer, size_t(r));
        else
            usleep(10000);
    }
    return got;
}
} // namespace pedittest
