// The cellular-802 link of host types 2 and 10: inert in this build. It
// opens, accepts every Send without sending anything and never receives.
#pragma once

#include "rman/RmanAPI.h"
#include "rman/RmanProtocol.h"

class Cell802Protocol : public RmanProtocol {
public:
    // The arguments are those of every link; this one needs none of them.
    Cell802Protocol(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver);

    int Poll() override { return 0; }
    int Send(const uint8_t*, uint16_t, char) override { return 0; }
};
