/*
 * Relays each event to every delivery through a lane of its own: a queue, a thread and counters
 * behind the lane's mutex. send logs the event and appends it to each lane, dropping the oldest
 * when a lane is full; run delivers events one at a time, retrying with a doubling back-off
 * outside the lock. stop marks every lane and joins the threads, giving queued events five more
 * seconds before they are dropped, and status copies each lane's counters under its lock.
 */
#include "watch/DeliveryQueue.h"

// Lanes are held by unique_ptr because the mutex and condition variable cannot move, and each
// thread keeps a reference to its lane.
struct DeliveryQueue::Lane {
    std::unique_ptr<EventDelivery> delivery;
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<WatchEvent> queue;
    bool stopping = false;
    std::chrono::steady_clock::time_point giveUpAt{};  // once stopping: what waits past it goes
    Status status;
    std::thread thread;
};

DeliveryQueue::DeliveryQueue(std::vector<std::unique_ptr<EventDelivery>> deliveries, EventLog& log,
                             RetryPolicy retry, std::size_t maxQueued)
    : log_(log), retry_(retry), maxQueued_(maxQueued) {
    for (auto& delivery : deliveries) {
        auto lane = std::make_unique<Lane>();
        lane->name = delivery->name();
        lane->status.delivery = lane->name;
        lane->delivery = std::move(delivery);
        lanes_.push_back(std::move(lane));
    }
    // The threads start only once every lane is in place, so lanes_ no longer changes under a
    // running thread.
    for (auto& lane : lanes_) lane->thread = std::thread([this, &lane = *lane] { run(lane); });
}

DeliveryQueue::~DeliveryQueue() { stop(); }

void DeliveryQueue::send(const WatchEvent& event) {
    log_.add(event);
    for (auto& lane : lanes_) {
        {
            std::lock_guard lock(lane->mutex);
            if (lane->stopping) continue;
            // A full lane loses its oldest event, logged as dropped, before the new one goes in,
            // so the newest events win.
            if (lane->queue.size() >= maxQueued_) {
                log_.result(lane->queue.front().id, lane->name, "dropped: too many waiting", 0);
                lane->queue.pop_front();
                ++lane->status.dropped;
            }
            lane->queue.push_back(event);
        }
        // Notified after the lock is released, so the woken thread does not block on it at once.
        lane->wake.notify_all();
    }
}

void DeliveryQueue::run(Lane& lane) {
    std::unique_lock lock(lane.mutex);
    while (true) {
        lane.wake.wait(lock, [&] { return lane.stopping || !lane.queue.empty(); });
        // The wait only ends on an empty queue when stopping, so the thread finishes.
        if (lane.queue.empty()) return;
        if (lane.stopping && std::chrono::steady_clock::now() >= lane.giveUpAt) {
            // A stop is not held up by a receiver that does not answer.
            for (const WatchEvent& left : lane.queue)
                log_.result(left.id, lane.name, "dropped: stopping", 0);
            lane.status.dropped += static_cast<long long>(lane.queue.size());
            lane.queue.clear();
            return;
        }
        const WatchEvent event = std::move(lane.queue.front());
        lane.queue.pop_front();
        // Delivery and back-off run without the lock, so send and status are not held up by a slow
        // receiver.
        lock.unlock();
        EventDelivery::Attempt attempt;
        int tries = 0;
        std::chrono::milliseconds backoff = retry_.firstBackoff;
        while (true) {
            attempt = lane.delivery->deliver(event);
            ++tries;
            // tries counts attempts, so retries of 2 allow three; with a first back-off of 100 ms
            // the waits are 100 and then 200 ms.
            if (attempt.delivered || !attempt.worthRetrying || tries > retry_.retries) break;
            // Waits out the back-off, or less when the relay is stopping.
            std::unique_lock waitLock(lane.mutex);
            // True once stop is called, which ends retrying with the last attempt's result.
            if (lane.wake.wait_for(waitLock, backoff, [&] { return lane.stopping; })) break;
            backoff *= 2;
        }
        log_.result(event.id, lane.name,
                    attempt.delivered ? "delivered" : "failed: " + attempt.detail, tries);
        lock.lock();
        if (attempt.delivered) {
            ++lane.status.delivered;
            lane.status.lastFailure.clear();
        } else {
            ++lane.status.failed;
            lane.status.lastFailure = attempt.detail;
        }
    }
}

std::vector<DeliveryQueue::Status> DeliveryQueue::status() const {
    std::vector<Status> all;
    for (const auto& lane : lanes_) {
        std::lock_guard lock(lane->mutex);
        all.push_back(lane->status);
    }
    return all;
}

void DeliveryQueue::stop() {
    for (auto& lane : lanes_) {
        {
            std::lock_guard lock(lane->mutex);
            // The deadline is set on the first call only, so the destructor's stop after an
            // explicit one does not push it back.
            if (!lane->stopping)
                lane->giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            lane->stopping = true;
        }
        lane->wake.notify_all();
    }
    for (auto& lane : lanes_) {
        // A joined thread is no longer joinable, so a second stop passes through.
        if (lane->thread.joinable()) lane->thread.join();
    }
}
