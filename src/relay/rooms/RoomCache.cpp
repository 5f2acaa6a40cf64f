/*
 * Turns each kind of room resolution into a lifetime and stores it in a coalescing cache, so
 * concurrent lookups of a room share one upstream resolution and later ones are answered from the
 * cache while it lasts.
 */
#include "relay/rooms/RoomCache.h"

#include <algorithm>

// An outage is never kept longer than "no address": 60 s outage with a 30 s failure lifetime keeps
// outages 30 s.
RoomCache::RoomCache(std::chrono::milliseconds addressLifetime,
                     std::chrono::milliseconds failureLifetime,
                     std::chrono::milliseconds outageLifetime, std::size_t capacity,
                     std::size_t capacityBytes)
    : addressLifetime_(addressLifetime),
      failureLifetime_(failureLifetime),
      outageLifetime_(std::min(outageLifetime, failureLifetime)),
      cache_(capacity, capacityBytes) {}

RoomCache::Lookup RoomCache::lookup(const std::string& room, Waiter waiter, Resolution& hit) {
    const Lookup lookup = cache_.lookup(room, std::move(waiter), hit);
    // Only a cache hit is marked; waiters on a lead receive the result as completed.
    if (lookup == Lookup::Hit) hit.fromCache = true;
    return lookup;
}

void RoomCache::complete(const std::string& room, const Resolution& result) {
    std::chrono::milliseconds lifetime{0};
    switch (result.kind) {
        case Resolution::Kind::Address:
            lifetime = addressLifetime_;
            break;
        case Resolution::Kind::NoAddress:
            lifetime = failureLifetime_;
            break;
        case Resolution::Kind::ServiceFailed:
        case Resolution::Kind::ServiceTimedOut:
            lifetime = outageLifetime_;
            break;
        // Lifetime stays 0, so the cache drops the entry after handing it to waiters and the next
        // lookup leads anew.
        case Resolution::Kind::Unavailable:
            break;
    }
    // Only the address and reason texts are counted toward the byte capacity.
    cache_.complete(room, result, lifetime, result.address.size() + result.reason.size());
}
