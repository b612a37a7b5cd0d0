// The radio activity indicator's "Rx" and "Tx" labels on a status screen of
// the test's own thread, with the length of a pulse set by the test.
#include "status_support.h"

#include "view/Indicator.h"
#include "view/RadioIndicator.h"
#include "win/screen.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace statustest;

namespace {

std::atomic<uint32_t> now{0};
uint32_t FakeClock() {
    return now.load();
}

class RadioIndicator : public StatusScreen {
protected:
    RadioIndicator() : StatusScreen(1) {}
    void SetUp() override {
        StatusScreen::SetUp();
        Indicator::ShowAll();
    }
    void TearDown() override {
        RadioIndicatorOnScreen::Destroy();
        radio_testing::SetPulseLength(0);
        radio_testing::SetClock(nullptr);
        StatusScreen::TearDown();
    }
    RadioIndicatorOnScreen* Make(uint32_t pulseMs) {
        radio_testing::SetPulseLength(pulseMs);
        return RadioIndicatorOnScreen::Instance();
    }
    int State(RadioIndicatorOnScreen* radio, int channel) {
        int state = 42;
        radio->GetState(channel, &state);
        return state;
    }
    std::string Labels() { return RowText(screen, 1).substr(0, 6); }
};

TEST_F(RadioIndicator, PulsesLightTheirChannelsLabel) {
    RadioIndicatorOnScreen* radio = Make(60000);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(RadioIndicatorOnScreen::Instance(), radio);
    EXPECT_EQ(Labels(), "      ");
    EXPECT_EQ(State(radio, OSL_RADIO_RX), 1);
    radio->Pulse(OSL_RADIO_RX);
    EXPECT_EQ(Labels(), "Rx    ");
    EXPECT_EQ(State(radio, OSL_RADIO_RX), 0);
    EXPECT_EQ(State(radio, OSL_RADIO_TX), 1);
    // A stream of pulses keeps it lit.
    for (int i = 0; i < 50; ++i) {
        radio->Pulse(OSL_RADIO_RX);
        ASSERT_EQ(State(radio, OSL_RADIO_RX), 0);
    }
    radio->Pulse(OSL_RADIO_TX);
    EXPECT_EQ(Labels(), "Rx Tx ");
    EXPECT_EQ(radio->SetState(OSL_RADIO_RX, 1), OSL_OK);
    EXPECT_EQ(Labels(), "   Tx ");

    // Other channels change nothing and report nothing.
    radio->Pulse(2);
    EXPECT_EQ(radio->SetState(2, 0), OSL_OK);
    EXPECT_EQ(State(radio, 2), 42);
    EXPECT_EQ(Labels(), "   Tx ");
}

TEST_F(RadioIndicator, ALabelGoesOutWhenItsMomentHasPassed) {
    RadioIndicatorOnScreen* radio = Make(30);
    ASSERT_NE(radio, nullptr);
    radio->Pulse(OSL_RADIO_TX);
    radio->Pulse(OSL_RADIO_RX);
    ASSERT_TRUE(WaitFor([&] { return State(radio, OSL_RADIO_TX) == 1 && State(radio, OSL_RADIO_RX) == 1; }));
    EXPECT_EQ(Labels(), "      ");
}

// Traffic while a label is lit neither draws on the status screen nor
// wakes the status region.
TEST_F(RadioIndicator, APulseWhileLitRedrawsNothing) {
    RadioIndicatorOnScreen* radio = Make(60000);
    ASSERT_NE(radio, nullptr);
    radio->Pulse(OSL_RADIO_RX);
    radio->Pulse(OSL_RADIO_TX);
    ASSERT_EQ(Labels(), "Rx Tx ");
    const uint32_t signals = ind_testing::Signals(), stamp = RowStamp(screen, 1);
    for (int i = 0; i < 100; ++i) {
        radio->Pulse(OSL_RADIO_RX);
        radio->Pulse(OSL_RADIO_TX);
    }
    EXPECT_EQ(ind_testing::Signals(), signals);
    EXPECT_EQ(RowStamp(screen, 1), stamp);
    EXPECT_EQ(Labels(), "Rx Tx ");
}

// A pulse while lit does not start the moment again, yet the label stays
// lit until a pulse length has passed since the last pulse: the clock
// stands still while the timer runs out again and again, and the label goes
// out once it has moved on a whole pulse length.
TEST_F(RadioIndicator, ALabelGoesOutAPulseLengthAfterTheLastPulse) {
    radio_testing::SetClock(&FakeClock);
    now = 1000;
    RadioIndicatorOnScreen* radio = Make(20);
    ASSERT_NE(radio, nullptr);
    radio->Pulse(OSL_RADIO_RX);
    now = 1015;
    radio->Pulse(OSL_RADIO_RX);
    const uint32_t expiries = radio_testing::Expiries();
    ASSERT_TRUE(WaitFor([&] { return radio_testing::Expiries() >= expiries + 3; }));
    EXPECT_EQ(State(radio, OSL_RADIO_RX), 0);
    now = 1034; // 19 ms after the last pulse
    const uint32_t later = radio_testing::Expiries();
    ASSERT_TRUE(WaitFor([&] { return radio_testing::Expiries() >= later + 2; }));
    EXPECT_EQ(State(radio, OSL_RADIO_RX), 0);
    EXPECT_EQ(Labels(), "Rx    ");
    now = 1035;
    EXPECT_TRUE(WaitFor([&] { return State(radio, OSL_RADIO_RX) == 1; }));
    EXPECT_EQ(Labels(), "      ");
}

} // namespace
