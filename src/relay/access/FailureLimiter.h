#pragma once

#include <atomic>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// Wrong keys counted per client address (an IPv6 client by its /64): after `limit` within a
// minute the client is refused until the oldest of them is a minute old. At most `maxClients`
// are remembered; past that the one heard from least recently is forgotten.
class FailureLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    explicit FailureLimiter(int limit = 10, std::size_t maxClients = 10000)
        : limit_(limit), maxClients_(maxClients) {}

    // Whether the client is refused now; `retryAfter` says for how long.
    bool blocked(const std::string& client, std::chrono::seconds& retryAfter,
                 Clock::time_point now = Clock::now());
    void failed(const std::string& client, Clock::time_point now = Clock::now());

  private:
    void forgetOld(std::deque<Clock::time_point>& failures, Clock::time_point now) const;

    const int limit_;
    const std::size_t maxClients_;
    std::mutex mutex_;
    std::map<std::string, std::deque<Clock::time_point>> failures_;
    std::atomic<bool> anyFailure_{false};
};
