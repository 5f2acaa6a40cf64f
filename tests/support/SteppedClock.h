#pragma once
// A follower's clock that a test steps: every wait moves it on to the time waited for at once,
// so that minutes of a live stream run in milliseconds.
#include <atomic>

#include "hls/FollowerClock.h"

class SteppedClock : public FollowerClock {
  public:
    TimePoint now() override { return TimePoint(std::chrono::milliseconds(now_.load())); }
    bool waitUntil(TimePoint until, std::unique_lock<std::mutex>&, std::condition_variable&,
                   const std::function<bool()>& stopped) override {
        if (stopped()) return false;
        step(std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()) -
             std::chrono::milliseconds(now_.load()));
        return !stopped();
    }
    void step(std::chrono::milliseconds by) {
        if (by.count() > 0) now_.fetch_add(by.count());
    }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(now_.load()); }

  private:
    std::atomic<long long> now_{0};
};
