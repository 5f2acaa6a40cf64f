// The follower on a live stream held in memory and a clock the test steps: gaps, retries,
// restarts and offline rooms, minutes of stream in milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "hls/LiveFollower.h"
#include "support/MemoryLiveStream.h"
#include "support/SteppedClock.h"

namespace {

using namespace std::chrono_literals;

// Takes segments until it has `wanted`, then refuses the next, which ends the follower.
class CountingSink : public FollowerSink {
  public:
    explicit CountingSink(std::size_t wanted) : wanted_(wanted) {}
    bool onSegment(const MediaSegment& segment, std::string&& bytes, std::string_view) override {
        if (taken.size() >= wanted_) return false;
        taken.push_back(segment.sequence);
        bodies.push_back(std::move(bytes));
        return true;
    }
    void onGap(std::int64_t from, std::int64_t to) override { gaps.emplace_back(from, to); }
    void onRestart(std::int64_t before, std::int64_t after) override {
        restarts.emplace_back(before, after);
    }

    std::vector<std::int64_t> taken;
    std::vector<std::string> bodies;
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::vector<std::pair<std::int64_t, std::int64_t>> restarts;

  private:
    std::size_t wanted_;
};

struct Fixture {
    SteppedClock clock;
    MemoryLiveStream stream{clock};
    FollowerConfig config{3, 500ms, 3, 5000ms, 200ms};
    LiveAddress address{LiveAddress::Kind::Live, MemoryLiveStream::kPlaylistUrl};
    int resolutions = 0;

