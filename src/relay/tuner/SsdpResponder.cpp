/*
 * Answers SSDP searches for a media server and sends alive notices on the UPnP multicast group.
 * ssdpAnswer builds a reply from a single datagram with no other state. Impl joins the group and
 * runs a Boost.Asio io_context on its own thread. It answers admitted IPv4 askers with the
 * description address for the local address that faces them, and when announcing it multicasts
 * NOTIFY messages on a timer. A setup failure is kept as the error, and nothing is left running.
 */
#include "relay/tuner/SsdpResponder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <thread>

#include "relay/tuner/DiscoveryGate.h"
#include "text/TextPrimitives.h"

namespace net = boost::asio;
using udp = net::ip::udp;

namespace {

constexpr const char* kMediaServer = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr std::chrono::seconds kAliveEvery{300};

// The value of a header line of the datagram; empty when it has none.
std::string_view headerOf(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            equalsText(trimAsciiBlanks(line.substr(0, colon)), name, true)) {
            return trimAsciiBlanks(line.substr(colon + 1));
        }
    }
    return {};
}

// Example with uuid abc: the root device target gives uuid:abc::upnp:rootdevice, while the
// uuid:abc target gives just uuid:abc.
std::string usn(const std::string& uuid, std::string_view target) {
    return target == "upnp:rootdevice" || target == kMediaServer
               ? "uuid:" + uuid + "::" + std::string(target)
               : "uuid:" + uuid;
}

}  // namespace

// Only an exact M-SEARCH request line with MAN "ssdp:discover" is considered. ssdp:all is answered
// once, as the MediaServer type. An empty result means nothing is sent.
std::string ssdpAnswer(std::string_view request, const std::string& location,
                       const std::string& uuid) {
    if (!request.starts_with("M-SEARCH * HTTP/1.1\r\n")) return {};
    if (headerOf(request, "MAN") != "\"ssdp:discover\"") return {};
    std::string target(headerOf(request, "ST"));
    if (target == "ssdp:all") target = kMediaServer;
    if (target != "upnp:rootdevice" && target != kMediaServer && target != "uuid:" + uuid)
        return {};
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location +
           "\r\nSERVER: Linux/1.0 UPnP/1.1 trovelin-relay/1.0\r\nST: " + target +
           "\r\nUSN: " + usn(uuid, target) + "\r\n\r\n";
}

class SsdpResponder::Impl {
  public:
    Impl(Location location, std::string uuid, bool announce, int port,
         std::vector<std::string> allowNetworks)
        : location_(std::move(location)),
          uuid_(std::move(uuid)),
          gate_(std::move(allowNetworks)),
          socket_(io_),
          alive_(io_) {
        boost::system::error_code error;
        const net::ip::address group = net::ip::make_address("239.255.255.250");
        // Bound on any address at the group's port, so datagrams sent to the group arrive once the
        // group is joined.
        group_ = udp::endpoint(group, static_cast<unsigned short>(port));
        socket_.open(udp::v4(), error);
        // Each step runs only if every step before it succeeded; reuse_address lets other SSDP
        // listeners on this machine share the port.
        if (!error) socket_.set_option(net::socket_base::reuse_address(true), error);
        if (!error) socket_.bind(udp::endpoint(net::ip::address_v4::any(), group_.port()), error);
        if (!error) socket_.set_option(net::ip::multicast::join_group(group), error);
        if (error) {
            error_ = error.message();
            return;
        }
        // The first receive and the first alive round are set up before the thread starts running
        // the io_context, so that round's datagrams go out on the constructing thread.
        receive();
        if (announce) sayAlive();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Impl() {
        // Stopping the io_context makes run return on the thread. After a failed setup no thread
        // was started and there is nothing to join.
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    void receive() {
        socket_.async_receive_from(
            net::buffer(buffer_), sender_,
            [this](boost::system::error_code error, std::size_t size) {
                // An aborted receive means the socket is going away, so it is not re-armed. Any
                // other error, or an unanswered datagram, still re-arms.
                if (error == net::error::operation_aborted) return;
                const std::string source = sender_.address().to_string();
                // Interface 0 is passed, so the gate judges the source address alone.
                if (!error && sender_.address().is_v4() && gate_.admit(source, 0)) {
                    const std::string answer =
                        ssdpAnswer(std::string_view(buffer_.data(), size),
                                   location_(localHostFacing(sender_)), uuid_);
                    boost::system::error_code ignored;
                    // Sent synchronously from the handler, and send errors are dropped.
                    if (!answer.empty()) socket_.send_to(net::buffer(answer), sender_, 0, ignored);
                }
                // Re-armed only after the datagram is handled, so buffer_ and sender_ are never
                // refilled while still in use.
                receive();
            });
    }

    // The address of this machine on the way to `peer`: a socket connected to it knows.
    std::string localHostFacing(const udp::endpoint& peer) {
        // Connecting a UDP socket sends nothing; it only makes the kernel choose the route and
        // source address, which local_endpoint reads back. Any error gives 127.0.0.1.
        boost::system::error_code error;
        udp::socket probe(io_);
        probe.open(peer.protocol(), error);
        if (!error) probe.connect(peer, error);
        if (error) return "127.0.0.1";
        const net::ip::address local = probe.local_endpoint(error).address();
        return error ? "127.0.0.1" : local.to_string();
    }

    // Sends three notices, for the root device, the MediaServer type and the uuid, each with its
    // own USN. The timer then re-arms every kAliveEvery, and a cancelled wait ends the loop.
    void sayAlive() {
        for (const std::string& target :
             {std::string("upnp:rootdevice"), std::string(kMediaServer), "uuid:" + uuid_}) {
            const std::string notify =
                "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: "
                "max-age=1800\r\nLOCATION: " +
                location_(localHostFacing(group_)) + "\r\nNT: " + target +
                "\r\nNTS: ssdp:alive\r\nSERVER: Linux/1.0 UPnP/1.1 trovelin-relay/1.0\r\nUSN: " +
                usn(uuid_, target) + "\r\n\r\n";
            boost::system::error_code ignored;
            socket_.send_to(net::buffer(notify), group_, 0, ignored);
        }
        alive_.expires_after(kAliveEvery);
        alive_.async_wait([this](boost::system::error_code error) {
            if (!error) sayAlive();
        });
    }

    const Location location_;
    const std::string uuid_;
    DiscoveryGate gate_;
    net::io_context io_;
    udp::socket socket_;
    net::steady_timer alive_;
    udp::endpoint group_;
    udp::endpoint sender_;
    std::array<char, 2048> buffer_{};
    std::thread thread_;
    std::string error_;
};

SsdpResponder::SsdpResponder(Location location, std::string uuid, bool announce, int port,
                             std::vector<std::string> allowNetworks)
    : impl_(std::make_unique<Impl>(std::move(location), std::move(uuid), announce, port,
                                   std::move(allowNetworks))) {}
SsdpResponder::~SsdpResponder() = default;
// True exactly when the constructor recorded no error.
bool SsdpResponder::listening() const { return impl_->error_.empty(); }
std::string SsdpResponder::error() const { return impl_->error_; }
