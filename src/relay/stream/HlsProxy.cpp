#include "relay/stream/HlsProxy.h"

#include <algorithm>

#include "hls/PlaylistRewriter.h"
#include "hls/UpstreamRequest.h"
#include "http/StatusLine.h"
#include "text/PercentEncoding.h"
#include "text/TextPrimitives.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFetchWait{10000};
constexpr milliseconds kFailureLifetime{1000};
constexpr milliseconds kMasterLifetime{5000};
constexpr milliseconds kShortestLifetime{500};
constexpr std::size_t kPlaylistEntries = 4096;
constexpr std::size_t kPlaylistBytes = 32u << 20;
// What a playlist may become once its addresses are the relay's: real ones are a few KiB,
// and a hostile one of one-byte lines would otherwise come back 40 times its size.
constexpr std::size_t kMaxRewrittenBytes = 8u << 20;
// "http://h:1", the least an address's base adds.
constexpr std::size_t kShortestBase = 10;
// Joined on a connection's thread up to this size; larger ones on a worker.
constexpr std::size_t kSmallPlaylistBytes = 256u << 10;
constexpr std::size_t kJoinedBases = 4;

RelayResponse failedFetchAnswer(HttpFailure failure, const std::string& what) {
    switch (failure) {
        case HttpFailure::Timeout:
            return textAnswer(504, "the " + what + " did not answer in time");
        case HttpFailure::Unavailable:
            return textAnswer(503, "too many streams are being fetched; try again");
        default:
            return textAnswer(502, "the " + what + " could not be fetched (" +
                                       std::string(failureName(failure)) + ")");
    }
}

// How long a fetched playlist stands for the upstream's: half a live playlist's target
// duration, as players themselves reload no sooner.
milliseconds lifetimeOf(const PlaylistFetch& fetch) {
    if (fetch.failure != HttpFailure::None || fetch.status != 200 || !fetch.prepared) {
        return kFailureLifetime;
    }
    const double target = fetch.targetDuration;
    if (target <= 0) return kMasterLifetime;
    return std::max(kShortestLifetime, milliseconds(static_cast<long long>(target * 500)));
}

// Whether a CDN's Content-Type may stand on the relay's origin: media and playlists only,
// never a type a browser would run (text/html, image/svg+xml).
bool isMediaType(std::string_view type) {
    const std::string_view bare = trimAsciiBlanks(type.substr(0, type.find(';')));
    for (const std::string_view allowed :
         {"application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl",
          "audio/x-mpegurl", "application/octet-stream", "application/mp4", "text/vtt",
          "application/pgp-keys", "binary/octet-stream"}) {
        if (equalsText(bare, allowed, true)) return true;
    }
    return (startsWithText(bare, "video/", true) || startsWithText(bare, "audio/", true)) &&
           bare.find_first_of("\"\\ ") == std::string_view::npos;
}

// Headers every answer that carries upstream bytes gets: nothing in it is run as a page.
void addMediaSafety(RelayResponse& response) { response.sandbox = true; }

std::string mediaTypeByName(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const auto endsWith = [&](std::string_view suffix) { return path.ends_with(suffix); };
    if (endsWith(".ts")) return "video/mp2t";
    if (endsWith(".m4s") || endsWith(".mp4") || endsWith(".m4v")) return "video/mp4";
    if (endsWith(".aac")) return "audio/aac";
    if (endsWith(".m4a")) return "audio/mp4";
    if (endsWith(".vtt")) return "text/vtt";
    return "application/octet-stream";
}

}  // namespace

HlsProxy::HlsProxy(HlsConfig config)
    : config_(std::move(config)),
      signer_(config_.secret),
      playlists_(kPlaylistEntries, kPlaylistBytes),
      playlistPool_(config_.maxPlaylistFetches, kFetchWait, config_.clientFetches),
      segments_(SegmentCacheConfig{config_.segmentCacheBytes, config_.maxFetches,
                                   config_.clientFetches, kFetchWait, 512 * 1024,
                                   config_.headerLines}) {}

HlsProxy::~HlsProxy() { stop(); }

void HlsProxy::stop() {
    segments_.stop();
    playlistPool_.stop();
}

