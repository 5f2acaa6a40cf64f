#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay/tuner/DiscoveryPacket.h"

// Answers HDHomeRun discover requests on UDP: a request for a tuner, or any device, with this
// device's id or the wildcard gets the reply. It listens on the port for every address, since
// clients find tuners by broadcast, and answers what came in on the interface of the relay's
// listen address (any interface for 0.0.0.0), from sources the HTTP side lets in, a few times
// a second each. The reply's addresses are made for the interface the request came in on.
class TunerDiscovery {
  public:
    // `reply` fills in the reply for the address "HOST" the asker reaches the relay at.
    using MakeReply = std::function<DiscoverReply(const std::string& localHost)>;

    TunerDiscovery(const std::string& listenHost, int port, std::uint32_t deviceId, MakeReply reply,
                   std::vector<std::string> allowNetworks = {});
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
