#pragma once

#include <string>
#include <vector>

#include "relay/access/Caller.h"
#include "relay/server/RelayMessages.h"

// The relay's address as a client reaches it, written into playlists and pages.
class ClientAddresses {
  public:
    // `publicUrl` is written instead of the client's Host; `fallbackHost` (host:port) serves
    // clients that send no usable Host.
    ClientAddresses(std::string publicUrl, std::string fallbackHost)
        : publicUrl_(std::move(publicUrl)), fallbackHost_(std::move(fallbackHost)) {}

    // scheme://host[:port], with the caller's key prefix when it came with a key in its path.
    std::string baseUrl(const RelayRequest& request, const Caller& caller) const;
    // scheme://host[:port] of the relay as this client reaches it, as a browser's Origin says.
    std::string origin(const RelayRequest& request) const;
    // The base for links sent where no request is (notices): the public URL or the fallback.
    std::string ownBase() const;
    // The host[:port] parts of the public URL and the fallback: names the relay answers to.
    std::vector<std::string> ownAuthorities() const;

  private:
    const std::string publicUrl_;
    const std::string fallbackHost_;
};
