#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Who a discovery packet (HDHomeRun's, SSDP's) is answered for: the sources the HTTP side
// would let in (this machine, the networks given with --allow, the subnets of the interface
// the packet came in on), each a few times a second at most, so that the relay is never a
// reflector that sends strangers answers many times their requests' size.
class DiscoveryGate {
  public:
    explicit DiscoveryGate(std::vector<std::string> allowNetworks, int answersPerSecond = 5);

    // `interfaceIndex` 0: the packet's interface is not known; any of this machine's subnets.
    bool admit(const std::string& source, unsigned interfaceIndex);

  private:
    const std::vector<std::string> allowNetworks_;
    const int answersPerSecond_;
    std::mutex mutex_;
    struct Window {
        std::chrono::steady_clock::time_point start;
        int answers = 0;
    };
    std::unordered_map<std::string, Window> windows_;
};

// Whether the IPv4 address lies in a subnet of the interface (any interface for 0).
bool onInterfaceSubnet(const std::string& address, unsigned interfaceIndex);
// The index of the interface that holds the address; 0 when none does.
unsigned interfaceOf(const std::string& address);
