#pragma once

// Follows a live HLS stream: reloads its media playlist as RFC 8216 (section 6.3.4) says,
// tracks every media sequence number, and hands each segment over exactly once and in order.
// What it could not get is said as a gap, never left out in silence.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hls/FollowerClock.h"
#include "hls/MediaKind.h"
#include "hls/MediaPlaylist.h"
#include "http/HttpFailure.h"

// Where a follower gets its bytes: straight from the CDN, or through the relay's shared fetch.
class HlsSource {
  public:
    virtual ~HlsSource() = default;
    struct Answer {
        HttpFailure failure = HttpFailure::None;
        int status = 0;
        std::string body;
        std::string finalUrl;  // after redirects
        bool ok() const { return failure == HttpFailure::None && status >= 200 && status < 300; }
    };
    // A playlist (`kind` Playlist) or media (a segment, an init section).
    virtual Answer fetch(const std::string& url, MediaKind kind,
                         const std::optional<ByteRange>& range) = 0;
};

// What a follower hands over, on its own thread.
class FollowerSink {
  public:
    virtual ~FollowerSink() = default;
    // The next segment, in media-sequence order; `init` is the init section in force (empty
    // for MPEG-TS). The sink may keep `bytes`. False stops the follower.
    virtual bool onSegment(const MediaSegment& segment, std::string&& bytes,
                           std::string_view init) = 0;
    // Sequence numbers `from` to `to` (inclusive) that were missed.
    virtual void onGap(std::int64_t from, std::int64_t to) = 0;
    // The source started counting again (an encoder restart, a new session): the segment
    // after `before` is numbered `after` and belongs to a new timeline.
    virtual void onRestart(std::int64_t before, std::int64_t after) {
        (void)before;
        (void)after;
    }
};

struct FollowerConfig {
    int segmentTries = 3;
    std::chrono::milliseconds retryBackoff{500};  // doubled for each further try
    // The room is offline for good after this many answers in a row without an address.
    int offlineAnswers = 3;
    std::chrono::milliseconds offlineSpacing{5000};
    std::chrono::milliseconds shortestReload{200};
    // Playlist loads failed in a row before the service is asked for the address again (it
    // may name another edge server).
    int failedLoadsBeforeResolve = 3;
    // Nothing loaded for this long gives up, said as the last trouble: before the first
    // segment, and once segments came (an outage that long is no gap any more).
    std::chrono::milliseconds unreachableBeforeFirst{60000};
    std::chrono::milliseconds unreachableOnceTaken{600000};
};

// What the service said when asked for a room's current playlist address.
struct LiveAddress {
    enum class Kind { Live, Offline, Unreachable };
    Kind kind = Kind::Unreachable;  // Offline: the room has none; Unreachable: ask again
    std::string url;                // Live only
};

class LiveFollower {
  public:
    // Unreachable: neither the playlist's server nor the service answered for a while.
    enum class End { Stopped, Ended, Offline, Refused, Unreachable };
    using Resolve = std::function<LiveAddress()>;

    // `clock` keeps the reloads' and retries' time (a test's may step it).
    LiveFollower(HlsSource& source, Resolve resolve, FollowerSink& sink, FollowerConfig config = {},
                 FollowerClock& clock = steadyFollowerClock());

    // Follows from the newest segment listed until the stream ends, the room is offline for
    // good, the sink refuses a segment or stop() is called.
    End run();
    // Ends run() promptly, from any thread.
    void stop();
    bool stopping() const { return stopping_.load(); }
    std::int64_t lastSequence() const { return last_.load(); }
    // Why the last playlist load or address failed ("unreachable", "http-404", ...), after
    // run() ended Unreachable.
    const std::string& trouble() const { return trouble_; }

  private:
    // Waits until `until` or stop(); false when stopped.
    bool waitUntil(std::chrono::steady_clock::time_point until);
    std::optional<MediaPlaylist> loadPlaylist(bool& addressGone);
    bool takeSegment(const MediaSegment& segment, bool& refused);
    std::string initFor(const MediaSegment& segment);
    // Whether the playlist numbers its segments anew: numbers at or below the last one taken
    // that name other segments than the ones taken under them, or that lie wholly behind.
    bool restartedIn(const MediaPlaylist& playlist, std::int64_t last) const;
    void remember(const MediaSegment& segment);

    HlsSource& source_;
    Resolve resolve_;
    FollowerSink& sink_;
    const FollowerConfig config_;
    FollowerClock& clock_;
    // Whether nothing has loaded for longer than the config allows, since `lastLoaded`.
    bool givenUp(std::chrono::steady_clock::time_point lastLoaded) const;

    std::string address_;
    std::string trouble_;
    std::string initUrl_;
    std::string init_;
    std::atomic<std::int64_t> last_{-1};
    // The file names (tokens and servers change) of the last segments taken, by number.
    struct Taken {
        std::int64_t sequence;
        std::int64_t discontinuity;
        std::string path;
    };
    std::deque<Taken> taken_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};
