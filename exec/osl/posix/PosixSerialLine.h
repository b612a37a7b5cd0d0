// Line settings of a terminal device through the kernel's termios2, which
// takes any baud rate (14400, 56000, 128000 and 256000 have no B-constant).
// The kernel's header clashes with <termios.h>, so it stays inside the
// .cpp and the state travels in a plain copy of its fields.
#pragma once

#include "lib/oslStatus.h"

#include <cstdint>

struct PosixLineState {
    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
    uint8_t line = 0;
    uint8_t cc[19] = {};
    uint32_t ispeed = 0;
    uint32_t ospeed = 0;
};

struct PosixLineCodes {
    uint32_t baud = 0;
    uint32_t dataBits = 0;
    uint32_t parity = 0;
    uint32_t stopBits = 0;
    uint32_t flow = 0;
};

// 0, or 8 when the device refuses.
oslStatus posixLine_Read(int fd, PosixLineState* state);
oslStatus posixLine_Write(int fd, const PosixLineState& state);

// Makes `state` a raw 8-bit-clean line (no echo, no translation, modem
// lines ignored) with the settings of `codes`: 3 for a code outside its
// table; 8 for 1.5 stop bits, which a UART gives only with 5 data bits.
oslStatus posixLine_Encode(const PosixLineCodes& codes, PosixLineState* state);

// The code of each setting held in `state`; 9 when it is outside the
// table. A rate within 2 % of a table rate (what a driver reports when it
// cannot reach the exact one) reads as that rate's code.
oslStatus posixLine_Baud(const PosixLineState& state, uint32_t* code);
oslStatus posixLine_DataBits(const PosixLineState& state, uint32_t* code);
oslStatus posixLine_Parity(const PosixLineState& state, uint32_t* code);
oslStatus posixLine_StopBits(const PosixLineState& state, uint32_t* code);
// 1 when CTS flow control is on, else 2 when XON/XOFF is on either way.
oslStatus posixLine_Flow(const PosixLineState& state, uint32_t* code);
