/*
 * Keeps the host-order value, network-order value, dotted text and valid flag of an address in
 * step. Both Set overloads rewrite all four, one starting from the number and the other from the
 * text; the constructors with an argument go through them. Conversions are left to the win_ socket
 * wrappers.
 */
#include "lib/IpAddr.h"

#include "lib/sockwrap.h"
#include "lib/util.h"

#include <cstring>

char* ipaddr_ToText(uint32_t value, char* textIp) {
    if (!textIp) util_AssertionFailed("textIp != 0", "ipaddr", __LINE__);
    return win_inet_ntoa(&value, 4, textIp) == 0 ? textIp : nullptr;
}

uint32_t ipaddr_FromText(const char* text) {
    if (!text) util_AssertionFailed("text != 0", "ipaddr", __LINE__);
    uint32_t value = 0;
    int length = 0;
    return win_inet_aton(text, &value, &length) == 0 ? value : 0;
}

uint32_t ipaddr_ntohl(uint32_t value) {
    return win_ntohl(value);
}

IpAddr::IpAddr() : value_(0), netValue_(0), text_{}, valid_(0) {
    ipaddr_ToText(0, text_);
}

IpAddr::IpAddr(uint32_t value) : IpAddr() {
    Set(value);
}

IpAddr::IpAddr(const char* text) : IpAddr() {
    Set(text);
}

IpAddr& IpAddr::operator=(const IpAddr& other) {
    if (this != &other) {
        std::memcpy(text_, other.text_, sizeof text_);
        value_ = other.value_;
        netValue_ = other.netValue_;
        valid_ = other.valid_;
    }
    return *this;
}

void IpAddr::Set(uint32_t value) {
    valid_ = ipaddr_ToText(value, text_) ? 1 : 0;
    if (!valid_) text_[0] = '\0';
    value_ = value;
    netValue_ = win_htonl(value);
}

void IpAddr::Set(const char* text) {
    if (text && ipaddr_FromText(text) != 0) {
        size_t n = strnlen(text, sizeof text_ - 1);
        std::memcpy(text_, text, n);
        text_[n] = '\0';
        valid_ = 1;
    } else {
        text_[0] = '\0';
        valid_ = 0;
    }
    value_ = text_[0] ? ipaddr_FromText(text_) : 0;
    netValue_ = win_htonl(value_);
}

bool IpAddr::operator==(const char* text) const {
    return IsValid() && text && std::strcmp(text_, text) == 0;
}

uint32_t IpAddr::NetworkPart() const {
    if (IsClassA()) return value_ & 0x7F000000u;
    if (IsClassB()) return value_ & 0x3FFF0000u;
    if (IsClassC()) return value_ & 0x1FFFFF00u;
    return 0;
}

uint32_t IpAddr::HostPart() const {
    if (IsClassA()) return value_ & 0x00FFFFFFu;
    if (IsClassB()) return value_ & 0x0000FFFFu;
    if (IsClassC()) return value_ & 0x000000FFu;
    return 0;
}

uint32_t IpAddr::GroupPart() const {
    return IsClassD() ? value_ & 0x07FFFFFFu : 0;
}
