#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "relay/rooms/CoalescingCache.h"

// What one upstream resolution of a room gave.
struct Resolution {
    // NoAddress: the service answered without one. Unavailable: the relay itself had no room
    // to ask. ServiceFailed and ServiceTimedOut: the service could not answer.
    enum class Kind { Address, NoAddress, Unavailable, ServiceFailed, ServiceTimedOut };
    Kind kind = Kind::NoAddress;
    std::string address;  // with Kind::Address
    // With Kind::Address, worked out once when resolved: the address as a Location header
    // carries it, and why it cannot be passed on (empty when it can).
    std::string location;
    std::string unusable;
    std::string reason;  // with ServiceFailed and ServiceTimedOut: "unreachable", "http-503"
    long long upstreamMs = -1;
    bool fromCache = false;
};

// The rooms' addresses for a while, each kind of result for its own lifetime; concurrent
// lookups of a room share one resolution (see CoalescingCache).
class RoomCache {
  public:
    using Waiter = std::function<void(const Resolution&)>;
    using Lookup = CoalescingCache<Resolution>::Lookup;

    // `failureLifetime` holds for "no address"; an outage is kept at most `outageLifetime`.
    RoomCache(std::chrono::milliseconds addressLifetime, std::chrono::milliseconds failureLifetime,
              std::chrono::milliseconds outageLifetime, std::size_t capacity,
              std::size_t capacityBytes);

    Lookup lookup(const std::string& room, Waiter waiter, Resolution& hit);
    bool covers(const std::string& room) const { return cache_.covers(room); }
    // A fresh result for the room, counted as a hit; false when a lookup would wait or lead.
    bool fresh(const std::string& room, Resolution& hit) {
        if (!cache_.fresh(room, hit)) return false;
        hit.fromCache = true;
        return true;
    }
    // Stores the result as its kind allows and hands it to every waiter.
    void complete(const std::string& room, const Resolution& result);

    std::size_t entries() const { return cache_.entries(); }
    std::size_t bytes() const { return cache_.bytes(); }
    long long hits() const { return cache_.hits(); }
    long long misses() const { return cache_.misses(); }

  private:
    const std::chrono::milliseconds addressLifetime_;
    const std::chrono::milliseconds failureLifetime_;
    const std::chrono::milliseconds outageLifetime_;
    CoalescingCache<Resolution> cache_;
};
