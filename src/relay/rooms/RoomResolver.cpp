#include "relay/rooms/RoomResolver.h"

#include <future>

#include "http/PlainUrl.h"
#include "service/LiveSourceResolver.h"
#include "text/Charset.h"
#include "text/PercentEncoding.h"

namespace {

using Clock = std::chrono::steady_clock;

// About what nginx allows a proxied header line; players choke on longer ones anyway.
constexpr std::size_t kMaxLocationBytes = 8 * 1024;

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
        // As a header value: bytes outside ASCII percent-encoded, as a URL carries them.
        result.location = percentEncodeHighBytes(result.address, false);
        // Anything else could split the response or send the player somewhere odd.
        if (!isPlainHttpUrl(result.address)) {
            result.unusable = "the service answered an unusable address";
        } else if (result.location.size() > kMaxLocationBytes) {
            result.unusable = "the service answered an address too long to pass on";
        }
    }
    return result;
}

}  // namespace

RoomResolver::RoomResolver(ResolverConfig config, RoomCache& cache, ClientBudget& budget,
                           RelayStats& stats)
    : config_(std::move(config)),
      cache_(cache),
      budget_(budget),
      stats_(stats),
      upstream_(config_.maxUpstream, config_.upstreamWait, config_.clientUpstream) {}

void RoomResolver::waitForResolution(const std::string& room, const std::string& client,
                                     std::function<void(const Resolution&)> then,
                                     const RelayReply& reply) {
    Resolution hit;
    if (!cache_.covers(room) && !withinBudget(budget_, client, 1, reply)) return;
    const RoomCache::Lookup lookup = cache_.lookup(room, then, hit);
    if (lookup == RoomCache::Lookup::Hit) {
        then(hit);
        return;
    }
    if (lookup == RoomCache::Lookup::Joined) return;
    resolve(room, client);
}

void RoomResolver::resolve(const std::string& room, const std::string& client) {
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
                result.upstreamMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                        .count();
                stats_.recordUpstreamMs(result.upstreamMs);
            }
            cache_.complete(room, result);
        },
        client);
}

LiveAddress RoomResolver::resolveNow(const std::string& room) {
    auto promise = std::make_shared<std::promise<Resolution>>();
    std::future<Resolution> future = promise->get_future();
    Resolution hit;
    const RoomCache::Lookup lookup = cache_.lookup(
        room, [promise](const Resolution& result) { promise->set_value(result); }, hit);
    Resolution result;
    if (lookup == RoomCache::Lookup::Hit) {
        result = hit;
    } else {
        if (lookup == RoomCache::Lookup::Lead) resolve(room, "recording");
        if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return {};
        result = future.get();
    }
    if (result.kind == Resolution::Kind::NoAddress) return {LiveAddress::Kind::Offline, {}};
    // An address the proxy would refuse is no address to follow either.
    if (result.kind != Resolution::Kind::Address || !result.unusable.empty()) return {};
    // Fetched as the proxy fetches it, so that both read the same segments.
    return {LiveAddress::Kind::Live, percentEncodeHighBytes(result.address, true)};
}
