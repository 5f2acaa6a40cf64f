/*
 * Keeps fetched category pages per page number under one mutex, refetching one only when it is
 * due, too old for the caller, or never fetched. `claim` and `release` mark which request pays for
 * the next fetch; `rows` clears the claim once it has fetched. `rows` drops the lock while the
 * service is asked, so other members keep answering during a slow fetch. A failed fetch leaves the
 * last good rows in place beside the trouble. Pages least recently used are evicted once the rough
 * byte count passes the capacity.
 */
#include "relay/rooms/PageCache.h"

namespace {

// A rough cost: 64 for the page, plus each row's struct size and text lengths; an empty page costs
// 64.
std::size_t bytesOf(const std::vector<StreamerRow>& rows) {
    std::size_t bytes = 64;
    for (const StreamerRow& row : rows) {
        bytes += sizeof(StreamerRow) + row.ordinal.size() + row.room.size() + row.title.size() +
                 row.streamer.size() + row.permanent.size();
    }
    return bytes;
}

}  // namespace

PageCache::PageCache(ServiceEndpoints endpoints, PageCacheConfig config)
    : endpoints_(std::move(endpoints)), config_(config) {}

bool PageCache::dueLocked(const Entry& entry, Clock::time_point now) const {
    // A failed page is due again only `retryAfter` after the failure, even when it has rows:
    // failed at t with a 5 s retry, it is due from t+5 s.
    if (!entry.trouble.empty()) return now - entry.failedAt >= config_.retryAfter;
    return !entry.rows || now - entry.fetchedAt >= config_.lifetime;
}

std::uint64_t PageCache::claim(int page) {
    std::lock_guard lock(mutex_);
    Entry& entry = pages_[page];
    // Zero both when another request already holds the claim and when the page is not due; the
    // entry is created either way.
    if (entry.claim != 0 || !dueLocked(entry, Clock::now())) return 0;
    entry.claim = ++nextClaim_;
    return entry.claim;
}

void PageCache::release(int page, std::uint64_t claim) {
    std::lock_guard lock(mutex_);
    const auto found = pages_.find(page);
    // Only the matching claim is cleared, so a stale release cannot free a claim taken later.
    if (found != pages_.end() && found->second.claim == claim) found->second.claim = 0;
}

PageCache::Page PageCache::rows(int page, bool skipFetch,
                                std::optional<std::chrono::milliseconds> maxAge) {
    {
        std::lock_guard lock(mutex_);
        const auto found = pages_.find(page);
        const Clock::time_point now = Clock::now();
        // Applies only to good rows: with a 60 s `maxAge`, rows 90 s old are refetched though the
        // 300 s lifetime has not run out.
        const bool tooOld = maxAge && found != pages_.end() && found->second.rows &&
                            found->second.trouble.empty() &&
                            now - found->second.fetchedAt >= *maxAge;
        // `skipFetch` serves any kept entry, due or not.
        if (found != pages_.end() && (skipFetch || (!dueLocked(found->second, now) && !tooOld))) {
            found->second.used = now;
            return {found->second.rows,          found->second.trouble, found->second.timedOut,
                    found->second.wallFetchedAt, found->second.outcome, false};
        }
        // Nothing kept and no fetch: null rows, `fetched` false.
        if (skipFetch) return {};
    }
    // The lock is not held here, so concurrent callers for the same page may each fetch it.
    CategoryPageAnswer answer = fetchCategoryPageRows(page, endpoints_, config_.maxBodyBytes);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    Entry& entry = pages_[page];
    entry.used = now;
    entry.claim = 0;
    entry.outcome = answer.outcome;
    if (answer.answered()) {
        bytes_ -= entry.bytes;
        entry.bytes = bytesOf(answer.rows);
        bytes_ += entry.bytes;
        entry.rows = std::make_shared<const std::vector<StreamerRow>>(std::move(answer.rows));
        entry.fetchedAt = now;
        entry.wallFetchedAt = std::chrono::system_clock::now();
        entry.trouble.clear();
        entry.timedOut = false;
    } else {
        entry.trouble = troubleOf(answer.outcome);
        entry.timedOut = answer.outcome.failure == HttpFailure::Timeout;
        entry.failedAt = now;
    }
    const Page result{entry.rows,          entry.trouble, entry.timedOut,
                      entry.wallFetchedAt, entry.outcome, true};
    // The page just answered is spared, so it stays even when it alone passes the capacity.
    evictBeyondCapacity(page);
    return result;
}

void PageCache::evictBeyondCapacity(int keep) {
    while (bytes_ > config_.capacityBytes) {
        auto oldest = pages_.end();
        for (auto at = pages_.begin(); at != pages_.end(); ++at) {
            if (at->first == keep) continue;
            if (oldest == pages_.end() || at->second.used < oldest->second.used) oldest = at;
        }
        // Only the kept page is left; stop rather than loop forever.
        if (oldest == pages_.end()) return;
        bytes_ -= oldest->second.bytes;
        pages_.erase(oldest);
    }
}

std::vector<PageCache::PageStatus> PageCache::status() const {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    std::vector<PageStatus> pages;
    for (const auto& [page, entry] : pages_) {
        PageStatus status{page, -1, entry.trouble};
        if (entry.rows)
            status.ageSeconds = std::chrono::duration<double>(now - entry.fetchedAt).count();
        pages.push_back(status);
    }
    return pages;
}

std::map<int, PageCache::Rows> PageCache::keptRows() const {
    std::lock_guard lock(mutex_);
    std::map<int, Rows> kept;
    for (const auto& [page, entry] : pages_) {
        if (entry.rows) kept[page] = entry.rows;
    }
    return kept;
}
