#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "http/HttpFailure.h"
#include "service/StreamerRow.h"
#include "watch/ProgrammeStarts.h"
#include "watch/WatchEvent.h"
#include "watch/WatchRule.h"

struct WatchConfig {
    std::chrono::milliseconds interval{60000};
    double jitter = 0.2;             // each interval is drawn from ±20 % of it
    int pageRequestsPerMinute = 30;  // the most the watch asks of the service
    std::chrono::milliseconds longestBackoff{15 * 60 * 1000};
    int searchPages = 16;  // where rooms named by number are looked for
};

// One category page as the poller gets it: from the service, or from a cache that shares it.
struct WatchPage {
    std::vector<StreamerRow> rows;
    HttpOutcome outcome;
    bool fetched = true;  // false: served from a cache, no request made
};

class WatchPageSource {
  public:
    virtual ~WatchPageSource() = default;
    // The page, no older than `maxAge`.
    virtual WatchPage page(int number, std::chrono::milliseconds maxAge) = 0;
};

// The one poller behind every watch rule: it reads only the pages the rules need, one look per
// interval (with jitter), never more page requests than the budget allows, and backs off
// (doubling, up to a limit) while the service refuses (403, 412, 429) or is out, saying so
// once. Time is given to it, so that hours can be run in a test.
class WatchPoller {
  public:
    using Clock = std::chrono::steady_clock;
    using Rules = std::function<std::vector<WatchRule>()>;
    using Starts = std::function<void(const WatchRule&, const ProgrammeStarts::Start&)>;
    using Say = std::function<void(const std::string&)>;

    WatchPoller(WatchConfig config, WatchPageSource& source, Rules rules, Starts starts, Say say,
                std::uint32_t seed = std::random_device{}());

    // Told of every programme start seen, matching a rule or not (a recording's titles).
    void onEveryStart(std::function<void(const ProgrammeStarts::Start&)> seen) {
        everyStart_ = std::move(seen);
    }
    // Does what is due at `now`; returns when to call again.
    Clock::time_point step(Clock::time_point now);

    // Its figures, from any thread.
    std::chrono::milliseconds backoff() const;
    long long pageRequests() const { return requests_.load(); }
    long long looks() const { return looks_.load(); }
    std::string state() const;  // "ok", or what it is backing off from

  private:
    std::vector<int> pagesNeeded(const std::vector<WatchRule>& rules) const;
    void startLook(Clock::time_point now);
    void endLook(Clock::time_point now, bool whole);
    void refill(Clock::time_point now);
    Clock::time_point nextToken(Clock::time_point now) const;
    std::chrono::milliseconds jittered(std::chrono::milliseconds interval);

    const WatchConfig config_;
    WatchPageSource& source_;
    Rules rules_;
    Starts starts_;
    Say say_;
    std::function<void(const ProgrammeStarts::Start&)> everyStart_;
    std::mt19937 random_;
    ProgrammeStarts programmes_;
    std::vector<WatchRule> lookRules_;
    std::deque<int> pending_;   // pages of the look in progress
    std::set<int> searchOnly_;  // of them, those read only to find rooms named by number
    std::set<std::string> wantedRooms_;
    bool looking_ = false;
    Clock::time_point nextLook_{};
    double tokens_;
    Clock::time_point refilledAt_{};
    bool started_ = false;
    mutable std::mutex figures_;  // backoff_ and trouble_, read by other threads
    std::chrono::milliseconds backoff_{0};
    std::string trouble_;
    std::atomic<long long> requests_{0};
    std::atomic<long long> looks_{0};
};
