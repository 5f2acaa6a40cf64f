#include "relay/stream/SegmentCache.h"

#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

#include "hls/HlsBounds.h"
#include "hls/UpstreamRequest.h"

// The kept answers and the budget they draw on. Bodies hold it too, to give back what they
// took, so it lives as long as the last of them.
class SegmentCache::Store : public ByteBudget {
  public:
    explicit Store(std::size_t capacity) : capacity_(capacity) {}

    bool take(std::size_t bytes) override {
        std::vector<std::shared_ptr<MediaBody>> dropped;  // freed once the lock is released
        std::lock_guard lock(mutex_);
        while (bytes_ + bytes > capacity_ && !recency_.empty()) {
            const auto found = kept_.find(recency_.back());
            recency_.pop_back();
            if (found == kept_.end()) continue;
            bytes_ -= std::min(bytes_, found->second.body->counted.exchange(0));
            dropped.push_back(std::move(found->second.body));
            kept_.erase(found);
        }
        if (bytes_ + bytes > capacity_) return false;
        bytes_ += bytes;
        return true;
    }

    void give(std::size_t bytes) override {
        std::lock_guard lock(mutex_);
        bytes_ -= std::min(bytes_, bytes);
    }

    // A body of the fetch under way or kept for `url`, with a reader attached; the caller
    // starts a fetch when `fresh`. A body's own lock is never taken under the store's: a
    // fetch holds its body's lock when it asks the budget for memory.
    std::shared_ptr<MediaBody> reader(const std::string& url, const std::shared_ptr<Store>& self,
                                      std::size_t maxKept, std::size_t maxAhead, int& id,
                                      bool& fresh) {
        std::shared_ptr<MediaBody> refused;  // one that could not be joined: not asked again
        while (true) {
            std::shared_ptr<MediaBody> candidate = findLocked(url, refused);
            if (!candidate) {
                // A new body, attached before anyone can see it and outside the store's lock:
                // a body's lock is never taken under the store's.
                auto body =
                    std::make_shared<MediaBody>(capacity_ > 0 ? self : nullptr, maxKept, maxAhead);
                const int attached = *body->attach();
                std::lock_guard lock(mutex_);
                const auto found = fetching_.find(url);
                if (found == fetching_.end() || found->second == refused) {
                    fetching_[url] = body;
                    id = attached;
                    fresh = true;
                    return body;
                }
                candidate = found->second;  // another reader started one meanwhile
            }
            if (const auto attached = candidate->attach()) {
                id = *attached;
                fresh = false;
                return candidate;
            }
            refused = std::move(candidate);
        }
    }

    // A body under way or kept for `url` other than `refused`; kept ones count as used.
    std::shared_ptr<MediaBody> findLocked(const std::string& url,
                                          const std::shared_ptr<MediaBody>& refused) {
        std::lock_guard lock(mutex_);
        if (const auto found = fetching_.find(url);
            found != fetching_.end() && found->second != refused) {
            return found->second;
        }
        if (const auto kept = kept_.find(url);
            kept != kept_.end() && kept->second.body != refused) {
            recency_.splice(recency_.begin(), recency_, kept->second.recency);
            return kept->second.body;
        }
        return nullptr;
    }

    void track(const std::shared_ptr<MediaBody>& body) {
        std::lock_guard lock(mutex_);
        active_.insert(body);
    }

    // The fetch ended: a whole answer is kept for later readers, anything else forgotten.
    void settle(const std::string& url, const std::shared_ptr<MediaBody>& body) {
        const auto size = static_cast<long long>(body->size());
        const bool keep = !url.empty() && body->completeAndKept();
        std::shared_ptr<MediaBody> replaced;
        std::lock_guard lock(mutex_);
        active_.erase(body);
        upstreamBytes_ += size;
        const auto found = fetching_.find(url);
        if (found == fetching_.end() || found->second != body) return;
        fetching_.erase(found);
        if (!keep) return;
        if (const auto old = kept_.find(url); old != kept_.end()) {
            bytes_ -= std::min(bytes_, old->second.body->counted.exchange(0));
            replaced = std::move(old->second.body);
            recency_.erase(old->second.recency);
            kept_.erase(old);
        }
        recency_.push_front(url);
        kept_[url] = Kept{body, recency_.begin()};
    }

