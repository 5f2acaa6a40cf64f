/*
 * Keeps recent events in a bounded deque, newest first, guarded by one mutex, since delivery
 * threads and readers share it. add pushes to the front, trims the back to keep_ and counts every
 * event ever added. result attaches one outcome per delivery to the entry with that id. since
 * hands a caller the events it has not yet seen by comparing its counter with that running total.
 * json renders every kept entry together with its outcomes.
 */
#include "watch/EventLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>

void EventLog::add(const WatchEvent& event) {
    std::lock_guard lock(mutex_);
    entries_.push_front({event.id, watchEventJson(event), {}});
    ++added_;
    while (entries_.size() > keep_) entries_.pop_back();
}

std::vector<std::string> EventLog::since(std::uint64_t& seen) const {
    std::lock_guard lock(mutex_);
    // min keeps a counter ahead of added_ from underflowing: it gives zero fresh events.
    const std::uint64_t fresh = added_ - std::min(seen, added_);
    // With 250 added, 200 kept and seen 240, 10 are given. With seen 40, the 210 fresh are cut to
    // the 200 kept.
    const std::size_t given =
        static_cast<std::size_t>(std::min<std::uint64_t>(fresh, entries_.size()));
    std::vector<std::string> lines;
    // Walks from index given-1 down to 0, so the oldest of the fresh events comes first.
    for (std::size_t i = given; i-- > 0;) lines.push_back(entries_[i].eventJson);
    seen = added_;
    return lines;
}

void EventLog::result(const std::string& eventId, const std::string& delivery,
                      const std::string& outcome, int tries) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        // An event that has left the log matches nothing, and its result is dropped.
        if (entry.id != eventId) continue;
        for (Entry::Result& known : entry.results) {
            // A later outcome for the same delivery overwrites the earlier outcome and tries, so
            // each delivery appears once.
            if (known.delivery == delivery) {
                known.outcome = outcome;
                known.tries = tries;
                return;
            }
        }
        entry.results.push_back({delivery, outcome, tries});
        return;
    }
}

std::string EventLog::json() const {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        nlohmann::ordered_json event =
            nlohmann::ordered_json::parse(entry.eventJson, nullptr, false);
        nlohmann::ordered_json deliveries = nlohmann::ordered_json::array();
        for (const Entry::Result& result : entry.results) {
            deliveries.push_back(
                {{"to", result.delivery}, {"outcome", result.outcome}, {"tries", result.tries}});
        }
        event["deliveries"] = std::move(deliveries);
        events.push_back(std::move(event));
    }
    // The replace handler swaps bytes that are not valid UTF-8 instead of throwing.
    return nlohmann::ordered_json{{"events", std::move(events)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::size_t EventLog::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