std::shared_ptr<const std::string> PreparedPlaylist::forBase(const std::string& base) const {
    std::lock_guard lock(mutex_);
    for (const auto& [known, text] : joined_) {
        if (known == base) return text;
    }
    std::optional<std::string> text = rewritten_.withPrefix(base, kMaxRewrittenBytes);
    if (!text) return nullptr;
    auto shared = std::make_shared<const std::string>(std::move(*text));
    // Clients name one base or a few; one that names a new one each time only ever keeps
    // the latest few.
    if (joined_.size() >= kJoinedBases) joined_.erase(joined_.begin());
    joined_.emplace_back(base, shared);
    return shared;
}

bool PreparedPlaylist::small() const { return rewritten_.text.size() <= kSmallPlaylistBytes; }

void HlsProxy::playlist(const std::string& room, const std::string& url, const std::string& base,
                        const std::string& client, RelayReply reply, const PayForFetch& pay) {
    // A live address may carry raw text; on the wire it goes percent-encoded. Rewritten
    // addresses are signed for the room, so the room is part of what is kept.
    const std::string address = percentEncodeHighBytes(url, true);
    const std::string key = room + '\n' + address;
    if (!playlists_.covers(key) && !pay()) return;
    PlaylistFetch hit;
    const auto lookup = playlists_.lookup(
        key,
        [this, base, client, reply](const PlaylistFetch& fetch) {
            // On the fetch's worker, off every connection's thread.
            answerPlaylist(fetch, base, client, false, false, reply);
        },
        hit);
    if (lookup == CoalescingCache<PlaylistFetch>::Lookup::Hit) {
        answerPlaylist(hit, base, client, true, true, std::move(reply));
    } else if (lookup == CoalescingCache<PlaylistFetch>::Lookup::Lead) {
        fetchPlaylist(key, address, room, client);
    }
}

void HlsProxy::fetchPlaylist(const std::string& key, const std::string& url,
                             const std::string& room, const std::string& client) {
    playlistPool_.submit(
        [this, key, url, room](bool timedOut) {
            PlaylistFetch fetch;
            const std::optional<WireRequest> request = upstreamRequest(url, config_.headerLines);
            if (timedOut) {
                fetch.failure = HttpFailure::Unavailable;
            } else if (!request) {
                fetch.failure = HttpFailure::BadAddress;
            } else {
                WireRequest wire = *request;
                wire.maxBodyBytes = config_.maxPlaylistBytes;
                WireResponse response;
                const Clock::time_point started = Clock::now();
                performTransfer(wire, response);
                fetch.upstreamMs =
                    std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
                fetch.failure = response.failure;
                fetch.status = statusCodeOf(response.rawHeaders);
                const std::string_view body = response.body.view();
                if (fetch.failure == HttpFailure::None && fetch.status == 200) {
                    prepare(fetch, body, response.finalUrl.empty() ? url : response.finalUrl, room);
                }
            }
            const std::size_t bytes = key.size() + (fetch.prepared ? fetch.prepared->bytes() : 0);
            playlists_.complete(key, fetch, lifetimeOf(fetch), bytes);
        },
        client);
}

void HlsProxy::prepare(PlaylistFetch& fetch, std::string_view body, const std::string& finalUrl,
                       const std::string& room) const {
    if (!looksLikePlaylist(body)) {
        fetch.notPlaylist = true;
        return;
    }
    fetch.targetDuration = targetDurationOf(body);
    // Every address costs at least its base; a playlist that grows past the bound with them
    // is refused before more of it is signed.
    std::optional<RewrittenPlaylist> rewritten = rewritePlaylistBounded(
        body, finalUrl,
        [&](const std::string& url, MediaKind kind) { return signer_.path(room, kind, url); },
        kMaxRewrittenBytes, kShortestBase);
    if (!rewritten) {
        fetch.tooLarge = true;
        return;
    }
    fetch.prepared = std::make_shared<const PreparedPlaylist>(std::move(*rewritten));
}

