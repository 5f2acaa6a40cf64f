/*
 * Keeps the times of each client's recent wrong keys, per budget key, under one mutex. failed
 * records one failure and trims the list. blocked ages the list and refuses the client once it
 * holds limit_ entries. An atomic flag, set by the first failure and never cleared here, lets
 * blocked skip the lock until any failure has happened.
 */
#include "relay/access/FailureLimiter.h"

#include "relay/server/ClientBudget.h"

namespace {

constexpr std::chrono::seconds kWindow{60};

}  // namespace

// An entry exactly 60 s old no longer counts.
void FailureLimiter::forgetOld(std::deque<Clock::time_point>& failures,
                               Clock::time_point now) const {
    while (!failures.empty() && now - failures.front() >= kWindow) failures.pop_front();
}

bool FailureLimiter::blocked(const std::string& client, std::chrono::seconds& retryAfter,
                             Clock::time_point now) {
    // No wrong key yet: nothing to look up, and no lock the event loops would share.
    if (!anyFailure_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mutex_);
    const auto found = failures_.find(budgetKeyOf(client));
    if (found == failures_.end()) return false;
    forgetOld(found->second, now);
    if (static_cast<int>(found->second.size()) < limit_) return false;
    // Truncating to whole seconds could give too short a wait, so one second is added: an oldest
    // failure 45.5 s ago gives 14 + 1 = 15.
    retryAfter =
        std::chrono::duration_cast<std::chrono::seconds>(kWindow - (now - found->second.front())) +
        std::chrono::seconds(1);
    return true;
}

void FailureLimiter::failed(const std::string& client, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    anyFailure_.store(true, std::memory_order_release);
    const std::string key = budgetKeyOf(client);
    // A new client arriving when the map is full first evicts one: a client whose list has aged to
    // empty, else the one whose latest failure is oldest.
    if (!failures_.count(key) && failures_.size() >= maxClients_) {
        auto quietest = failures_.begin();
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (it->second.empty() ||
                (!quietest->second.empty() && it->second.back() < quietest->second.back()))
                quietest = it;
        }
        failures_.erase(quietest);
    }
    auto& failures = failures_[key];
    forgetOld(failures, now);
    failures.push_back(now);
    // No more kept than it takes to refuse.
    while (static_cast<int>(failures.size()) > limit_) failures.pop_front();
}
