#include "relay/server/ClientBudget.h"

#include <algorithm>
#include <cmath>

ClientBudget::ClientBudget(double perSecond, double burst, std::size_t maxClients)
    : perSecond_(perSecond), burst_(std::max(1.0, burst)), maxClients_(maxClients) {}

bool ClientBudget::take(const std::string& client, double cost, std::chrono::seconds& retryAfter) {
    if (perSecond_ <= 0 || cost <= 0) return true;
    cost = std::min(cost, burst_);  // never more than a full bucket can give
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    auto found = buckets_.find(client);
    if (found == buckets_.end()) {
        if (buckets_.size() >= maxClients_) forgetSome(now);
        found = buckets_.emplace(client, Bucket{burst_, now}).first;
    }
    Bucket& bucket = found->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(burst_, bucket.tokens + elapsed * perSecond_);
    bucket.updated = now;
    if (bucket.tokens >= cost) {
        bucket.tokens -= cost;
        return true;
    }
    const double wait = (cost - bucket.tokens) / perSecond_;
    retryAfter = std::chrono::seconds(std::max(1LL, static_cast<long long>(std::ceil(wait))));
    return false;
}

void ClientBudget::forgetSome(Clock::time_point now) {
    // A full bucket is what a new one would be: forgetting it changes nothing.
    std::erase_if(buckets_, [&](const auto& entry) {
        const double elapsed = std::chrono::duration<double>(now - entry.second.updated).count();
        return entry.second.tokens + elapsed * perSecond_ >= burst_;
    });
    // Every client busy at once: start afresh rather than grow without bound.
    if (buckets_.size() >= maxClients_) buckets_.clear();
}
