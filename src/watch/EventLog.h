#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "watch/WatchEvent.h"

// The last events and what became of each delivery of them, newest first.
class EventLog {
  public:
    explicit EventLog(std::size_t keep = 200) : keep_(keep) {}

    void add(const WatchEvent& event);
    // One delivery's outcome: "delivered", or "failed: why", after `tries` attempts.
    void result(const std::string& eventId, const std::string& delivery, const std::string& outcome,
                int tries);
    // {"events": [{...event, "deliveries": [{"to", "outcome", "tries"}]}]}
    std::string json() const;
    std::size_t size() const;
    // The events added since the caller last looked (`seen`, counted over the whole run, not
    // the kept ones), oldest first, each as its JSON without deliveries; `seen` moves on.
    // Events that left the log before the look are not there to give.
    std::vector<std::string> since(std::uint64_t& seen) const;

  private:
    struct Entry {
        std::string id;
        std::string eventJson;
        struct Result {
            std::string delivery;
            std::string outcome;
            int tries = 0;
        };
        std::vector<Result> results;
    };
    const std::size_t keep_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;  // newest first
    std::uint64_t added_ = 0;    // every event ever added
};
