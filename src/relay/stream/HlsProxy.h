#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hls/HlsBounds.h"
#include "hls/PlaylistRewriter.h"
#include "http/HttpFailure.h"
#include "relay/rooms/CoalescingCache.h"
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
    long long maxPlaylistBytes = kMaxPlaylistBytes;
};

// A fetched playlist rewritten for one room, once per fetch, with the relay's base address
// left to add: each base a client names is joined once and kept (a few of them).
class PreparedPlaylist {
  public:
    explicit PreparedPlaylist(RewrittenPlaylist rewritten) : rewritten_(std::move(rewritten)) {}
    // The playlist under `base`; null when it would be larger than the relay answers.
    std::shared_ptr<const std::string> forBase(const std::string& base) const;
    // Whether a join is cheap enough to do on a connection's own thread.
    bool small() const;
    std::size_t bytes() const { return rewritten_.text.size(); }

  private:
    const RewrittenPlaylist rewritten_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> joined_;
};

// One fetch of a playlist, as the playlists' cache keeps it.
struct PlaylistFetch {
    HttpFailure failure = HttpFailure::None;
    int status = 0;
    bool notPlaylist = false;  // answered 200 with something else
    bool tooLarge = false;     // larger than the relay answers, once rewritten
    std::shared_ptr<const PreparedPlaylist> prepared;
    long long upstreamMs = -1;
    double targetDuration = 0;  // of a media playlist; 0 for a master one
};

// Whether a fetch the client asks for may go ahead: false once it has answered the client
// itself (a spent budget).
using PayForFetch = std::function<bool()>;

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
                  const std::string& client, RelayReply reply, const PayForFetch& pay);
    // Answers a path under /live/ROOM/ that this relay signed; 403 for any other. Playlists
    // not cached are paid for first.
    void signedPath(const RelayRequest& request, const std::string& path, const std::string& base,
                    RelayReply reply, const PayForFetch& pay);
    void stop();

    SegmentCache::Stats segmentStats() const { return segments_.stats(); }
    // The shared media fetches, for the relay's own readers (recordings).
    SegmentCache& segments() { return segments_; }
    const HlsConfig& config() const { return config_; }
    long long playlistFetches() const { return playlists_.misses(); }

  private:
    void fetchPlaylist(const std::string& key, const std::string& url, const std::string& room,
                       const std::string& client);
    // Answers with the fetch's playlist under `base`, joining it off the caller's thread when
    // that is costly and `onLoop`.
    void answerPlaylist(const PlaylistFetch& fetch, const std::string& base,
                        const std::string& client, bool cached, bool onLoop, RelayReply reply);
    // Rewrites a fetched playlist for the room, or says why it cannot be passed on.
    void prepare(PlaylistFetch& fetch, std::string_view body, const std::string& finalUrl,
                 const std::string& room) const;
    void media(const SignedTarget& target, const RelayRequest& request, RelayReply reply);

    const HlsConfig config_;
    const AddressSigner signer_;
    CoalescingCache<PlaylistFetch> playlists_;
    WorkerPool playlistPool_;
    SegmentCache segments_;
};
