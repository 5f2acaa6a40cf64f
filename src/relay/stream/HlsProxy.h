#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "http/HttpFailure.h"
#include "relay/caches/CoalescingCache.h"
#include "relay/server/RelayMessages.h"
#include "relay/stream/AddressSigner.h"
#include "relay/stream/SegmentCache.h"
#include "service/WorkerPool.h"

struct HlsConfig {
    std::string secret;                    // the signing key; empty: a random one for this run
    std::vector<std::string> headerLines;  // sent upstream with every request ("Name: value")
    std::size_t segmentCacheBytes = 64u << 20;
    int maxFetches = 128;  // media fetches at once
    int maxPlaylistFetches = 16;
    int clientFetches = 8;
    long long maxPlaylistBytes = 1 << 20;
};

// One fetch of a playlist, as the playlists' cache keeps it.
struct PlaylistFetch {
    HttpFailure failure = HttpFailure::None;
    int status = 0;
    std::string body;
    std::string finalUrl;
    long long upstreamMs = -1;
};

// A room's HLS stream served through the relay: playlists come back with every address in
// them made a signed relay address, and media is streamed through, fetched once for all its
// viewers. A media playlist is fetched at most once per half its target duration.
class HlsProxy {
  public:
    explicit HlsProxy(HlsConfig config);
    ~HlsProxy();
    HlsProxy(const HlsProxy&) = delete;
    HlsProxy& operator=(const HlsProxy&) = delete;

    // Answers the room's playlist at `url`, its addresses under `base` (http://host:port).
    void playlist(const std::string& room, const std::string& url, const std::string& base,
                  const std::string& client, RelayReply reply);
    // Answers a path under /live/ROOM/ that this relay signed; 403 for any other.
    void signedPath(const RelayRequest& request, const std::string& path, const std::string& base,
                    RelayReply reply);
    void stop();

    SegmentCache::Stats segmentStats() const { return segments_.stats(); }
    long long playlistFetches() const { return playlists_.misses(); }

  private:
    void fetchPlaylist(const std::string& url, const std::string& client);
    RelayResponse playlistAnswer(const PlaylistFetch& fetch, const std::string& room,
                                 const std::string& base) const;
    void media(const SignedTarget& target, const RelayRequest& request, RelayReply reply);

    const HlsConfig config_;
    const AddressSigner signer_;
    CoalescingCache<PlaylistFetch> playlists_;
    WorkerPool playlistPool_;
    SegmentCache segments_;
};
