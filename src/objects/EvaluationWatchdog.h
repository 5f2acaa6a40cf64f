#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// What the watchdog sees of a bound on script work: whether it is spent, and the resident
// size at which it becomes so. The budget registers itself; the watchdog knows no more of it.
class WatchedBudget {
  public:
    virtual bool spent() const = 0;
    virtual void markSpent() = 0;
    virtual long long memoryCeiling() const = 0;  // 0: memory is not watched

  protected:
    ~WatchedBudget() = default;
};

// One background thread that interrupts evaluations running past their limit, so that a
// hostile answer cannot freeze the window. Engines register a start time per evaluation;
// checking costs the evaluation nothing but two clock reads. While budgets with a memory
// ceiling exist, the thread also samples the process's resident size, marks a budget spent as
// soon as the process grows past its ceiling, and interrupts the evaluation running under it.
class EvaluationWatchdog {
  public:
    using Clock = std::chrono::steady_clock;

    static EvaluationWatchdog& instance();
    ~EvaluationWatchdog();

    // `interrupt` is called on the watchdog's thread; it must be safe to call from there.
    void watch(const void* engine, std::function<void()> interrupt);
    void unwatch(const void* engine);
    // `budget`, when given, is the one the evaluation runs under; it outlives the evaluation.
    void started(const void* engine, Clock::time_point deadline,
                 const WatchedBudget* budget = nullptr);
    void finished(const void* engine);

    // Checks every evaluation against its deadline and budget at once.
    void lookNow() {
        { const std::lock_guard lock(mutex_); }  // it then waits, or has yet to look
        wake_.notify_all();
    }

    // Budgets with a memory ceiling, while they exist.
    void addBudget(WatchedBudget* budget);
    void removeBudget(WatchedBudget* budget);

    // How often the resident size is sampled while a budget is registered.
    static constexpr std::chrono::milliseconds kMemorySamplePeriod{20};

  private:
    EvaluationWatchdog();
    void run();

    struct Entry {
        std::function<void()> interrupt;
        Clock::time_point deadline = Clock::time_point::max();
        const WatchedBudget* budget = nullptr;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<const void*, Entry> entries_;
    std::unordered_set<WatchedBudget*> budgets_;
    bool stopping_ = false;
    Clock::time_point nextWake_ = Clock::time_point::min();
    std::thread thread_;
};

// The process's resident memory in bytes, 0 when it cannot be read.
long long residentBytes();
