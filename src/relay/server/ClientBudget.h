#pragma once

#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "relay/server/RelayMessages.h"

// How much fresh upstream work each client may cause: a bucket of tokens per client, refilled
// at `perSecond` up to `burst`. Cached answers cost nothing, so only a client that keeps asking
// for what nobody asked before is held back. An IPv6 client is its /64: one host has that many
// addresses to hand.
class ClientBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // `perSecond` 0 switches the budget off. At most `maxClients` buckets are kept; beyond
    // that the least recently used one goes, so a crowd of new addresses never resets the
    // buckets of clients still asking.
    ClientBudget(double perSecond, double burst, std::size_t maxClients = 65536);

    // Takes `cost` tokens from the client's bucket; when it holds too few, takes nothing and
    // says in `retryAfter` how long until it would (at least 1 s).
    bool take(const std::string& client, double cost, std::chrono::seconds& retryAfter);

    std::size_t clients() const;

  private:
    struct Bucket {
        std::string key;
        double tokens = 0;
        Clock::time_point updated;
    };
    using Recency = std::list<Bucket>;  // most recently used first

    const double perSecond_;
    const double burst_;
    const std::size_t maxClients_;
    mutable std::mutex mutex_;
    Recency recency_;
    std::unordered_map<std::string, Recency::iterator> buckets_;
};

// Whom a budget charges for a request from `client`: an IPv4 address itself (also when written
// as IPv4-mapped IPv6), an IPv6 address's /64, any other text unchanged.
std::string budgetKeyOf(const std::string& client);

// False, with a 429 sent, when the client has spent its budget for `cost` fresh requests.
bool withinBudget(ClientBudget& budget, const std::string& client, int cost,
                  const RelayReply& reply);
