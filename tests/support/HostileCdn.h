#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A CDN that lies, on 127.0.0.1 with an ephemeral port: a live playlist at /live/index.m3u8
// counting up in real time (seg-N.ts, from 100, four listed), whose segments from a chosen
// number on are answered as the mode says.
class HostileCdn {
  public:
    enum class Mode {
        Honest,         // the segment's bytes
        LyingLength,    // Content-Length: 999999999999, then a few bytes and a hang-up
        EndlessChunks,  // chunked, never ending, until the reader hangs up
        HugePlaylist,   // the playlist grows to `hugePlaylistBytes` of tiny segments
    };

    explicit HostileCdn(std::vector<std::string> segments, int segmentMs = 500);
    ~HostileCdn();
    HostileCdn(const HostileCdn&) = delete;
    HostileCdn& operator=(const HostileCdn&) = delete;

    std::string playlistUrl() const;
    // From the segment now newest on (playlists: from now on), answers as `mode` says.
    void turn(Mode mode);
    long long newest() const;
    // Body bytes sent for segments answered hostilely, requests for them, and playlists.
    long long hostileBytesSent() const { return hostileBytes_.load(); }
    int hostileRequests() const { return hostileRequests_.load(); }
    int playlistRequests() const { return playlistRequests_.load(); }
    long long hugePlaylistBytes = 61LL << 20;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    const std::vector<std::string> segments_;
    const int segmentMs_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::atomic<int> mode_{0};
    std::atomic<long long> hostileFrom_{-1};
    std::atomic<long long> hostileBytes_{0};
    std::atomic<int> hostileRequests_{0};
    std::atomic<int> playlistRequests_{0};
    std::atomic<bool> stopping_{false};
};
