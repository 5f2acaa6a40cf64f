#pragma once
// A live HLS stream held in memory, its window sliding with a clock: segment N is listed from
// N segment durations on, a window of a few at a time. Segments can be made to fail, for a
// while or for good, and the encoder made to start counting again at a time.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "hls/LiveFollower.h"
#include "support/SteppedClock.h"

class MemoryLiveStream : public HlsSource {
  public:
    explicit MemoryLiveStream(SteppedClock& clock) : clock_(clock) {}

    static constexpr const char* kPlaylistUrl = "http://cdn.test/live/index.m3u8";
    std::chrono::milliseconds segmentDuration{2000};
    int window = 5;

    // The segment fails this many times before it is given (-1: never given).
    void failSegment(std::int64_t sequence, int times) {
        std::lock_guard lock(mutex_);
        failures_[sequence] = times;
    }
    // From `at` on the encoder numbers anew from 0, under other names.
    void restartAt(std::chrono::milliseconds at) { restartAt_ = at; }
    // From `from` until `until`, playlist requests fail.
    void failPlaylists(std::chrono::milliseconds from, std::chrono::milliseconds until) {
        playlistDownFrom_ = from;
        playlistDownUntil_ = until;
    }

    int fetchesOf(std::int64_t sequence) {
        std::lock_guard lock(mutex_);
        return fetches_[sequence];
    }

    Answer fetch(const std::string& url, MediaKind kind, const std::optional<ByteRange>&) override {
        Answer answer;
        const std::chrono::milliseconds now = clock_.elapsed();
        if (kind == MediaKind::Playlist) {
            if (now >= playlistDownFrom_ && now < playlistDownUntil_) return failed();
            answer.status = 200;
            answer.finalUrl = url;
            answer.body = playlist(now);
            return answer;
        }
        const std::string name = url.substr(url.rfind('/') + 1);
        const std::int64_t sequence = std::stoll(name.substr(name.find('-') + 1));
        std::lock_guard lock(mutex_);
        ++fetches_[sequence];
        if (const auto failing = failures_.find(sequence); failing != failures_.end()) {
            if (failing->second < 0) return failed();
            if (failing->second > 0) {
                --failing->second;
                return failed();
            }
        }
        answer.status = 200;
        answer.body = name;
        return answer;
    }

  private:
    static Answer failed() {
        Answer answer;
        answer.status = 503;
        return answer;
    }
    std::string playlist(std::chrono::milliseconds now) const {
        const bool restarted = restartAt_.count() > 0 && now >= restartAt_;
        const std::chrono::milliseconds since = restarted ? now - restartAt_ : now;
        const std::int64_t newest = since / segmentDuration + (restarted ? 0 : window);
        const std::int64_t first = std::max<std::int64_t>(0, newest - window + 1);
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                           std::to_string(segmentDuration.count() / 1000) +
                           "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        for (std::int64_t sequence = first; sequence <= newest; ++sequence) {
            text += "#EXTINF:" + std::to_string(segmentDuration.count() / 1000) + ".0,\n" +
                    (restarted ? "b-" : "a-") + std::to_string(sequence) + "\n";
        }
        return text;
    }

    SteppedClock& clock_;
    std::mutex mutex_;
    std::map<std::int64_t, int> failures_;
    std::map<std::int64_t, int> fetches_;
    std::chrono::milliseconds restartAt_{0};
    std::chrono::milliseconds playlistDownFrom_{0};
    std::chrono::milliseconds playlistDownUntil_{0};
};
