/*
 * Caches room resolutions so that one upstream request serves everyone asking for a room. lookup
 * answers a fresh entry as Hit, adds the caller to a pending entry as Joined, or makes it Lead,
 * after which the caller must call complete. complete picks a lifetime by result kind, keeps or
 * removes the entry, and calls the waiters outside the mutex. A recency list, most recent first,
 * and a byte estimate per entry drive eviction, which skips pending entries.
 */
#include "relay/RoomCache.h"

#include <algorithm>

namespace {

// What an entry costs beyond its texts: the map node, the recency node, the bookkeeping.
constexpr std::size_t kEntryOverhead = 160;

// The room is counted twice because it is both the map key and the recency list's element. Room
// "12345" with a 40-character address and no reason costs 160 + 10 + 40 = 210.
std::size_t bytesOf(const std::string& room, const Resolution& result) {
    return kEntryOverhead + 2 * room.size() + result.address.size() + result.reason.size();
}

}  // namespace

RoomCache::RoomCache(std::chrono::milliseconds addressLifetime,
                     std::chrono::milliseconds failureLifetime,
                     std::chrono::milliseconds outageLifetime, std::size_t capacity,
                     std::size_t capacityBytes)
    : addressLifetime_(addressLifetime),
      failureLifetime_(failureLifetime),
      outageLifetime_(std::min(outageLifetime, failureLifetime)),
      capacity_(capacity),
      capacityBytes_(capacityBytes) {}

// A pending entry counts even though its expiry was never set.
bool RoomCache::covers(const std::string& room) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(room);
    if (found == entries_.end()) return false;
    return found->second.pending || Clock::now() < found->second.expires;
}

// The total moves by the difference. Since entry.bytes is always part of bytes_, unsigned
// wraparound in the subtraction cancels out.
void RoomCache::setBytes(Entry& entry, std::size_t bytes) {
    bytes_ = bytes_ - entry.bytes + bytes;
    entry.bytes = bytes;
}

RoomCache::Lookup RoomCache::lookup(const std::string& room, Waiter waiter, Resolution& hit) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(room);
    if (found != entries_.end()) {
        Entry& entry = found->second;
        // Any entry found becomes most recent, an expired one too.
        recency_.splice(recency_.begin(), recency_, entry.recency);
        if (entry.pending) {
            entry.waiters.push_back(std::move(waiter));
            ++hits_;  // answered without an upstream request of its own
            return Lookup::Joined;
        }
        if (Clock::now() < entry.expires) {
            ++hits_;
            hit = entry.result;
            hit.fromCache = true;
            return Lookup::Hit;
        }
        // An expired entry turns pending again and the caller leads. Its old result stays until
        // complete replaces it.
        entry.pending = true;
        entry.waiters.push_back(std::move(waiter));
        ++misses_;
        return Lookup::Lead;
    }
    ++misses_;
    recency_.push_front(room);
    Entry& entry = entries_[room];
    entry.recency = recency_.begin();
    entry.waiters.push_back(std::move(waiter));
    // The new entry is sized with an empty result. Being pending, it cannot be dropped by the
    // eviction that follows.
    setBytes(entry, bytesOf(room, Resolution()));
    dropLeastRecent();
    return Lookup::Lead;
}

void RoomCache::complete(const std::string& room, const Resolution& result) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(room);
        if (found == entries_.end()) return;
        Entry& entry = found->second;
        // Waiters are taken under the lock but called after it is released, so a waiter may call
        // lookup again without blocking on this non-recursive mutex.
        waiters.swap(entry.waiters);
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
            case Resolution::Kind::Unavailable:
                break;
        }
        // Unavailable, and any lifetime configured as zero, removes the entry, so the next lookup
        // of the room leads again.
        if (lifetime.count() <= 0) {
            setBytes(entry, 0);
            recency_.erase(entry.recency);
            entries_.erase(found);
        } else {
            entry.pending = false;
            entry.result = result;
            entry.expires = Clock::now() + lifetime;
            setBytes(entry, bytesOf(room, result));
            dropLeastRecent();
        }
    }
    for (Waiter& waiter : waiters) waiter(result);
}

// Walks from the oldest entry toward the newest. erase returns the element after the removed one,
// so the next decrement reaches the one before it. When only pending entries remain, the cache
// stays over capacity.
void RoomCache::dropLeastRecent() {
    auto at = recency_.end();
    while ((entries_.size() > capacity_ || bytes_ > capacityBytes_) && at != recency_.begin()) {
        --at;
        const auto found = entries_.find(*at);
        if (found->second.pending) continue;
        setBytes(found->second, 0);
        entries_.erase(found);
        at = recency_.erase(at);
    }
}

std::size_t RoomCache::entries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t RoomCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

long long RoomCache::hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

long long RoomCache::misses() const {
    std::lock_guard lock(mutex_);
    return misses_;
}
