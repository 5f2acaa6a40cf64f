#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "relay/stream/MediaBody.h"
#include "service/WorkerPool.h"

struct SegmentCacheConfig {
    std::size_t capacityBytes = 64u << 20;  // 0: nothing is kept, every reader fetches its own
    int maxFetches = 128;                   // upstream media fetches at once
    int clientFetches = 8;                  // of them for one client
    std::chrono::milliseconds fetchWait{10000};
    std::size_t maxAhead = 512 * 1024;  // what a reader that falls behind may leave unread
    std::vector<std::string> headerLines;
};

// The media a room's viewers ask for (segments, keys, init sections), fetched from upstream
// once however many ask: a reader joins the fetch under way, or reads the answer kept from
// it, and takes the bytes as they arrive. Answers are kept within a memory budget, least
// recently used leaving first.
class SegmentCache {
  public:
    explicit SegmentCache(SegmentCacheConfig config);
    ~SegmentCache();
    SegmentCache(const SegmentCache&) = delete;
    SegmentCache& operator=(const SegmentCache&) = delete;

    // A reader of the media at `url`. With a `range` ("bytes=..."), a fetch of its own that is
    // never kept. Null when the address cannot be fetched at all.
    std::shared_ptr<MediaReader> open(const std::string& url, const std::string& range,
                                      const std::string& client);
    // Ends every fetch; readers see their bodies fail.
    void stop();

    struct Stats {
        long long fetches = 0;        // upstream fetches started
        long long joined = 0;         // readers served by another's fetch
        long long upstreamBytes = 0;  // body bytes fetched
        std::size_t keptBytes = 0;
        int active = 0;
    };
    Stats stats() const;

    class Store;

  private:
    void fetch(const std::string& url, const std::shared_ptr<MediaBody>& body, WireRequest request,
               const std::string& client);

    const SegmentCacheConfig config_;
    std::shared_ptr<Store> store_;
    WorkerPool pool_;
    std::atomic<long long> fetches_{0};
    std::atomic<long long> joined_{0};
};
