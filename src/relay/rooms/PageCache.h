#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/CategoryPage.h"
#include "service/ServiceEndpoints.h"

struct PageCacheConfig {
    std::chrono::milliseconds lifetime{300000};
    // After a failed fetch the page is asked again no sooner than this, and its last good
    // rows are served meanwhile.
    std::chrono::milliseconds retryAfter{5000};
    long long maxBodyBytes = 8LL << 20;
    std::size_t capacityBytes = 32u << 20;
};

// Category pages kept for a while, so that a playlist costs the service one fetch per page
// per lifetime however many clients subscribe. A failed fetch is never kept as an empty page:
// the last good rows stay until a fetch succeeds (stale-if-error). Fetching blocks: call `rows`
// from the relay's page worker; the other members may be called from any thread.
class PageCache {
  public:
    using Rows = std::shared_ptr<const std::vector<StreamerRow>>;
    struct Page {
        Rows rows;            // null when no fetch of the page ever succeeded
        std::string trouble;  // why the latest fetch failed; empty when it did not
        bool timedOut = false;
        std::chrono::system_clock::time_point fetchedAt;  // of the rows, by the wall clock
        HttpOutcome outcome;                              // of the latest fetch
        bool fetched = false;                             // this call asked the service
    };
    struct PageStatus {
        int page = 0;
        double ageSeconds = -1;  // of the rows served; -1 when there are none
        std::string trouble;
    };

    PageCache(ServiceEndpoints endpoints, PageCacheConfig config);

    // The page, fetched anew when due, or when older than `maxAge` if one is given. `skipFetch`
    // serves what is kept without asking (the service was just found down).
    Page rows(int page, bool skipFetch = false,
              std::optional<std::chrono::milliseconds> maxAge = std::nullopt);
    // Whether `rows` would ask the service now, non-zero only for the first caller until the
    // page is fetched or the claim is given back: the one request that pays for the fetch,
    // however many wait for it.
    std::uint64_t claim(int page);
    // Gives back a claim whose fetch never ran (refused, timed out, skipped in an outage), so
    // that the next request pays for the page.
    void release(int page, std::uint64_t claim);
    std::vector<PageStatus> status() const;
    // The rows of every page kept now, by page number; nothing is fetched.
    std::map<int, Rows> keptRows() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Rows rows;
        Clock::time_point fetchedAt;
        std::chrono::system_clock::time_point wallFetchedAt;
        std::string trouble;
        bool timedOut = false;
        Clock::time_point failedAt;
        Clock::time_point used;
        std::size_t bytes = 0;
        std::uint64_t claim = 0;  // the claim of the request that will fetch it; 0: none
        HttpOutcome outcome;
    };
    bool dueLocked(const Entry& entry, Clock::time_point now) const;
    void evictBeyondCapacity(int keep);

    const ServiceEndpoints endpoints_;
    const PageCacheConfig config_;
    mutable std::mutex mutex_;
    std::map<int, Entry> pages_;
    std::size_t bytes_ = 0;
    std::uint64_t nextClaim_ = 0;
};

// The pages one request claimed; whatever was not fetched by the time it goes is given back.
class PageClaims {
  public:
    explicit PageClaims(PageCache& pages) : pages_(pages) {}
    ~PageClaims() {
        for (const auto& [page, claim] : held_) pages_.release(page, claim);
    }
    PageClaims(const PageClaims&) = delete;
    PageClaims& operator=(const PageClaims&) = delete;

    void claim(int page) {
        if (const std::uint64_t claim = pages_.claim(page)) held_.emplace_back(page, claim);
    }
    // How many pages this request is the one to pay for.
    int count() const { return static_cast<int>(held_.size()); }

  private:
    PageCache& pages_;
    std::vector<std::pair<int, std::uint64_t>> held_;
};
