#pragma once

#include <string>
#include <vector>

// Whether a client's address is this machine's (IPv4 loopback, ::1, or loopback mapped to
// IPv6).
bool isLoopbackClient(const std::string& client);
// Whether it lies in one of the networks ("192.168.0.0/16", "fd00::/8").
bool inAnyNetwork(const std::string& client, const std::vector<std::string>& networks);

// One address of one of this machine's interfaces: "192.168.1.5" on interface 2, /24.
struct LocalAddress {
    unsigned interfaceIndex = 0;
    std::string address;
    int prefixLength = 0;
    // Its subnet in CIDR form, as inAnyNetwork takes it.
    std::string network() const { return address + "/" + std::to_string(prefixLength); }
};
std::vector<LocalAddress> localAddresses();

// The addresses of this machine's interfaces, as text ("192.168.1.5", "fe80::1"), and its
// host name with and without ".local".
std::vector<std::string> ownAddressesAndNames();

// The host of a Host header or URL authority, without its port or brackets, in lower case.
std::string hostWithoutPort(const std::string& authority);
