#include "relay/tuner/DiscoveryGate.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "relay/server/ClientNetworks.h"

namespace {

constexpr std::size_t kMostSources = 4096;

template <typename Visit>
void eachIpv4(Visit visit) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            i->ifa_netmask == nullptr)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr;
        if (visit(::if_nametoindex(i->ifa_name), address, mask)) break;
    }
    ::freeifaddrs(interfaces);
}

}  // namespace

bool onInterfaceSubnet(const std::string& text, unsigned interfaceIndex) {
    in_addr asker{};
    if (::inet_pton(AF_INET, text.c_str(), &asker) != 1) return false;
    bool found = false;
    eachIpv4([&](unsigned index, in_addr address, in_addr mask) {
        if (interfaceIndex != 0 && index != interfaceIndex) return false;
        found = (asker.s_addr & mask.s_addr) == (address.s_addr & mask.s_addr);
        return found;
    });
    return found;
}

unsigned interfaceOf(const std::string& text) {
    in_addr wanted{};
    if (::inet_pton(AF_INET, text.c_str(), &wanted) != 1) return 0;
    unsigned found = 0;
    eachIpv4([&](unsigned index, in_addr address, in_addr) {
        if (address.s_addr == wanted.s_addr) found = index;
        return found != 0;
    });
    return found;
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
    if (windows_.size() > kMostSources) windows_.clear();  // a flood of forged sources
    Window& window = windows_[source];
    if (now - window.start >= std::chrono::seconds(1)) window = Window{now, 0};
    return ++window.answers <= answersPerSecond_;
}
