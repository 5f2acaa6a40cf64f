/*
 * Decides whether a discovery packet gets an answer. The source must first pass an address check,
 * then a per-source count allows at most answersPerSecond answers in each one-second window.
 */
#include "relay/tuner/DiscoveryGate.h"

#include "relay/server/ClientNetworks.h"

namespace {

constexpr std::size_t kMostSources = 4096;

}  // namespace

bool onInterfaceSubnet(const std::string& address, unsigned interfaceIndex) {
    for (const LocalAddress& local : localAddresses()) {
        // Index 0 accepts every local subnet.
        if (interfaceIndex != 0 && local.interfaceIndex != interfaceIndex) continue;
        if (inAnyNetwork(address, {local.network()})) return true;
    }
    return false;
}

unsigned interfaceOf(const std::string& address) {
    for (const LocalAddress& local : localAddresses()) {
        if (local.address == address) return local.interfaceIndex;
    }
    return 0;
}

DiscoveryGate::DiscoveryGate(std::vector<std::string> allowNetworks, int answersPerSecond)
    : allowNetworks_(std::move(allowNetworks)), answersPerSecond_(answersPerSecond) {}

bool DiscoveryGate::admit(const std::string& source, unsigned interfaceIndex) {
    // An unspecified source is a packet this machine sent itself, on loopback.
    if (source != "0.0.0.0" && !isLoopbackClient(source) && !inAnyNetwork(source, allowNetworks_) &&
        !onInterfaceSubnet(source, interfaceIndex))
        return false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Clearing drops every source's count at once, which keeps the map bounded.
    if (windows_.size() > kMostSources) windows_.clear();  // a flood of forged sources
    Window& window = windows_[source];
    if (now - window.start >= std::chrono::seconds(1)) window = Window{now, 0};
    // With 5 per second the sixth packet in one window is refused. Refused packets still count,
    // and the first packet a second or more after the window's start opens a new window at 1.
    return ++window.answers <= answersPerSecond_;
}