void HlsProxy::answerPlaylist(const PlaylistFetch& fetch, const std::string& base,
                              const std::string& client, bool cached, bool onLoop,
                              RelayReply reply) {
    RelayResponse response;
    response.upstreamMs = fetch.upstreamMs;
    response.cached = cached;
    if (fetch.failure != HttpFailure::None) {
        response = failedFetchAnswer(fetch.failure, "stream's playlist");
    } else if (fetch.status >= 400 && fetch.status < 500) {
        response = textAnswer(fetch.status,
                              "the stream's playlist answered " + std::to_string(fetch.status));
    } else if (fetch.status != 200) {
        response =
            textAnswer(502, "the stream's playlist answered " + std::to_string(fetch.status));
    } else if (fetch.notPlaylist) {
        response = textAnswer(502, "the stream's address did not answer an HLS playlist");
    } else if (fetch.tooLarge || !fetch.prepared) {
        response = textAnswer(502, "the stream's playlist is too large to pass on");
    } else if (onLoop && !fetch.prepared->small()) {
        // Joining a large playlist for a base not seen yet is work for a worker.
        playlistPool_.submit(
            [this, fetch, base, client, cached, reply](bool timedOut) {
                if (timedOut) {
                    reply(textAnswer(503, "too many streams are being fetched; try again"));
                    return;
                }
                answerPlaylist(fetch, base, client, cached, false, reply);
            },
            client);
        return;
    } else if (auto text = fetch.prepared->forBase(base)) {
        response.contentType = "application/vnd.apple.mpegurl";
        addMediaSafety(response);
        response.cacheControl = "no-cache";
        response.sharedBody = std::move(text);
    } else {
        response = textAnswer(502, "the stream's playlist is too large to pass on");
    }
    response.upstreamMs = fetch.upstreamMs;
    response.cached = cached;
    reply(std::move(response));
}

void HlsProxy::signedPath(const RelayRequest& request, const std::string& path,
                          const std::string& base, RelayReply reply, const PayForFetch& pay) {
    const std::optional<SignedTarget> target = signer_.verify(path);
    if (!target) {
        reply(textAnswer(403, "not an address this relay gave out"));
        return;
    }
    if (target->kind == MediaKind::Playlist) {
        playlist(target->room, target->url, base, request.client, std::move(reply), pay);
    } else {
        media(*target, request, std::move(reply));
    }
}

void HlsProxy::media(const SignedTarget& target, const RelayRequest& request, RelayReply reply) {
    // Only single plain ranges are passed on; anything else is answered whole, and so is
    // "bytes=0-", which ffmpeg-based players (mpv, ffprobe, Kodi) send for every segment: a
    // whole answer serves them as well and is shared with the room's other viewers.
    const std::string& asked = request.range;
    const bool plainRange = asked.starts_with("bytes=") && asked.size() < 200 &&
                            asked.find_first_not_of("bytes=0123456789-") == std::string::npos;
    const std::string range = plainRange && asked != "bytes=0-" ? asked : std::string();
    std::shared_ptr<MediaReader> reader = segments_.open(target.url, range, request.client);
    if (!reader) {
        reply(textAnswer(502, "the media address cannot be fetched"));
        return;
    }
    const std::string fallbackType = mediaTypeByName(target.url);
    MediaBody& body = reader->body();
    body.whenHead([reader, reply, fallbackType]() mutable {
        const std::optional<MediaHead> head = reader->body().head();
        if (!head) {
            reply(failedFetchAnswer(reader->body().failure(), "media"));
            return;
        }
        if (head->status != 200 && head->status != 206) {
            reply(
                head->status >= 400 && head->status < 500
                    ? textAnswer(head->status, "the media answered " + std::to_string(head->status))
                    : textAnswer(502, "the media answered " + std::to_string(head->status)));
            return;
        }
        RelayResponse response;
        response.status = head->status;
        response.contentType = fallbackType;
        for (const auto& [name, value] : head->headers) {
            if (name == "Content-Type") {
                response.contentType = isMediaType(value) ? value : "application/octet-stream";
            } else {
                response.headers.emplace_back(name, value);
            }
        }
        addMediaSafety(response);
        response.streamLength = head->length;
        response.stream = std::move(reader);
        reply(std::move(response));
    });
}
