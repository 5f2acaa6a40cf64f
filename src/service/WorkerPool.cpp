#include "service/WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int workers, std::chrono::milliseconds maxWait, int perKeyLimit)
    : maxWait_(maxWait), perKeyLimit_(perKeyLimit) {
    for (int i = 0; i < std::max(1, workers); ++i) workers_.push_back(std::make_unique<Worker>());
    for (const auto& worker : workers_)
        threads_.emplace_back([this, &worker = *worker] { work(worker); });
    threads_.emplace_back([this] { reap(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::submit(Job job, const std::string& key) {
    bool willWait = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            KeyQueue& queue = keys_[key];
            if (queue.waiting.empty()) turn_.push_back(key);
            queue.waiting.push_back({std::move(job), Clock::now()});
            ++waiting_;
            // With a worker waiting, the job starts at once: the reaper need not look (the
            // worker wakes it if jobs are still waiting once it has taken one).
            willWait = idle_.empty() || (perKeyLimit_ > 0 && queue.running >= perKeyLimit_);
            wakeOne();
            job = nullptr;
        }
    }
    if (job) {
        job(true);
        return;
    }
    if (willWait) reaperWake_.notify_one();
}

void WorkerPool::wakeOne() {
    if (idle_.empty()) return;
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->handed = true;
    worker->wake.notify_one();
}

WorkerPool::KeyQueue* WorkerPool::nextRunnable(std::string& key) {
    for (auto at = turn_.begin(); at != turn_.end(); ++at) {
        KeyQueue& queue = keys_[*at];
        if (perKeyLimit_ > 0 && queue.running >= perKeyLimit_) continue;
        key = *at;
        turn_.erase(at);
        return &queue;
    }
    return nullptr;
}

void WorkerPool::forgetIfIdle(const std::string& key) {
    const auto found = keys_.find(key);
    if (found != keys_.end() && found->second.running == 0 && found->second.waiting.empty()) {
        keys_.erase(found);
    }
}

void WorkerPool::work(Worker& self) {
    std::unique_lock lock(mutex_);
    while (true) {
        std::string key;
        KeyQueue* queue = nullptr;
        while (!stopping_ && (queue = nextRunnable(key)) == nullptr) {
            idle_.push_back(&self);
            self.handed = false;
            self.wake.wait(lock, [&] { return stopping_ || self.handed; });
            std::erase(idle_, &self);  // woken by stop, not handed a job
        }
        if (stopping_) return;
        Job job = std::move(queue->waiting.front().job);
        queue->waiting.pop_front();
        --waiting_;
        ++queue->running;
        // Behind every other waiting key, so that keys take turns.
        if (!queue->waiting.empty()) turn_.push_back(key);
        // Jobs still wait behind this one: the reaper keeps their deadlines.
        if (waiting_ > 0) reaperWake_.notify_one();
        ++busy_;
        lock.unlock();
        job(false);
        --busy_;
        lock.lock();
        KeyQueue& finished = keys_[key];
        --finished.running;
        // A job of this key held back by its limit may start now: one more thread is enough,
        // as this one looks again too. Waking every worker after every job cost more than the
        // jobs themselves.
        const bool heldBack = perKeyLimit_ > 0 && !finished.waiting.empty();
        forgetIfIdle(key);
        if (heldBack) wakeOne();
    }
}

void WorkerPool::reap() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (waiting_ == 0) {
            reaperWake_.wait(lock);
            continue;
        }
        // Each key's queue is in arrival order: only its front can be due.
        Clock::time_point oldest = Clock::time_point::max();
        std::string oldestKey;
        for (const std::string& key : turn_) {
            const Clock::time_point queuedAt = keys_[key].waiting.front().queuedAt;
            if (queuedAt < oldest) {
                oldest = queuedAt;
                oldestKey = key;
            }
        }
        if (maxWait_ == std::chrono::milliseconds::max()) {
            reaperWake_.wait(lock);  // nothing is ever given up
            continue;
        }
        const Clock::time_point due = oldest + maxWait_;
        if (Clock::now() < due) {
            reaperWake_.wait_until(lock, due);
            continue;
        }
        KeyQueue& queue = keys_[oldestKey];
        Job job = std::move(queue.waiting.front().job);
        queue.waiting.pop_front();
        --waiting_;
        if (queue.waiting.empty()) turn_.remove(oldestKey);
        forgetIfIdle(oldestKey);
        lock.unlock();
        job(true);
        lock.lock();
    }
}

void WorkerPool::stop() {
    std::vector<Queued> abandoned;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && waiting_ == 0 && threads_.empty()) return;
        stopping_ = true;
        for (auto& [key, queue] : keys_) {
            for (Queued& queued : queue.waiting) abandoned.push_back(std::move(queued));
            queue.waiting.clear();
        }
        turn_.clear();
        waiting_ = 0;
    }
    for (const auto& worker : workers_) worker->wake.notify_all();
    reaperWake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    for (Queued& queued : abandoned) queued.job(true);
}
