/*
 * Builds the relay's address as one client should see it: the configured public URL when there is
 * one, else the client's usable Host, else the fallback host:port. origin and ownAuthorities cut
 * host parts out of those same strings.
 */
#include "relay/access/ClientAddresses.h"

#include "relay/server/RequestTarget.h"

std::string ClientAddresses::baseUrl(const RelayRequest& request, const Caller& caller) const {
    // Every address written for a client that came with a key in its path carries that key.
    if (!publicUrl_.empty()) return publicUrl_ + caller.keyPrefix();
    const std::optional<std::string> host = usableHost(request.host);
    return "http://" + (host ? *host : fallbackHost_) + caller.keyPrefix();
}

std::string ClientAddresses::origin(const RelayRequest& request) const {
    const std::string base = baseUrl(request, Caller{});
    const std::size_t path = base.find('/', base.find("://") + 3);
    return path == std::string::npos ? base : base.substr(0, path);
}

std::vector<std::string> ClientAddresses::ownAuthorities() const {
    std::vector<std::string> found;
    for (const std::string& url : {publicUrl_, "http://" + fallbackHost_}) {
        const std::size_t start = url.find("://");
        // An empty public URL has no "://" and is skipped here.
        if (start == std::string::npos) continue;
        // With no '/' after the host, the length runs past the end and substr keeps the rest.
        const std::string authority = url.substr(start + 3, url.find('/', start + 3) - start - 3);
        if (!authority.empty()) found.push_back(authority);
    }
    return found;
}

std::string ClientAddresses::ownBase() const {
    return !publicUrl_.empty() ? publicUrl_ : "http://" + fallbackHost_;
}
