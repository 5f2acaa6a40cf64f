// The permanent addresses: a redirect to the room's live address, or its stream through the
// relay; both on one cached, coalesced resolution per room.
#include <chrono>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "service/LiveSourceResolver.h"
#include "text/Charset.h"
#include "text/PercentEncoding.h"

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

RelayResponse answerFor(const Resolution& result) {
    RelayResponse response;
    if (std::optional<RelayResponse> failed = failedResolution(result)) {
        response = std::move(*failed);
    } else {
        response = textAnswer(302, "Found");
        // As a header value: bytes outside ASCII percent-encoded, as a URL carries them.
        response.headers.emplace_back("Location", percentEncodeHighBytes(result.address, false));
        response.headers.emplace_back("Cache-Control", "no-store");
    }
    response.upstreamMs = result.upstreamMs;
    response.cached = result.fromCache;
    return response;
}

Resolution resolutionOf(const LiveSource& source) {
    Resolution result;
    result.reason = troubleOf(source.outcome);
    if (source.outcome.failure == HttpFailure::Aborted) {
        result.kind = Resolution::Kind::Unavailable;  // the relay is ending
    } else if (source.outcome.failure == HttpFailure::Timeout) {
        result.kind = Resolution::Kind::ServiceTimedOut;
    } else if (!result.reason.empty()) {
        result.kind = Resolution::Kind::ServiceFailed;
    } else if (source.address.empty()) {
        result.kind = Resolution::Kind::NoAddress;
    } else {
        result.kind = Resolution::Kind::Address;
        result.address = gbkToUtf8(source.address);
    }
    return result;
}

}  // namespace

void RelayService::withResolution(const std::string& room, const RelayRequest& request,
                                  std::function<void(const Resolution&)> then, const Reply& reply) {
    if (!cache_.covers(room) && !withinBudget(request.client, 1, reply)) return;
    Resolution hit;
    const RoomCache::Lookup lookup = cache_.lookup(room, then, hit);
    if (lookup == RoomCache::Lookup::Hit) {
        then(hit);
        return;
    }
    if (lookup == RoomCache::Lookup::Joined) return;
    resolve(room, request.client);
}

void RelayService::redirect(const std::string& room, const RelayRequest& request, Reply reply) {
    withResolution(
        room, request, [reply](const Resolution& result) { reply(answerFor(result)); }, reply);
}

void RelayService::liveStream(const std::string& room, const RelayRequest& request, Reply reply) {
    const std::string base = baseUrl(request);
    withResolution(
        room, request,
        [this, room, base, client = request.client, reply](const Resolution& result) {
            if (std::optional<RelayResponse> failed = failedResolution(result)) {
                failed->upstreamMs = result.upstreamMs;
                reply(std::move(*failed));
                return;
            }
            hls_.playlist(room, result.address, base, client, reply,
                          [this, client, reply] { return withinBudget(client, 1, reply); });
        },
        reply);
}

void RelayService::resolve(const std::string& room, const std::string& client) {
    // Queued under the asking client, so that its flood waits behind its own rooms.
    upstream_.submit(
        [this, room](bool timedOut) {
            Resolution result;
            if (timedOut) {
                result.kind = Resolution::Kind::Unavailable;
            } else {
                const Clock::time_point started = Clock::now();
                const LiveSource source =
                    fetchLiveSource(room, config_.endpoints, config_.maxLiveAnswerBytes);
                result = resolutionOf(source);
                result.upstreamMs = millisecondsSince(started);
                stats_.recordUpstreamMs(result.upstreamMs);
            }
            cache_.complete(room, result);
        },
        client);
}
