// An IPv4 address held in the three forms the system needs at once: the
// host-order value (the first octet of the dotted text is its most
// significant byte) for arithmetic and comparisons, the network-order value
// for sockets and the configuration, and the dotted text for display, with
// a flag that says whether it holds an address.
//
// Made from a value, an address is always valid. Made from a text, it is
// valid only when the text is an exact dotted address other than 0.0.0.0;
// otherwise its text is empty and its value 0.
#pragma once

#include <cstdint>

class IpAddr {
public:
    // Value 0 and its text "0.0.0.0", not valid.
    IpAddr();
    explicit IpAddr(uint32_t value);
    explicit IpAddr(const char* text);
    IpAddr(const IpAddr& other) = default;
    IpAddr& operator=(const IpAddr& other);

    void Set(uint32_t value);
    void Set(const char* text);

    uint32_t GetValue() const { return value_; }
    uint32_t GetNetValue() const { return netValue_; }
    const char* GetText() const { return text_; }
    bool IsValid() const { return valid_ != 0; }

    // By value.
    bool operator==(const IpAddr& other) const { return value_ == other.value_; }
    bool operator!=(const IpAddr& other) const { return !(*this == other); }
    // Valid and the same text.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Unsigned order of the host-order values.
    bool operator<(const IpAddr& other) const { return value_ < other.value_; }
    bool operator>(const IpAddr& other) const { return value_ > other.value_; }
    bool operator<=(const IpAddr& other) const { return value_ <= other.value_; }
    bool operator>=(const IpAddr& other) const { return value_ >= other.value_; }

    // Classful tests.
    bool IsClassA() const { return IsValid() && value_ < 0x80000000u; }
    bool IsClassB() const { return value_ >= 0x80000000u && value_ <= 0xBFFFFFFFu; }
    bool IsClassC() const { return value_ >= 0xC0000000u && value_ <= 0xDFFFFFFFu; }
    bool IsClassD() const { return value_ >= 0xE0000000u && value_ <= 0xEFFFFFFFu; }
    bool IsClassE() const { return value_ >= 0xF0000000u && value_ <= 0xF7FFFFFFu; }
    // Network and host parts of a class A, B or C address; 0 for others.
    uint32_t NetworkPart() const;
    uint32_t HostPart() const;
    // The group of a class D address; 0 for others.
    uint32_t GroupPart() const;

private:
    uint32_t value_;
    uint32_t netValue_;
    char text_[16];
    uint8_t valid_;
};

// Writes the dotted text of a host-order value into a 16-byte buffer and
// returns it; none on failure. A missing buffer stops the program.
char* ipaddr_ToText(uint32_t value, char* textIp);
// The host-order value of an exact dotted text, 0 when it does not parse
// ("255.255.255.255" gives 0xFFFFFFFF). A missing text stops the program.
uint32_t ipaddr_FromText(const char* text);
uint32_t ipaddr_ntohl(uint32_t value);
