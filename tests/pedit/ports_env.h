// The pseudo-terminals that stand for COM1 to COM3 in the editor tests.
#pragma once

#include <cstddef>
#include <string>

namespace pedittest {
constexpr int PORTS = 3;
// The far ends of COM1 to COM3 (non-blocking).
extern int portMasters[PORTS];
// What arrives on COM n until at least that many bytes came, or ten
// seconds passed.
std::string ReadPort(int n, size_t atLeast);
} // namespace pedittest
