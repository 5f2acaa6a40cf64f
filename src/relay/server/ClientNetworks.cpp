/*
 * Decides whether a client address is loopback or lies in configured CIDR networks, lists this
 * machine's interface addresses with their prefix lengths, and normalises Host authorities.
 * Addresses are parsed with Boost.Asio, and an IPv4-mapped IPv6 address is folded to plain IPv4
 * before any comparison, so a mapped peer matches IPv4 networks. ownAddressesAndNames builds on
 * localAddresses and adds the host name via hostWithoutPort.
 */
#include "relay/server/ClientNetworks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <cctype>

namespace {

namespace ip = boost::asio::ip;

// IPv4 as itself, even when it came mapped into IPv6.
ip::address plain(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

bool inNetwork(const ip::address& address, const std::string& cidr) {
    boost::system::error_code error;
    if (address.is_v4()) {
        const auto network = ip::make_network_v4(cidr, error);
        return !error &&
               ip::make_network_v4(address.to_v4(), network.prefix_length()).canonical() ==
                   network.canonical();
    }
    const auto network = ip::make_network_v6(cidr, error);
    return !error && ip::make_network_v6(address.to_v6(), network.prefix_length()).canonical() ==
                         network.canonical();
}

}  // namespace

bool isLoopbackClient(const std::string& client) {
    // A client's address as the server writes it: the common case needs no parse.
    if (client == "127.0.0.1" || client == "::1") return true;
    boost::system::error_code error;
    const ip::address address = ip::make_address(client, error);
    return !error && plain(address).is_loopback();
}

bool inAnyNetwork(const std::string& client, const std::vector<std::string>& networks) {
    boost::system::error_code error;
    const ip::address address = ip::make_address(client, error);
    // An unparsable client, such as "-", matches no network.
    if (error) return false;
    for (const std::string& cidr : networks) {
        if (inNetwork(plain(address), cidr)) return true;
    }
    return false;
}

std::vector<LocalAddress> localAddresses() {
    std::vector<LocalAddress> found;
    ifaddrs* interfaces = nullptr;
    // A failed getifaddrs yields an empty list.
    if (::getifaddrs(&interfaces) != 0) return found;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        // Entries without an address or netmask are skipped, and so are families other than IPv4
        // and IPv6.
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const void* address =
            family == AF_INET ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                              : &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
        const auto* mask = reinterpret_cast<const unsigned char*>(
            family == AF_INET ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr)
                              : &reinterpret_cast<const sockaddr_in6*>(i->ifa_netmask)->sin6_addr);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(family, address, text, sizeof text);
        int prefix = 0;
        for (int byte = 0; byte < (family == AF_INET ? 4 : 16); ++byte)
            prefix += __builtin_popcount(mask[byte]);
        found.push_back({::if_nametoindex(i->ifa_name), text, prefix});
    }
    ::freeifaddrs(interfaces);
    return found;
}

std::vector<std::string> ownAddressesAndNames() {
    std::vector<std::string> own;
    for (const LocalAddress& local : localAddresses()) own.push_back(local.address);
    char name[256] = {};
    // Passing size - 1 leaves the zeroed last byte, so the name stays terminated even if
    // truncated.
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        std::string host = hostWithoutPort(name);
        own.push_back(host);
        // A single-label name also gets its mDNS form, "relaybox" becoming "relaybox.local".
        if (host.find('.') == std::string::npos) own.push_back(host + ".local");
    }
    return own;
}

std::string hostWithoutPort(const std::string& authority) {
    std::string host = authority;
    // "[::1]:8080" gives "::1". Without a closing bracket, everything after "[" is kept.
    if (host.starts_with("[")) {
        const std::size_t close = host.find(']');
        host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        host = host.substr(0, host.find(':'));
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host.ends_with(".")) host.pop_back();  // "localhost." names the same host
    return host;
}
