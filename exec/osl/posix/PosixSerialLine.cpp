// Only the kernel's termbits here: <termios.h> defines the same names
// differently and must not be included in this file.
#include "osl/posix/PosixSerialLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace {

// The copies in ToState and FromState go by the size of the array, so both sides must be equally
// long.
static_assert(sizeof(PosixLineState::cc) == NCCS, "termios2 control characters");

// The position is the baud code: 6 is 9600 and 12 is 115200. posixLine_Encode and posixLine_Baud
// share the table, so moving an entry changes what callers' codes mean.
const uint32_t kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                               19200, 38400, 56000, 57600, 115200, 128000, 256000};
const uint32_t kBaudCodes = sizeof kBaudRates / sizeof kBaudRates[0];

// Codes 0, 1 and 2 are 6, 7 and 8 bits; a line set to 5 bits has no code.
const tcflag_t kDataBitsFlags[] = {CS6, CS7, CS8};

// Parity codes none, odd, even, mark, space; mark and space are the
// "stick" parities of CMSPAR, where PARODD picks mark.
const tcflag_t kParityFlags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                 PARENB | CMSPAR};
// CMSPAR must be part of the mask: without it, mark would read back as odd and space as even.
const tcflag_t kParityMask = PARENB | PARODD | CMSPAR;

struct SpeedConstant {
    tcflag_t flag;
    uint32_t rate;
};
// The B-constants a driver may report back instead of BOTHER.
const SpeedConstant kSpeedConstants[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

void ToState(const termios2& t, PosixLineState* s) {
    s->iflag = t.c_iflag;
    s->oflag = t.c_oflag;
    s->cflag = t.c_cflag;
    s->lflag = t.c_lflag;
    s->line = t.c_line;
    memcpy(s->cc, t.c_cc, sizeof s->cc);
    s->ispeed = t.c_ispeed;
    s->ospeed = t.c_ospeed;
}

void FromState(const PosixLineState& s, termios2* t) {
    t->c_iflag = s.iflag;
    t->c_oflag = s.oflag;
    t->c_cflag = s.cflag;
    t->c_lflag = s.lflag;
    t->c_line = s.line;
    memcpy(t->c_cc, s.cc, sizeof t->c_cc);
    t->c_ispeed = s.ispeed;
    t->c_ospeed = s.ospeed;
}

// Under BOTHER the rate is the number in ospeed; otherwise it comes from the flag. An unlisted
// flag gives 0, which posixLine_Baud matches with no table rate.
uint32_t OutputRate(const PosixLineState& s) {
    tcflag_t speed = s.cflag & CBAUD;
    if (speed == BOTHER) return s.ospeed;
    for (const SpeedConstant& c : kSpeedConstants)
        if (c.flag == speed) return c.rate;
    return 0;
}

} // namespace

oslStatus posixLine_Read(int fd, PosixLineState* state) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return OSL_CORRUPT_DATA;
    ToState(t, state);
    return OSL_OK;
}

oslStatus posixLine_Write(int fd, const PosixLineState& state) {
    termios2 t{};
    FromState(state, &t);
    // TCSETS2 takes effect at once, without waiting for queued output to drain.
    return ioctl(fd, TCSETS2, &t) == 0 ? OSL_OK : OSL_CORRUPT_DATA;
}

// Alters a state read from the device instead of building a new one, so flags not named here keep
// their values. Both refusals come before the first change and leave the state untouched.
oslStatus posixLine_Encode(const PosixLineCodes& codes, PosixLineState* s) {
    if (codes.baud >= kBaudCodes || codes.dataBits >= 3 || codes.parity >= 5 ||
        codes.stopBits >= 3 || codes.flow >= 3)
        return OSL_BAD_PARAMETER;
    if (codes.stopBits == 1) return OSL_CORRUPT_DATA;

    // Raw line: bytes pass unchanged in both directions.
    s->iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                  INPCK | IGNPAR | IUCLC | IMAXBEL);
    s->oflag &= ~OPOST;
    s->lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    s->cc[VMIN] = 1; // a read of 0 then means the line hung up
    s->cc[VTIME] = 0;

    // CSIZE is a field, not a single flag: CS6 set over a left-over CS7 would give CS8. With the
    // input speed field at zero, the kernel uses the output rate for input too.
    s->cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | kParityMask | CRTSCTS);
    // CREAD turns the receiver on, CLOCAL ignores the modem status lines, and BOTHER makes the
    // kernel take the rate from the speed numbers.
    s->cflag |=
        CREAD | CLOCAL | BOTHER | kDataBitsFlags[codes.dataBits] | kParityFlags[codes.parity];
    s->ispeed = s->ospeed = kBaudRates[codes.baud];
    if (codes.stopBits == 2) s->cflag |= CSTOPB;
    // Cleared with the other input flags above; input parity is checked only when there is a
    // parity bit.
    if (codes.parity != 0) s->iflag |= INPCK;

    if (codes.flow == 1) s->cflag |= CRTSCTS;
    if (codes.flow == 2) {
        // The exception to the raw line: these two bytes now steer the flow and are not delivered
        // as data.
        s->iflag |= IXON | IXOFF;
        s->cc[VSTART] = 0x11;
        s->cc[VSTOP] = 0x13;
    }
    return OSL_OK;
}

oslStatus posixLine_Baud(const PosixLineState& s, uint32_t* code) {
    uint32_t rate = OutputRate(s);
    for (uint32_t c = 0; c < kBaudCodes; ++c) {
        uint64_t table = kBaudRates[c];
        uint64_t difference = rate > table ? rate - table : table - rate;
        // Two per cent without fractions: 9615 is 15 off 9600, and 750 <= 9600 gives code 6. 57600
        // is 1600 off 56000, and 80000 > 56000 sends it on to its own entry. The product needs 64
        // bits, as a large reported rate would overflow 32.
        if (difference * 50 <= table) {
            *code = c;
            return OSL_OK;
        }
    }
    return OSL_BAD_DATA;
}

oslStatus posixLine_DataBits(const PosixLineState& s, uint32_t* code) {
    for (uint32_t c = 0; c < 3; ++c) {
        if ((s.cflag & CSIZE) == kDataBitsFlags[c]) {
            *code = c;
            return OSL_OK;
        }
    }
    return OSL_BAD_DATA;
}

oslStatus posixLine_Parity(const PosixLineState& s, uint32_t* code) {
    // All three bits are compared together, as mark and odd differ only in CMSPAR.
    tcflag_t held = s.cflag & kParityMask;
    if (!(held & PARENB)) held = 0; // without PARENB the other two mean nothing
    for (uint32_t c = 0; c < 5; ++c) {
        if (held == kParityFlags[c]) {
            *code = c;
            return OSL_OK;
        }
    }
    return OSL_BAD_DATA;
}

// CSTOPB tells only one stop bit from two, so code 1 is never returned.
oslStatus posixLine_StopBits(const PosixLineState& s, uint32_t* code) {
    *code = (s.cflag & CSTOPB) ? 2 : 0;
    return OSL_OK;
}

oslStatus posixLine_Flow(const PosixLineState& s, uint32_t* code) {
    if (s.cflag & CRTSCTS)
        *code = 1;
    else if (s.iflag & (IXON | IXOFF))
        *code = 2;
    else
        *code = 0;
    return OSL_OK;
}
