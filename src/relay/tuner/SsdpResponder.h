#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// SSDP for the tuner (UPnP Device Architecture 1.1, section 1): answers M-SEARCH for
// ssdp:all, upnp:rootdevice and the MediaServer type on 239.255.255.250:1900 with the
// device description's address, and says ssdp:alive every 300 s when `announce` (a relay
// listening beyond loopback).
class SsdpResponder {
  public:
    // `location` gives the device description's address for a host the asker can reach.
    using Location = std::function<std::string(const std::string& localHost)>;
    // Only sources the HTTP side lets in (this machine, `allowNetworks`, this machine's
    // subnets) are answered, a few times a second each.
    SsdpResponder(Location location, std::string uuid, bool announce, int port = 1900,
                  std::vector<std::string> allowNetworks = {});
    ~SsdpResponder();
    SsdpResponder(const SsdpResponder&) = delete;
    SsdpResponder& operator=(const SsdpResponder&) = delete;

    bool listening() const;
    std::string error() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The answer to an M-SEARCH datagram, empty when it asks for something else.
std::string ssdpAnswer(std::string_view request, const std::string& location,
                       const std::string& uuid);
