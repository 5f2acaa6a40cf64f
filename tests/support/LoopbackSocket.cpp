#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/ReadWithin.h"

// Binding to port 0 makes the kernel pick a free loopback port. Its number is read back and the
// socket closed without listening, so a connect to that port is refused unless something binds it
// in the meantime.
int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

LoopbackSocket::LoopbackSocket(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // The receive buffer is set before connect so that it applies to the connection from the
    // start; 0 or less keeps the system default.
    if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect fd_ stays -1, and from then on send returns false.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LoopbackSocket::~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool LoopbackSocket::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. The
        // loop picks up after partial sends, and a return of 0 or less ends it with false.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

std::string LoopbackSocket::readUntil(const std::string& text, std::chrono::milliseconds limit) {
    // Returns all text received so far on this socket, including earlier reads, whether or not
    // `text` arrived within the limit.
    readWithin(fd_, received_, limit, [&] { return received_.find(text) != std::string::npos; });
    return received_;
}

bool LoopbackSocket::readUntilClosed(std::chrono::milliseconds limit) {
    // The predicate never holds, so reading goes on until the peer closes or the limit passes;
    // true only in the first case.
    return readWithin(fd_, received_, limit, [] { return false; }) == ReadEnd::Closed;
}
