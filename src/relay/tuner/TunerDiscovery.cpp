/*
 * Answers tuner discovery datagrams with a plain socket and one thread. The socket is bound to the
 * port on every address with IP_PKTINFO on, so each datagram reports the interface and local
 * address it reached. run polls the socket and a wake pipe. receiveOne filters by interface,
 * request, device id and gate, then sends the reply from that local address out of that interface.
 * The destructor writes to the pipe to end the thread before it closes descriptors.
 */
#include "relay/tuner/TunerDiscovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "relay/tuner/DiscoveryGate.h"

namespace {

// One datagram to or from `peer`, with room for the packet information (IP_PKTINFO) that
// says which interface and local address it came in on, or goes out from.
struct PacketMessage {
    // header points at io, control and peer, so a copy would keep pointers aimed at the original's
    // members; the copy operations are deleted for that reason.
    PacketMessage(void* data, std::size_t size, sockaddr_in& peer) : io{data, size} {
        header.msg_name = &peer;
        header.msg_namelen = sizeof peer;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    PacketMessage(const PacketMessage&) = delete;
    PacketMessage& operator=(const PacketMessage&) = delete;

    iovec io;
    msghdr header{};
    // Room for one in_pktinfo control message, aligned as cmsghdr requires.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
};

}  // namespace

class TunerDiscovery::Impl {
  public:
    Impl(const std::string& listenHost, int port, std::uint32_t deviceId, MakeReply reply,
         std::vector<std::string> allowNetworks)
        : deviceId_(deviceId), reply_(std::move(reply)), gate_(std::move(allowNetworks)) {
        // A listen address of its own: only packets that came in on its interface are
        // answered, with that address. Any address: every interface, each with its own.
        const bool anyAddress = listenHost == "0.0.0.0" || listenHost == "::" || listenHost.empty();
        in_addr listen{};
        if (!anyAddress) {
            // A listen host that is not IPv4 text leaves the error set, with no socket and no
            // thread.
            if (::inet_pton(AF_INET, listenHost.c_str(), &listen) != 1) {
                error_ = "discovery is IPv4 only: not an IPv4 address: " + listenHost;
                return;
            }
            listenHost_ = listenHost;
            listenInterface_ = interfaceOf(listenHost);
        }
        // Bound to INADDR_ANY whatever the listen host, so broadcasts reach it; the interface
        // check in receiveOne narrows what is answered.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(static_cast<std::uint16_t>(port));
        bound.sin_addr.s_addr = htonl(INADDR_ANY);
        // The first call that fails sets the error from errno and returns before any thread
        // exists.
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
            ::pipe2(wake_, O_CLOEXEC) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        socklen_t length = sizeof bound;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        // With port 0 the kernel picks a port, and getsockname reads back the one actually bound.
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Impl() {
        // While the thread runs, one byte on the pipe makes its poll return and run exit.
        // Descriptors still -1 from a failed setup are skipped when closing.
        if (thread_.joinable()) {
            const char stop = 1;
            (void)!::write(wake_[1], &stop, 1);
            thread_.join();
        }
        for (int fd : {fd_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }

    void run() {
        std::array<pollfd, 2> watched{pollfd{fd_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
        while (true) {
            // EINTR loops back to poll; any other poll error ends the thread.
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
            // The wake pipe is checked first, so stopping wins over a datagram that is still
            // pending.
            if (watched[1].revents != 0) return;
            if (watched[0].revents != 0) receiveOne();
        }
    }

    void receiveOne() {
        std::array<char, 1500> buffer{};
        sockaddr_in sender{};
        PacketMessage in(buffer.data(), buffer.size(), sender);
        // MSG_DONTWAIT means a readiness report with nothing to read returns at once instead of
        // blocking the loop and its wake-up.
        const ssize_t size = ::recvmsg(fd_, &in.header, MSG_DONTWAIT);
        if (size <= 0) return;
        in_pktinfo arrived{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&in.header); c != nullptr; c = CMSG_NXTHDR(&in.header, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
        }
        // Without a pktinfo message, arrived stays zeroed and the interface is 0.
        const unsigned interface = static_cast<unsigned>(arrived.ipi_ifindex);
        if (!listenHost_.empty() && interface != listenInterface_) return;
        char source[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, source, sizeof source);
        const std::optional<DiscoverRequest> request =
            parseDiscoverRequest(std::string_view(buffer.data(), static_cast<std::size_t>(size)));
        if (!request) return;
        if (request->deviceType != kDeviceTypeTuner && request->deviceType != kDeviceWildcard)
            return;
        if (request->deviceId != kDeviceWildcard && request->deviceId != deviceId_) return;
        // The gate sees both the source address and the interface the datagram arrived on.
        if (!gate_.admit(source, interface)) return;
        char local[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &arrived.ipi_spec_dst, local, sizeof local);
        // With a listen host, the reply names that host; otherwise it names the local address the
        // kernel reported for the datagram.
        const std::string localHost = !listenHost_.empty() ? listenHost_ : std::string(local);
        const std::string packet = discoverReplyPacket(reply_(localHost));
        // Sent from the address the asker reached, out of the interface it came in on.
        in_pktinfo from{};
        // The outgoing pktinfo chooses the interface the request came in on and the address it
        // reached as the reply's source.
        from.ipi_ifindex = arrived.ipi_ifindex;
        ::inet_pton(AF_INET, localHost.c_str(), &from.ipi_spec_dst);
        PacketMessage out(const_cast<char*>(packet.data()), packet.size(), sender);
        cmsghdr* c = CMSG_FIRSTHDR(&out.header);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof from);
        std::memcpy(CMSG_DATA(c), &from, sizeof from);
        if (::sendmsg(fd_, &out.header, MSG_DONTWAIT) < 0) {
            out.header.msg_control = nullptr;  // a local address the kernel refuses: its choice
            out.header.msg_controllen = 0;
            (void)::sendmsg(fd_, &out.header, MSG_DONTWAIT);
        }
    }

    const std::uint32_t deviceId_;
    MakeReply reply_;
    DiscoveryGate gate_;
    std::string listenHost_;  // empty: any address
    unsigned listenInterface_ = 0;
    int fd_ = -1;
    // run polls the read end, and the destructor writes to the write end.
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string error_;
    int port_ = 0;
};

TunerDiscovery::TunerDiscovery(const std::string& listenHost, int port, std::uint32_t deviceId,
                               MakeReply reply, std::vector<std::string> allowNetworks)
    : impl_(std::make_unique<Impl>(listenHost, port, deviceId, std::move(reply),
                                   std::move(allowNetworks))) {}

TunerDiscovery::~TunerDiscovery() = default;

bool TunerDiscovery::listening() const { return impl_->error_.empty(); }
std::string TunerDiscovery::error() const { return impl_->error_; }
// Stays 0 when setup failed before the socket was bound.
int TunerDiscovery::port() const { return impl_->port_; }
