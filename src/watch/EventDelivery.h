#pragma once

#include <string>

#include "watch/WatchEvent.h"

// One way of telling someone of an event. deliver() makes one attempt; the queue retries.
class EventDelivery {
  public:
    struct Attempt {
        bool delivered = false;
        bool worthRetrying = false;  // an outage or a 5xx, not a refusal
        std::string detail;          // "200", "http-500", "unreachable", ...
    };
    virtual ~EventDelivery() = default;
    // What it is, fit to show: "webhook http://host:port/path".
    virtual std::string name() const = 0;
    virtual Attempt deliver(const WatchEvent& event) = 0;
};
