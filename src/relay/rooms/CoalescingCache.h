#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Results of upstream work kept for a while, so that a burst of asks costs one upstream
// request. Concurrent lookups of a key that is not cached share one piece of work: the first
// caller leads (it must do the work and call complete), the rest wait for its result. Least
// recently used entries go beyond the capacity in entries or bytes; waiting entries are never
// dropped.
template <typename Value>
class CoalescingCache {
  public:
    using Clock = std::chrono::steady_clock;
    using Waiter = std::function<void(const Value&)>;
    enum class Lookup { Hit, Joined, Lead };

    CoalescingCache(std::size_t capacity, std::size_t capacityBytes)
        : capacity_(capacity), capacityBytes_(capacityBytes) {}

    // Hit: `hit` holds the cached result and `waiter` is not kept. Joined or Lead: `waiter`
    // is called with the result once the leader completes.
    Lookup lookup(const std::string& key, Waiter waiter, Value& hit) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found != entries_.end()) {
            Entry& entry = found->second;
            recency_.splice(recency_.begin(), recency_, entry.recency);
            if (entry.pending) {
                entry.waiters.push_back(std::move(waiter));
                ++hits_;  // answered without an upstream request of its own
                return Lookup::Joined;
            }
            if (Clock::now() < entry.expires) {
                ++hits_;
                hit = entry.result;
                return Lookup::Hit;
            }
            entry.pending = true;
            entry.waiters.push_back(std::move(waiter));
            ++misses_;
            return Lookup::Lead;
        }
        ++misses_;
        recency_.push_front(key);
        Entry& entry = entries_[key];
        entry.recency = recency_.begin();
        entry.waiters.push_back(std::move(waiter));
        setBytes(entry, kEntryOverhead + 2 * key.size());
        dropLeastRecent();
        return Lookup::Lead;
    }

    // A fresh result, copied into `hit`, under one look; false when there is none.
    bool fresh(const std::string& key, Value& hit) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.pending ||
            Clock::now() >= found->second.expires)
            return false;
        recency_.splice(recency_.begin(), recency_, found->second.recency);
        ++hits_;
        hit = found->second.result;
        return true;
    }
    // Whether a lookup now would be answered without work of its own (cached or under way).
    bool covers(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return false;
        return found->second.pending || Clock::now() < found->second.expires;
    }

    // Keeps the result for `lifetime` (not at all when it is 0) at a cost of `bytes`, and hands
    // it to every waiter, outside the lock.
    void complete(const std::string& key, const Value& result, std::chrono::milliseconds lifetime,
                  std::size_t bytes) {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(mutex_);
            const auto found = entries_.find(key);
            if (found == entries_.end()) return;
            Entry& entry = found->second;
            waiters.swap(entry.waiters);
            if (lifetime.count() <= 0) {
                setBytes(entry, 0);
                recency_.erase(entry.recency);
                entries_.erase(found);
            } else {
                entry.pending = false;
                entry.result = result;
                entry.expires = Clock::now() + lifetime;
                setBytes(entry, kEntryOverhead + 2 * key.size() + bytes);
                dropLeastRecent();
            }
        }
        for (Waiter& waiter : waiters) waiter(result);
    }

    std::size_t entries() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    std::size_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    long long hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    long long misses() const {
        std::lock_guard lock(mutex_);
        return misses_;
    }

  private:
    // What an entry costs beyond its texts: the map node, the recency node, the bookkeeping.
    static constexpr std::size_t kEntryOverhead = 160;

    struct Entry {
        bool pending = true;
        Value result{};
        Clock::time_point expires;
        std::vector<Waiter> waiters;
        std::list<std::string>::iterator recency;
        std::size_t bytes = 0;
    };

    void setBytes(Entry& entry, std::size_t bytes) {
        bytes_ = bytes_ - entry.bytes + bytes;
        entry.bytes = bytes;
    }

    void dropLeastRecent() {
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

    const std::size_t capacity_;
    const std::size_t capacityBytes_;
    std::size_t bytes_ = 0;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> recency_;  // most recent first
    long long hits_ = 0;
    long long misses_ = 0;
};