    // Lets go of every body: kept bodies hold the store, so only this ends the cycle.
    void clear() {
        std::unordered_map<std::string, Kept> kept;
        std::unordered_map<std::string, std::shared_ptr<MediaBody>> fetching;
        std::set<std::shared_ptr<MediaBody>> active;
        std::lock_guard lock(mutex_);
        kept.swap(kept_);
        fetching.swap(fetching_);
        active.swap(active_);
        recency_.clear();
    }

    std::vector<std::shared_ptr<MediaBody>> active() const {
        std::lock_guard lock(mutex_);
        return {active_.begin(), active_.end()};
    }

    Stats stats() const {
        std::lock_guard lock(mutex_);
        Stats stats;
        stats.upstreamBytes = upstreamBytes_;
        stats.keptBytes = bytes_;
        stats.active = static_cast<int>(active_.size());
        return stats;
    }

  private:
    struct Kept {
        std::shared_ptr<MediaBody> body;
        std::list<std::string>::iterator recency;
    };
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, std::shared_ptr<MediaBody>> fetching_;
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> recency_;  // most recent first
    std::set<std::shared_ptr<MediaBody>> active_;
    long long upstreamBytes_ = 0;
};

namespace {

constexpr long kMediaDeadlineSeconds = 600;

}  // namespace

SegmentCache::SegmentCache(SegmentCacheConfig config)
    : config_(std::move(config)),
      store_(std::make_shared<Store>(config_.capacityBytes)),
      pool_(config_.maxFetches, config_.fetchWait, config_.clientFetches) {}

SegmentCache::~SegmentCache() {
    stop();
    store_->clear();
}

std::shared_ptr<MediaReader> SegmentCache::open(const std::string& url, const std::string& range,
                                                const std::string& client) {
    std::optional<WireRequest> request = upstreamRequest(url, config_.headerLines);
    if (!request) return nullptr;
    // A body is kept whole up to a quarter of the budget: one huge answer never empties it.
    const std::size_t maxKept = config_.capacityBytes / 4;
    std::shared_ptr<MediaBody> body;
    int id = 0;
    if (!range.empty()) {
        request->headerLines.push_back("Range: " + range);
        body = std::make_shared<MediaBody>(nullptr, 0, config_.maxAhead);
        id = *body->attach();
        fetch({}, body, std::move(*request), client);
    } else {
        bool fresh = false;
        body = store_->reader(url, store_, maxKept, config_.maxAhead, id, fresh);
        if (fresh) {
            fetch(url, body, std::move(*request), client);
        } else {
            joined_.fetch_add(1);
        }
    }
    return std::make_shared<MediaReader>(std::move(body), id);
}

void SegmentCache::fetch(const std::string& url, const std::shared_ptr<MediaBody>& body,
                         WireRequest request, const std::string& client) {
    fetches_.fetch_add(1);
    store_->track(body);
    // A slow reader may hold a fetch back, so the deadline is long; a stall still ends it
    // sooner, and a trickling upstream cannot hold a fetch for ever.
    request.totalTimeoutSeconds = kMediaDeadlineSeconds;
    request.maxBodyBytes = kMaxSegmentBytes;
    pool_.submit(
        [store = store_, url, body, request = std::move(request)](bool timedOut) {
            if (timedOut) {
                body->finish(HttpFailure::Unavailable);
            } else if (body->abandoned()) {
                body->finish(HttpFailure::Aborted);
            } else {
                // The pool's threads live as long as the relay: each keeps its connections to
                // the CDNs open between segments, as a player does.
                thread_local TransferSession session;
                body->finish(streamTransfer(request, *body, &session));
            }
            store->settle(url, body);
        },
        client);
}

void SegmentCache::stop() {
    for (const auto& body : store_->active()) body->cancel();
    pool_.stop();
}

SegmentCache::Stats SegmentCache::stats() const {
    Stats stats = store_->stats();
    stats.fetches = fetches_.load();
    stats.joined = joined_.load();
    return stats;
}
