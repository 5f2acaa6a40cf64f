#include "relay/endpoints/ClientAddresses.h"

#include "relay/server/RequestTarget.h"

std::string ClientAddresses::baseUrl(const RelayRequest& request, const Caller& caller) const {
    // Every address written for a client that came with a key in its path carries that key.
    if (!publicUrl_.empty()) return publicUrl_ + caller.keyPrefix();
    const std::optional<std::string> host = usableHost(request.host);
    return "http://" + (host ? *host : fallbackHost_) + caller.keyPrefix();
}

std::string ClientAddresses::ownBase() const {
    return !publicUrl_.empty() ? publicUrl_ : "http://" + fallbackHost_;
}
