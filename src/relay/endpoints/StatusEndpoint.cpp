/*
 * Builds one JSON status answer from the shared sources: uptime, open connections, answers counted
 * by status code, room cache counters, upstream latency percentiles, each page's age and trouble,
 * stream counters and dropped log lines. The watch and keys sections are added only when their
 * source has something to show.
 */
#include "relay/endpoints/StatusEndpoint.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// Seconds to the millisecond, as the status shows them.
double rounded(double seconds) { return std::round(seconds * 1000) / 1000; }

}  // namespace

void StatusEndpoint::status(RelayReply reply) const {
    // Short local names for the sources read below.
    const RelayStats& stats_ = sources_.stats;
    const RoomCache& cache_ = sources_.cache;
    const HlsProxy& hls_ = sources_.proxy;
    const RelayStats::Latency latency = stats_.upstreamLatency();
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const PageCache::PageStatus& page : sources_.pages.cache().status()) {
        pages.push_back(
            {{"page", page.page},
             {"ageSeconds", page.ageSeconds < 0 ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(rounded(page.ageSeconds))},
             {"trouble", page.trouble.empty() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(page.trouble)}});
    }
    const SegmentCache::Stats media = hls_.segmentStats();
    const RelayStats::Streams streams = stats_.streams();
    nlohmann::ordered_json answers = nlohmann::ordered_json::object();
    // Status codes become object keys as text: 404 counted 3 times gives "404": 3.
    for (const auto& [status, count] : stats_.answers()) answers[std::to_string(status)] = count;
    // logDropped is 0 when the relay has no log.
    const nlohmann::ordered_json json = {{"uptimeSeconds", rounded(stats_.uptimeSeconds())},
                                         {"connections", stats_.openConnections()},
                                         {"requests", answers},
                                         {"cache",
                                          {{"entries", cache_.entries()},
                                           {"bytes", cache_.bytes()},
                                           {"hits", cache_.hits()},
                                           {"misses", cache_.misses()}}},
                                         {"upstream",
                                          {{"inFlight", sources_.resolver.busy()},
                                           {"requests", latency.samples},
                                           {"latencyMs",
                                            {{"p50", latency.p50},
                                             {"p90", latency.p90},
                                             {"p99", latency.p99},
                                             {"max", latency.max}}}}},
                                         {"pages", pages},
                                         {"stream",
                                          {{"playlistFetches", hls_.playlistFetches()},
                                           {"mediaFetches", media.fetches},
                                           {"mediaJoined", media.joined},
                                           {"mediaActive", media.active},
                                           {"upstreamBytes", media.upstreamBytes},
                                           {"keptBytes", media.keptBytes},
                                           {"answersCompleted", streams.completed},
                                           {"answersCut", streams.cut},
                                           {"bytesSent", streams.bytes}}},
                                         {"logDropped", log_ != nullptr ? log_->dropped() : 0}};
    // Copied so the optional sections can be added to a mutable object.
    nlohmann::ordered_json whole = json;
    // The watch's poller and deliveries: a failing hook shows here.
    if (sources_.watch != nullptr) whole["watch"] = sources_.watch->status();
    // A keys file that stopped reading: the keys before it stay in force, and this says why.
    if (const std::optional<std::string> problem = sources_.access.keysProblem()) {
        // A problem that is present but empty still adds the keys section, with a null problem.
        whole["keys"] = {{"problem", problem->empty() ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(*problem)}};
    }
    RelayResponse response;
    response.contentType = "application/json";
    // Dumped as jsonAnswer dumps, on one line with bytes that are not UTF-8 replaced; cacheControl
    // is left at the response's default.
    response.body = whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    reply(std::move(response));
}
