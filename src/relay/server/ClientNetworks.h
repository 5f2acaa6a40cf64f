#pragma once

#include <string>
#include <vector>

// Whether a client's address is this machine's (IPv4 loopback, ::1, or loopback mapped to
// IPv6).
bool isLoopbackClient(const std::string& client);
// Whether it lies in one of the networks ("192.168.0.0/16", "fd00::/8").
bool inAnyNetwork(const std::string& client, const std::vector<std::string>& networks);
