/*
 * Charges each client tokens for fresh upstream work, keyed by address after IPv4-mapped IPv6 is
 * folded to IPv4 and other IPv6 to its /64. take refills a bucket lazily from the time since its
 * last use, and one mutex guards a hash map whose values point into a recency list, which gives
 * least-recently-used eviction. withinBudget turns a refusal into a 429 with Retry-After.
 */
#include "relay/server/ClientBudget.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cmath>

std::string budgetKeyOf(const std::string& client) {
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(client, error);
    if (error || !address.is_v6()) return client;
    const boost::asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    }
    boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    // Zeroes the low 64 bits: 2001:db8:0:0:1:2:3:4 becomes "2001:db8::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

ClientBudget::ClientBudget(double perSecond, double burst, std::size_t maxClients)
    : perSecond_(perSecond),
      burst_(std::max(1.0, burst)),
      maxClients_(std::max<std::size_t>(1, maxClients)) {}

bool ClientBudget::take(const std::string& client, double cost, std::chrono::seconds& retryAfter) {
    // No bucket is created or touched here.
    if (perSecond_ <= 0 || cost <= 0) return true;
    // Otherwise a cost above burst could never pass: burst 10, cost 15 charges 10.
    cost = std::min(cost, burst_);  // never more than a full bucket can give
    const std::string key = budgetKeyOf(client);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        // Evicts from the back, the least recently used, so the map and list never exceed
        // maxClients_.
        if (buckets_.size() >= maxClients_) {
            buckets_.erase(recency_.back().key);
            recency_.pop_back();
        }
        // A new client starts with a full bucket.
        recency_.push_front(Bucket{key, burst_, now});
        found = buckets_.emplace(key, recency_.begin()).first;
    } else {
        // splice moves the node without invalidating the iterator the map holds.
        recency_.splice(recency_.begin(), recency_, found->second);
    }
    Bucket& bucket = *found->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    // perSecond 2, 3 s idle, 1 token left: 7, capped at burst.
    bucket.tokens = std::min(burst_, bucket.tokens + elapsed * perSecond_);
    bucket.updated = now;
    if (bucket.tokens >= cost) {
        bucket.tokens -= cost;
        return true;
    }
    // A refused request still records its refill. Cost 1, tokens 0.25, perSecond 0.5 gives 1.5 s,
    // rounded up to 2.
    const double wait = (cost - bucket.tokens) / perSecond_;
    retryAfter = std::chrono::seconds(std::max(1LL, static_cast<long long>(std::ceil(wait))));
    return false;
}

std::size_t ClientBudget::clients() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

bool withinBudget(ClientBudget& budget, const std::string& client, int cost,
                  const RelayReply& reply) {
    std::chrono::seconds retryAfter{0};
    if (cost <= 0 || budget.take(client, cost, retryAfter)) return true;
    RelayResponse response = textAnswer(429, "too many new requests from this address; slow down");
    response.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
    reply(std::move(response));
    return false;
}
