#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The time a follower keeps: the steady clock, or one a test steps.
class FollowerClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~FollowerClock() = default;
    virtual TimePoint now() = 0;
    // Returns at `until`, or as soon as `stopped` holds once `wake` is notified under `lock`;
    // false when stopped.
    virtual bool waitUntil(TimePoint until, std::unique_lock<std::mutex>& lock,
                           std::condition_variable& wake, const std::function<bool()>& stopped) = 0;
};

// The real one: std::chrono::steady_clock.
FollowerClock& steadyFollowerClock();
