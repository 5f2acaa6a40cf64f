/*
 * Serves a live HLS playlist whose newest segment number grows with real time since construction,
 * on a free loopback port. newest() gives the clock's sequence number, and the playlist route
 * lists a window ending at it. turn() records that number as hostileFrom_ and switches mode_, and
 * the segment route answers requests at or above that number as the mode says. The counters are
 * atomics because handlers run on server threads.
 */
#include "support/HostileCdn.h"

#include <httplib.h>

#include <chrono>

namespace {

// However hostile, a test's server sends a bounded amount.
constexpr long long kMostEndlessBytes = 512LL << 20;

}  // namespace

HostileCdn::HostileCdn(std::vector<std::string> segments, int segmentMs)
    : server_(std::make_unique<httplib::Server>()),
      segments_(std::move(segments)),
      segmentMs_(segmentMs) {
    using httplib::Request;
    using httplib::Response;
    // The window holds up to four segments, from max(100, last-3) to last: at start only 100, and
    // with last 105 it is 102..105.
    server_->Get("/live/index.m3u8", [this](const Request&, Response& res) {
        ++playlistRequests_;
        const long long last = newest();
        std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
        const bool huge = static_cast<Mode>(mode_.load()) == Mode::HugePlaylist;
        const long long first = huge ? 0 : std::max(100LL, last - 3);
        body += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
        if (huge) {
            // Tiny segments from 0 up: a list that costs its reader far more than its text.
            const std::string line = "#EXTINF:0.5,\ns.ts\n";
            // Each line is 18 bytes, so the body ends up just under hugePlaylistBytes, header
            // included. Sequence numbers start at 0.
            const long long count = (hugePlaylistBytes - static_cast<long long>(body.size())) /
                                    static_cast<long long>(line.size());
            body.reserve(static_cast<std::size_t>(hugePlaylistBytes));
            for (long long i = 0; i < count; ++i) body += line;
        } else {
            for (long long s = first; s <= last; ++s)
                body += "#EXTINF:" + std::to_string(segmentMs_ / 1000.0) + ",\nseg-" +
                        std::to_string(s) + ".ts\n";
        }
        res.set_content(body, "application/vnd.apple.mpegurl");
    });
    server_->Get(R"(/live/seg-(\d+)\.ts)", [this](const Request& request, Response& res) {
        const long long sequence = std::stoll(request.matches[1]);
        // Segment content cycles through the given segments by sequence number modulo their count.
        const std::string& bytes = segments_[static_cast<std::size_t>(sequence) % segments_.size()];
        const long long from = hostileFrom_.load();
        const auto mode = static_cast<Mode>(mode_.load());
        // Before any turn(), below the turning point, or in the two honest modes, the real bytes
        // go out.
        if (from < 0 || sequence < from || mode == Mode::Honest || mode == Mode::HugePlaylist) {
            res.set_content(bytes, "video/mp2t");
            return;
        }
        ++hostileRequests_;
        if (mode == Mode::LyingLength) {
            // The declared length is far beyond what is sent. Only the first write of at most 4096
            // bytes goes out, and returning false aborts the answer; the counter adds 4096
            // whatever the write size.
            res.set_content_provider(
                999999999999LL, "video/mp2t",
                [this, bytes](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
                    hostileBytes_ += 4096;
                    return false;  // hangs up
                });
            return;
        }
        res.set_chunked_content_provider(
            "video/mp2t", [this, bytes](std::size_t offset, httplib::DataSink& sink) {
                // An endless body stops after 512 MiB or once the destructor sets stopping_, so a
                // test can't hang its own server.
                if (stopping_.load() || static_cast<long long>(offset) > kMostEndlessBytes)
                    return false;
                if (!sink.write(bytes.data(), bytes.size())) return false;
                hostileBytes_ += static_cast<long long>(bytes.size());
                return true;
            });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HostileCdn::~HostileCdn() {
    // stopping_ is set first so that running chunked providers return false at their next piece
    // and stop() can finish.
    stopping_.store(true);
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string HostileCdn::playlistUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/live/index.m3u8";
}

long long HostileCdn::newest() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    // E.g. with segmentMs 500 and 1250 ms elapsed, this gives 100 + 2 = 102.
    return 100 + elapsed / segmentMs_;
}

void HostileCdn::turn(Mode mode) {
    // The starting number is stored before the mode, so a request that sees the new mode finds the
    // turning point already set.
    hostileFrom_.store(newest());
    mode_.store(static_cast<int>(mode));
}
