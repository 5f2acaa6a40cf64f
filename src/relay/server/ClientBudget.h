#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// How much fresh upstream work each client may cause: a bucket of tokens per client address,
// refilled at `perSecond` up to `burst`. Cached answers cost nothing, so only a client that
// keeps asking for what nobody asked before is held back.
class ClientBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // `perSecond` 0 switches the budget off. At most `maxClients` buckets are kept; beyond
    // that, full ones are forgotten first.
    ClientBudget(double perSecond, double burst, std::size_t maxClients = 65536);

    // Takes `cost` tokens from the client's bucket; when it holds too few, takes nothing and
    // says in `retryAfter` how long until it would (at least 1 s).
    bool take(const std::string& client, double cost, std::chrono::seconds& retryAfter);

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    void forgetSome(Clock::time_point now);

    const double perSecond_;
    const double burst_;
    const std::size_t maxClients_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};