    LiveFollower::End follow(CountingSink& sink) {
        LiveFollower follower(
            stream,
            [this] {
                ++resolutions;
                return address;
            },
            sink, config, clock);
        return follower.run();
    }
};

TEST(LiveFollower, TakesEverySegmentOnceInOrderAsTheWindowSlides) {
    Fixture f;
    CountingSink sink(30);
    EXPECT_EQ(f.follow(sink), LiveFollower::End::Refused);
    ASSERT_EQ(sink.taken.size(), 30u);
    // From the newest listed at the start (5), one after another, a minute of stream.
    for (std::size_t i = 0; i < sink.taken.size(); ++i) {
        EXPECT_EQ(sink.taken[i], 5 + static_cast<std::int64_t>(i));
        EXPECT_EQ(sink.bodies[i], "a-" + std::to_string(sink.taken[i]));
    }
    EXPECT_TRUE(sink.gaps.empty());
    EXPECT_GE(f.clock.elapsed(), 29 * 2000ms);  // it kept pace with the stream, not ahead
    EXPECT_EQ(f.resolutions, 1);
}

TEST(LiveFollower, FailedSegmentsAreRetriedThenSaidAsGaps) {
    struct Case {
        const char* name;
        int failures;  // -1: never given
        bool gap;
        int fetches;
    };
    for (const Case& c :
         {Case{"once", 1, false, 2}, Case{"twice", 2, false, 3}, Case{"for good", -1, true, 3}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.stream.failSegment(8, c.failures);
        CountingSink sink(10);
        f.follow(sink);
        EXPECT_EQ(f.stream.fetchesOf(8), c.fetches);
        if (c.gap) {
            ASSERT_EQ(sink.gaps.size(), 1u);
            EXPECT_EQ(sink.gaps[0].first, 8);
            EXPECT_EQ(sink.gaps[0].second, 8);
            EXPECT_EQ(std::count(sink.taken.begin(), sink.taken.end(), 8), 0);
        } else {
            EXPECT_TRUE(sink.gaps.empty());
            EXPECT_EQ(std::count(sink.taken.begin(), sink.taken.end(), 8), 1);
        }
    }
}

TEST(LiveFollower, APlaylistOutageIsOneGapOfWhatSlidOutOfTheWindow) {
    Fixture f;
    // Down from 20 s to 50 s: the 5-segment window moves on by 15 meanwhile.
    f.stream.failPlaylists(20000ms, 50000ms);
    CountingSink sink(20);
    f.follow(sink);
    ASSERT_EQ(sink.gaps.size(), 1u);
    const auto [from, to] = sink.gaps[0];
    // The gap is exactly what was neither taken before nor listed after.
    const auto before = std::find(sink.taken.begin(), sink.taken.end(), from - 1);
    ASSERT_NE(before, sink.taken.end());
    ASSERT_NE(before + 1, sink.taken.end());
    EXPECT_EQ(*(before + 1), to + 1);
    EXPECT_GE(to - from + 1, 5);
    EXPECT_EQ(std::adjacent_find(sink.taken.begin(), sink.taken.end(),
                                 [](auto a, auto b) { return b <= a; }),
              sink.taken.end());
}

TEST(LiveFollower, ARestartIsFollowedFromTheNewTimelinesStart) {
    Fixture f;
    f.stream.restartAt(20000ms);
    CountingSink sink(20);
    f.follow(sink);
    ASSERT_EQ(sink.restarts.size(), 1u);
    const auto [before, after] = sink.restarts[0];
    EXPECT_EQ(after, 0);
    const auto restartedAt = std::find(sink.taken.begin(), sink.taken.end(), 0);
    ASSERT_NE(restartedAt, sink.taken.end());
    EXPECT_EQ(*(restartedAt - 1), before);
    // Both timelines whole: no gap said, the new one taken from its start in order.
    EXPECT_TRUE(sink.gaps.empty());
    for (auto it = restartedAt; it != sink.taken.end(); ++it) EXPECT_EQ(*it, it - restartedAt);
    EXPECT_EQ(sink.bodies[restartedAt - sink.taken.begin()], "b-0");
}

TEST(LiveFollower, ARoomWithoutAnAddressIsOfflineAfterItsAnswersAndTheServiceDownIsWaitedOut) {
    Fixture offline;
    offline.address = {LiveAddress::Kind::Offline, {}};
    CountingSink none(1);
    EXPECT_EQ(offline.follow(none), LiveFollower::End::Offline);
    EXPECT_EQ(offline.resolutions, 3);
    EXPECT_EQ(offline.clock.elapsed(), 2 * 5000ms);  // spaced, not asked in a burst
    EXPECT_TRUE(none.taken.empty());

    // Unreachable is no answer: asked again and again, never taken as offline.
    Fixture down;
    down.address = {LiveAddress::Kind::Unreachable, {}};
    CountingSink sink(1);
    LiveFollower follower(
        down.stream,
        [&] {
            // Down for 45 s: within what is waited out before giving up.
            if (++down.resolutions == 10)
                return LiveAddress{LiveAddress::Kind::Live, MemoryLiveStream::kPlaylistUrl};
            return down.address;
        },
        sink, down.config, down.clock);
    EXPECT_EQ(follower.run(), LiveFollower::End::Refused);
    EXPECT_EQ(down.resolutions, 10);
    EXPECT_EQ(sink.taken.size(), 1u);

    // Down for good: given up after a minute, and said so.
    Fixture gone;
    gone.address = {LiveAddress::Kind::Unreachable, {}};
    CountingSink nothing(1);
    LiveFollower given(
        gone.stream, [&] { return gone.address; }, nothing, gone.config, gone.clock);
    EXPECT_EQ(given.run(), LiveFollower::End::Unreachable);
    EXPECT_NE(given.trouble().find("service"), std::string::npos);
    EXPECT_GE(gone.clock.elapsed(), gone.config.unreachableBeforeFirst);
}

// A stream whose server never answers ends, said, instead of a recording that runs on empty;
// an outage once segments came is a gap unless it lasts, and its address is asked for anew.
TEST(LiveFollower, AServerThatStopsAnsweringEndsTheFollowingAfterAWhileAndSaysWhy) {
    struct Case {
        const char* name;
        std::chrono::milliseconds downFrom, downUntil;
        LiveFollower::End end;
    };
    for (const Case& c : {
             Case{"down from the start", 0ms, 3600000ms, LiveFollower::End::Unreachable},
             Case{"down for five minutes", 20000ms, 320000ms, LiveFollower::End::Refused},
             Case{"down for good", 20000ms, 3600000ms, LiveFollower::End::Unreachable},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.stream.failPlaylists(c.downFrom, c.downUntil);
        CountingSink sink(20);
        EXPECT_EQ(f.follow(sink), c.end);
        if (c.end == LiveFollower::End::Unreachable) {
            const auto allowed = c.downFrom.count() == 0 ? f.config.unreachableBeforeFirst
                                                         : f.config.unreachableOnceTaken;
            EXPECT_GE(f.clock.elapsed(), c.downFrom + allowed);
            EXPECT_LT(f.clock.elapsed(), c.downFrom + allowed + 2 * f.config.offlineSpacing);
        } else {
            ASSERT_EQ(sink.gaps.size(), 1u);  // the outage, told once it was over
        }
        // Asked for the address anew every few failed loads, not once per failure.
        const int failedLoads = static_cast<int>(
            (std::min(f.clock.elapsed(), c.downUntil) - c.downFrom) / f.config.offlineSpacing);
        EXPECT_GE(f.resolutions, failedLoads / f.config.failedLoadsBeforeResolve);
        EXPECT_LE(f.resolutions, failedLoads / f.config.failedLoadsBeforeResolve + 2);
    }
}

}  // namespace
