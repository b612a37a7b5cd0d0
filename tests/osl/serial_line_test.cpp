// The mapping between line-setting codes and the kernel's termios flags,
// including what a pseudo-terminal cannot hold (data bits, parity).
#include "osl/posix/PosixSerialLine.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace {

// Takes table codes, not quantities, in the order baud, data bits, parity, stop bits, flow: a
// dataBits of 1 selects CS7.
PosixLineCodes Codes(uint32_t baud, uint32_t dataBits, uint32_t parity, uint32_t stopBits,
                     uint32_t flow) {
    PosixLineCodes c;
    c.baud = baud;
    c.dataBits = dataBits;
    c.parity = parity;
    c.stopBits = stopBits;
    c.flow = flow;
    return c;
}

TEST(SerialLine, ParityAndDataBitsFlags) {
    struct Case {
        uint32_t parity;
        tcflag_t flags;
    };
    // With CMSPAR the parity bit is constant, and PARODD then picks mark (code 3) over space (code
    // 4).
    const Case cases[] = {{0, 0},
                          {1, PARENB | PARODD},
                          {2, PARENB},
                          {3, PARENB | CMSPAR | PARODD},
                          {4, PARENB | CMSPAR}};
    for (const Case& c : cases) {
        PosixLineState s;
        s.cflag = PARODD | CMSPAR; // left over from an earlier owner
        ASSERT_EQ(posixLine_Encode(Codes(6, 1, c.parity, 0, 0), &s), OSL_OK);
        EXPECT_EQ(s.cflag & (PARENB | PARODD | CMSPAR), c.flags) << c.parity;
        // Input parity checking must be on exactly when a parity is selected.
        EXPECT_EQ((s.iflag & INPCK) != 0, c.parity != 0) << c.parity;
        EXPECT_EQ(s.cflag & CSIZE, static_cast<tcflag_t>(CS7));
    }
    const tcflag_t sizes[] = {CS6, CS7, CS8};
    for (uint32_t code = 0; code < 3; ++code) {
        PosixLineState s;
        // CS5 has no code of its own, so starting from it shows that the size field is replaced
        // for each code.
        s.cflag = CS5;
        ASSERT_EQ(posixLine_Encode(Codes(6, code, 0, 0, 0), &s), OSL_OK);
        EXPECT_EQ(s.cflag & CSIZE, sizes[code]);
    }
}

TEST(SerialLine, EveryCodeReadsBackAsItself) {
    // Stop-bit code 1 is left out because Encode refuses it with these data sizes.
    for (uint32_t baud = 0; baud < 15; ++baud)
        for (uint32_t dataBits = 0; dataBits < 3; ++dataBits)
            for (uint32_t parity = 0; parity < 5; ++parity)
                for (uint32_t stopBits : {0u, 2u})
                    for (uint32_t flow = 0; flow < 3; ++flow) {
                        PosixLineState s;
                        // These flags are set beforehand so that Encode has to clear them. Flow
                        // code 0, for example, only reads back as 0 once both IXON and CRTSCTS are
                        // gone.
                        s.iflag = IXON | ICRNL;
                        s.cflag = CRTSCTS | CSTOPB;
                        s.lflag = ECHO | ICANON;
                        ASSERT_EQ(
                            posixLine_Encode(Codes(baud, dataBits, parity, stopBits, flow), &s),
                            OSL_OK);
                        // 99 is not a valid code, so a getter that reports success without storing
                        // anything is caught.
                        uint32_t got[5] = {99, 99, 99, 99, 99};
                        ASSERT_EQ(posixLine_Baud(s, &got[0]), OSL_OK);
                        ASSERT_EQ(posixLine_DataBits(s, &got[1]), OSL_OK);
                        ASSERT_EQ(posixLine_Parity(s, &got[2]), OSL_OK);
                        ASSERT_EQ(posixLine_StopBits(s, &got[3]), OSL_OK);
                        ASSERT_EQ(posixLine_Flow(s, &got[4]), OSL_OK);
                        const uint32_t want[5] = {baud, dataBits, parity, stopBits, flow};
                        for (int i = 0; i < 5; ++i)
                            ASSERT_EQ(got[i], want[i]) << i;
                        EXPECT_EQ(s.lflag & (ECHO | ICANON), 0u);
                        EXPECT_EQ(s.iflag & ICRNL, 0u);
                        EXPECT_NE(s.cflag & CLOCAL, 0u);
                    }
}

TEST(SerialLine, RefusedAndForeignValues) {
    PosixLineState s;
    // The first three calls use a code just past its range: baud ends at 14, data bits at 2 and
    // stop bits at 2.
    EXPECT_EQ(posixLine_Encode(Codes(15, 2, 0, 0, 0), &s), OSL_BAD_PARAMETER);
    EXPECT_EQ(posixLine_Encode(Codes(6, 3, 0, 0, 0), &s), OSL_BAD_PARAMETER);
    EXPECT_EQ(posixLine_Encode(Codes(6, 2, 0, 3, 0), &s), OSL_BAD_PARAMETER);
    // Code 1, for 1.5 stop bits, is a known code that does not go with 8 data bits, so it gets a
    // different status from the unknown codes above.
    EXPECT_EQ(posixLine_Encode(Codes(6, 2, 0, 1, 0), &s), OSL_CORRUPT_DATA);

    // A driver may report the rate it reached rather than the one asked.
    ASSERT_EQ(posixLine_Encode(Codes(10, 2, 0, 0, 0), &s), OSL_OK);
    uint32_t code = 0;
    // Code 10 stands for 56000. The reported 55944 is 56 lower, or 0.1 percent, and still maps to
    // it, while 100000 lies far from both 57600 and 115200 and is refused.
    s.ospeed = 55944;
    EXPECT_EQ(posixLine_Baud(s, &code), OSL_OK);
    EXPECT_EQ(code, 10u);
    s.ospeed = 100000;
    EXPECT_EQ(posixLine_Baud(s, &code), OSL_BAD_DATA);
    // CSIZE is a field of several bits, so it is cleared before the new size is put in.
    s.cflag = (s.cflag & ~CSIZE) | CS5;
    EXPECT_EQ(posixLine_DataBits(s, &code), OSL_BAD_DATA);
}

} // namespace
