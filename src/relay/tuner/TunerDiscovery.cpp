#include "relay/tuner/TunerDiscovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>

namespace net = boost::asio;
using udp = net::ip::udp;

class TunerDiscovery::Impl {
  public:
    Impl(const std::string& host, int port, std::uint32_t deviceId, MakeReply reply)
        : socket_(io_), deviceId_(deviceId), reply_(std::move(reply)) {
        boost::system::error_code error;
        const net::ip::address address = net::ip::make_address(host, error);
        if (error) {
            error_ = "not an IP address: " + host;
            return;
        }
        const udp::endpoint endpoint(address, static_cast<unsigned short>(port));
        socket_.open(endpoint.protocol(), error);
        if (!error) socket_.set_option(net::socket_base::reuse_address(true), error);
        if (!error) socket_.bind(endpoint, error);
        if (error) {
            error_ = error.message();
            return;
        }
        port_ = socket_.local_endpoint().port();
        receive();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Impl() {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    void receive() {
        socket_.async_receive_from(net::buffer(buffer_), sender_,
                                   [this](boost::system::error_code error, std::size_t size) {
                                       if (error == net::error::operation_aborted) return;
                                       if (!error) answer(std::string_view(buffer_.data(), size));
                                       receive();
                                   });
    }

    void answer(std::string_view datagram) {
        const std::optional<DiscoverRequest> request = parseDiscoverRequest(datagram);
        if (!request) return;
        if (request->deviceType != kDeviceTypeTuner && request->deviceType != kDeviceWildcard)
            return;
        if (request->deviceId != kDeviceWildcard && request->deviceId != deviceId_) return;
        // The local address that reaches the asker: a socket connected to it knows.
        std::string localHost = "127.0.0.1";
        boost::system::error_code error;
        udp::socket probe(io_);
        probe.open(sender_.protocol(), error);
        if (!error) probe.connect(sender_, error);
        if (!error) {
            const net::ip::address local = probe.local_endpoint(error).address();
            if (!error)
                localHost = local.is_v6() ? "[" + local.to_string() + "]" : local.to_string();
        }
        const std::string packet = discoverReplyPacket(reply_(localHost));
        socket_.send_to(net::buffer(packet), sender_, 0, error);
    }

    net::io_context io_;
    udp::socket socket_;
    udp::endpoint sender_;
    std::array<char, 1500> buffer_{};
    const std::uint32_t deviceId_;
    MakeReply reply_;
    std::thread thread_;
    std::string error_;
    int port_ = 0;
};

TunerDiscovery::TunerDiscovery(const std::string& host, int port, std::uint32_t deviceId,
                               MakeReply reply)
    : impl_(std::make_unique<Impl>(host, port, deviceId, std::move(reply))) {}

TunerDiscovery::~TunerDiscovery() = default;

bool TunerDiscovery::listening() const { return impl_->error_.empty(); }
std::string TunerDiscovery::error() const { return impl_->error_; }
int TunerDiscovery::port() const { return impl_->port_; }
