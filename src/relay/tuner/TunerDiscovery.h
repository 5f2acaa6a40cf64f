#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "relay/tuner/DiscoveryPacket.h"

// Answers HDHomeRun discover requests on UDP: a request for a tuner, or any device, with this
// device's id or the wildcard gets the reply. The reply's addresses are made for the interface
// the request came in on.
class TunerDiscovery {
  public:
    // `reply` fills in the reply for a base address "http://HOST:PORT" reachable by the asker.
    using MakeReply = std::function<DiscoverReply(const std::string& localHost)>;

    TunerDiscovery(const std::string& host, int port, std::uint32_t deviceId, MakeReply reply);
    ~TunerDiscovery();
    TunerDiscovery(const TunerDiscovery&) = delete;
    TunerDiscovery& operator=(const TunerDiscovery&) = delete;

    bool listening() const;
    std::string error() const;
    int port() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
