#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// A fixed number of threads for blocking work (upstream requests), shared fairly between
// keys (clients): a key runs at most `perKeyLimit` jobs at once, and free threads take the
// keys in turn, so one key's flood waits behind its own jobs, never ahead of another key's.
// A job that no thread has taken within `maxWait` is given up: it is called with `timedOut`
// true on the pool's own reaper thread instead, so that a caller never waits longer than that
// for a start. The thread that went idle last takes the next job: a few threads do the work
// of a quiet hour and keep their connections warm (upstream keep-alive lives per thread).
class WorkerPool {
  public:
    using Job = std::function<void(bool timedOut)>;

    // `perKeyLimit` 0: a key may use every thread. `maxWait` milliseconds::max(): a job waits
    // as long as it takes.
    WorkerPool(int workers, std::chrono::milliseconds maxWait, int perKeyLimit = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(Job job, const std::string& key = {});
    // Jobs running now.
    int busy() const { return busy_.load(); }
    // Stops taking jobs, gives up the queued ones and joins every thread.
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Queued {
        Job job;
        Clock::time_point queuedAt;
    };
    struct KeyQueue {
        std::deque<Queued> waiting;  // in arrival order
        int running = 0;
    };
    // A worker's own wake-up, so that the one idle the shortest can be woken alone.
    struct Worker {
        std::condition_variable wake;
        bool handed = false;  // woken for a job
    };
    void work(Worker& self);
    void reap();
    // Wakes the worker that went idle last, if any. Under the lock.
    void wakeOne();
    // The next key allowed to start a job, in turn; null when none is. Under the lock.
    KeyQueue* nextRunnable(std::string& key);
    void forgetIfIdle(const std::string& key);

    const std::chrono::milliseconds maxWait_;
    const int perKeyLimit_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;  // waiting for a job, the last to go idle at the back
    std::condition_variable reaperWake_;
    std::unordered_map<std::string, KeyQueue> keys_;
    std::list<std::string> turn_;  // keys with waiting jobs, the next to be served first
    std::size_t waiting_ = 0;
    bool stopping_ = false;
    std::atomic<int> busy_{0};
    std::vector<std::thread> threads_;
};
