#pragma once

#include <chrono>
#include <string>

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
int closedLoopbackPort();

// A plain TCP connection to a loopback port, for tests that speak HTTP byte by byte or
// behave as no well-mannered client does (never reading, holding connections open).
class LoopbackSocket {
  public:
    // `receiveBuffer` > 0 sets SO_RCVBUF before connecting.
    explicit LoopbackSocket(int port, int receiveBuffer = 0);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads until `text` appears, the peer closes, or `limit` passes; everything read so far.
    std::string readUntil(const std::string& text, std::chrono::milliseconds limit);
    // Reads until the peer closes or `limit` passes; true when it closed.
    bool readUntilClosed(std::chrono::milliseconds limit);
    const std::string& received() const { return received_; }

  private:
    int fd_ = -1;
    std::string received_;
};
