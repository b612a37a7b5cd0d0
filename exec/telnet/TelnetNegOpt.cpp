/*
 * Keeps one byte of flag bits per telnet option, from which the parser picks its answers to the
 * host. The will and do bits are limited to options 0 to 36, while the pending bit reaches up to
 * 126. The parser's place in a cut sequence is stored beside the bits, so either can be reset
 * without the other.
 */
#include "telnet/telparse.h"

#include <cstring>

namespace {

bool Negotiated(int option) {
    return option >= 0 && option <= TelnetNegOpt::LAST_NEGOTIATED;
}

} // namespace

TelnetNegOpt::TelnetNegOpt() {
    memset(option, 0, sizeof option);
}

void TelnetNegOpt::WindowSize(uint8_t (&size)[4]) const {
    size[0] = 0;
    size[1] = 80;
    size[2] = 0;
    size[3] = 24;
}

oslStatus TelnetNegOpt::SetOptions(int flags, int count, const int* options) {
    if (count <= 0 || options == nullptr) return OSL_BAD_PARAMETER;
    oslStatus st = OSL_OK;
    for (int i = 0; i < count; ++i) {
        int o = options[i];
        if (!Negotiated(o)) {
            st = OSL_BAD_PARAMETER;
            continue;
        }
        // Both bits are written each time, so a flag left out clears its bit: SET_WILL alone turns
        // 0x02 into 0x01. The pending bit is kept.
        option[o] = (flags & SET_WILL) ? option[o] | WILL_BIT : option[o] & ~WILL_BIT;
        option[o] = (flags & SET_DO) ? option[o] | DO_BIT : option[o] & ~DO_BIT;
    }
    return st;
}

oslStatus TelnetNegOpt::Apply(int o, int verb) {
    if (!Negotiated(o)) return OSL_BAD_PARAMETER;
    switch (verb) {
    case TN_WILL:
        option[o] |= WILL_BIT;
        return OSL_OK;
    case TN_WONT:
        option[o] &= ~WILL_BIT;
        return OSL_OK;
    case TN_DO:
        option[o] |= DO_BIT;
        return OSL_OK;
    case TN_DONT:
        option[o] &= ~DO_BIT;
        return OSL_OK;
    default:
        return OSL_BAD_PARAMETER;
    }
}

bool TelnetNegOpt::Will(int o) const {
    return Negotiated(o) && (option[o] & WILL_BIT);
}
// Not the plain opposite of Will: for option 40 both are false.
bool TelnetNegOpt::Wont(int o) const {
    return Negotiated(o) && !(option[o] & WILL_BIT);
}
bool TelnetNegOpt::Do(int o) const {
    return Negotiated(o) && (option[o] & DO_BIT);
}

void TelnetNegOpt::SetPending(int o, bool on) {
    if (o < 0 || o >= OPTIONS) return;
    option[o] = on ? option[o] | PENDING_BIT : option[o] & ~PENDING_BIT;
}

bool TelnetNegOpt::IsPending(int o) const {
    return o >= 0 && o < OPTIONS && (option[o] & PENDING_BIT);
}

void TelnetNegOpt::ResetParserState() {
    state = State::DATA;
    savedVerb = 0;
    savedType = 0;
}
