#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "service/WorkerPool.h"

// Runs `work` for items 0..count-1 on at most `jobs` threads at once and hands each result to
// `deliver` in item order, as soon as every earlier item has been delivered. `deliver` runs on
// the calling thread.
template <typename Result>
void runInOrder(std::size_t count, int jobs, const std::function<Result(std::size_t)>& work,
                const std::function<void(std::size_t, const Result&)>& deliver) {
    std::vector<std::optional<Result>> results(count);
    std::mutex mutex;
    std::condition_variable arrived;
    {
        // No job is ever given up: a room waits its turn however long the others take.
        WorkerPool pool(static_cast<int>(std::min<std::size_t>(count, std::max(1, jobs))),
                        std::chrono::milliseconds::max());
        for (std::size_t i = 0; i < count; ++i) {
            pool.submit([&, i](bool) {
                Result result = work(i);
                {
                    std::lock_guard lock(mutex);
                    results[i] = std::move(result);
                }
                arrived.notify_one();
            });
        }
        for (std::size_t next = 0; next < count; ++next) {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return results[next].has_value(); });
            Result result = std::move(*results[next]);
            results[next].reset();
            lock.unlock();
            deliver(next, result);
        }
    }
}
