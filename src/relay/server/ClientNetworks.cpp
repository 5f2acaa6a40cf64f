#include "relay/server/ClientNetworks.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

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
    boost::system::error_code error;
    const ip::address address = ip::make_address(client, error);
    return !error && plain(address).is_loopback();
}

bool inAnyNetwork(const std::string& client, const std::vector<std::string>& networks) {
    boost::system::error_code error;
    const ip::address address = ip::make_address(client, error);
    if (error) return false;
    for (const std::string& cidr : networks) {
        if (inNetwork(plain(address), cidr)) return true;
    }
    return false;
}
