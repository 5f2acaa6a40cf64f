// The worker pool shared by the relay and the CLI: keys take turns, a key's limit holds, and a
// job that waits too long is given up.
#include "service/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holds a worker until released.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();

    // Gives the pool a job under `key` that holds its worker, and returns once it runs.
    void hold(WorkerPool& pool, const std::string& key = {}) {
        auto running = std::make_shared<std::promise<void>>();
        auto started = running->get_future();
        pool.submit(
            [running, held = opened](bool) {
                running->set_value();
                held.wait();
            },
            key);
        started.wait();
    }
};

TEST(WorkerPool, KeysTakeTurnsWhateverTheOrderTheyCameIn) {
    WorkerPool pool(1, 60s);
    Gate gate;
    gate.hold(pool);  // the one worker is taken: everything below queues
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> last;
    auto job = [&](std::string name, bool final = false) {
        return [&, name, final](bool timedOut) {
            ASSERT_FALSE(timedOut);
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            if (final) last.set_value();
        };
    };
    pool.submit(job("a1"), "a");
    pool.submit(job("a2"), "a");
    pool.submit(job("a3", true), "a");
    pool.submit(job("b1"), "b");
    pool.submit(job("c1"), "c");
    pool.submit(job("b2"), "b");
    gate.open.set_value();
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    pool.stop();
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
}

TEST(WorkerPool, AKeyAtItsLimitWaitsWhileOthersUseTheFreeWorkers) {
    WorkerPool pool(3, 60s, 1);
    Gate gate;
    std::atomic<bool> secondRan{false};
    gate.hold(pool, "flood");
    pool.submit([&](bool) { secondRan = true; }, "flood");
    std::promise<void> otherRan;
    pool.submit([&](bool) { otherRan.set_value(); }, "other");
    // Two workers are free, yet only the other key may use one.
    EXPECT_EQ(otherRan.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(secondRan.load());
    gate.open.set_value();
    pool.stop();
    EXPECT_TRUE(secondRan.load());
}

TEST(WorkerPool, AJobNoWorkerTakesInTimeIsGivenUp) {
    WorkerPool pool(1, 100ms);
    Gate gate;
    // The one worker holds the first job before the second comes: only that one can wait.
    gate.hold(pool);
    std::promise<bool> outcome;
    pool.submit([&](bool timedOut) { outcome.set_value(timedOut); }, "late");
    auto given = outcome.get_future();
    ASSERT_EQ(given.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(given.get());
    gate.open.set_value();
}

}  // namespace
