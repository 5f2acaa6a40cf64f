#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/EventDelivery.h"
#include "watch/EventLog.h"

struct RetryPolicy {
    int retries = 3;                               // attempts after the first
    std::chrono::milliseconds firstBackoff{2000};  // doubled for each further retry
};

// Sends every event to every delivery, each delivery on a thread of its own so that a slow or
// failing one holds up neither the others nor whoever raised the event. Queues are bounded:
// past `maxQueued` the oldest waiting event is dropped and counted.
class DeliveryQueue {
  public:
    struct Status {
        std::string delivery;
        long long delivered = 0;
        long long failed = 0;
        long long dropped = 0;
        std::string lastFailure;  // empty when the last attempt delivered
    };

    DeliveryQueue(std::vector<std::unique_ptr<EventDelivery>> deliveries, EventLog& log,
                  RetryPolicy retry = {}, std::size_t maxQueued = 1000);
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Logs the event and queues it for every delivery; returns at once.
    void send(const WatchEvent& event);
    std::vector<Status> status() const;
    bool empty() const { return lanes_.empty(); }
    // Delivers what is queued, retries cut short, for up to 5 s; then ends the threads.
    void stop();

  private:
    struct Lane;
    void run(Lane& lane);

    EventLog& log_;
    const RetryPolicy retry_;
    const std::size_t maxQueued_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};
