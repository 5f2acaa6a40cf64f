/*
 * Provides the real follower clock: one shared steady-clock instance whose wait returns at the
 * deadline or once the stop predicate holds.
 */
#include "hls/FollowerClock.h"

namespace {

class SteadyFollowerClock : public FollowerClock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool waitUntil(TimePoint until, std::unique_lock<std::mutex>& lock,
                   std::condition_variable& wake, const std::function<bool()>& stopped) override {
        // The predicate form absorbs spurious wakeups; the result is read again afterwards, so a
        // stop at the deadline still gives false.
        wake.wait_until(lock, until, stopped);
        return !stopped();
    }
};

}  // namespace

FollowerClock& steadyFollowerClock() {
    static SteadyFollowerClock clock;
    return clock;
}
