#include "relay/RelayService.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include "http/PlainUrl.h"
#include "relay/AccessLog.h"
#include "relay/RequestTarget.h"
#include "relay/WebPages.h"
#include "service/LiveSourceResolver.h"
#include "service/PageRange.h"
#include "service/Utf8Playlist.h"
#include "service/XmltvGuide.h"
#include "text/Charset.h"
#include "text/ControlBytes.h"
#include "text/PercentEncoding.h"
#include "text/TextPrimitives.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPageWait{60000};
// About what nginx allows a proxied header line; players choke on longer ones anyway.
constexpr std::size_t kMaxLocationBytes = 8 * 1024;

long long millisecondsSince(Clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

RelayResponse outageAnswer(bool timedOut, const std::string& reason) {
    return textAnswer(timedOut ? 504 : 502,
                      "the service could not be reached (" + reason + "); try again");
}

// The answer for a room that has no usable live address now; nothing when it has one.
std::optional<RelayResponse> failedResolution(const Resolution& result) {
    switch (result.kind) {
        case Resolution::Kind::Unavailable:
            return textAnswer(503, "too many rooms are being resolved; try again");
        case Resolution::Kind::NoAddress:
            return textAnswer(404, "the room has no live address now");
        case Resolution::Kind::ServiceFailed:
        case Resolution::Kind::ServiceTimedOut:
            return outageAnswer(result.kind == Resolution::Kind::ServiceTimedOut, result.reason);
        case Resolution::Kind::Address:
            // Anything else could split the response or send the player somewhere odd.
            if (!isPlainHttpUrl(result.address)) {
                return textAnswer(502, "the service answered an unusable address");
            }
            if (percentEncodeHighBytes(result.address, false).size() > kMaxLocationBytes) {
                return textAnswer(502, "the service answered an address too long to pass on");
            }
            return std::nullopt;
    }
    return textAnswer(502, "the service answered an unusable address");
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

// A row of a page as the pages, playlists and guide show it: in UTF-8.
RoomListing listingOf(const StreamerRow& row) {
    return {gbkToUtf8(row.room), gbkToUtf8(row.title), gbkToUtf8(row.streamer)};
}

// Seconds to the millisecond, as the status shows them.
double rounded(double seconds) { return std::round(seconds * 1000) / 1000; }

}  // namespace

RelayResponse textAnswer(int status, std::string line) {
    RelayResponse response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

RelayService::RelayService(RelayConfig config)
    : config_(std::move(config)),
      cache_(config_.cacheLifetime, std::min(config_.failureLifetime, config_.cacheLifetime),
             config_.outageLifetime, config_.cacheCapacity, config_.cacheBytes),
      budget_(config_.clientRate, config_.clientBurst),
      upstream_(config_.maxUpstream, config_.upstreamWait, config_.clientUpstream),
      pageWorker_(1, kPageWait),
      pages_(config_.endpoints,
             PageCacheConfig{config_.playlistLifetime, config_.pageRetry,
                             config_.maxPageAnswerBytes, config_.pageCacheBytes}),
      hls_(config_.hls),
      web_(config_.webRoot) {}

RelayService::~RelayService() { stop(); }

void RelayService::stop() {
    hls_.stop();
    upstream_.stop();
    pageWorker_.stop();
}

namespace {

bool isKnownPath(std::string_view path) {
    return path == "/dl/yy1.php" || path == "/playlist.m3u" || path == "/status.json" ||
           path == "/healthz" || path == "/" || path == "/epg.xml" || path.starts_with("/live/") ||
           path.starts_with("/watch/") || path.starts_with("/web/");
}

}  // namespace

void RelayService::handle(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    if (request.method == "OPTIONS") {
        // A browser's preflight: any page may ask, with a Range header at most.
        if (!isKnownPath(target.path)) {
            reply(textAnswer(404, "no such page"));
            return;
        }
        RelayResponse response;
        response.status = 204;
        response.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
        response.headers.emplace_back("Access-Control-Allow-Headers", "Range");
        response.headers.emplace_back("Access-Control-Max-Age", "86400");
        reply(std::move(response));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        RelayResponse response = textAnswer(405, "only GET, HEAD and OPTIONS are answered");
        response.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
        reply(std::move(response));
        return;
    }
    if (target.path == "/dl/yy1.php") {
        const std::optional<std::string> room = roomOfQuery(target);
        if (!room) {
            reply(textAnswer(400, "t must be one room number of 1 to 20 digits"));
            return;
        }
        redirect(*room, request, std::move(reply));
    } else if (const std::optional<std::string> room = roomOfLivePath(target.path)) {
        liveStream(*room, request, std::move(reply));
    } else if (target.path.starts_with("/live/")) {
        hls_.signedPath(request, target.path, baseUrl(request), std::move(reply));
    } else if (target.path == "/playlist.m3u") {
        playlist(request, std::move(reply));
    } else if (target.path == "/status.json") {
        reply(status());
    } else if (target.path == "/healthz") {
        reply(textAnswer(200, "ok"));
    } else if (target.path == "/") {
        roomBrowser(request, std::move(reply));
    } else if (target.path == "/epg.xml") {
        guide(request, std::move(reply));
    } else if (target.path.starts_with("/watch/") && isRoomNumber(target.path.substr(7))) {
        watchPage(target.path.substr(7), request, std::move(reply));
    } else if (target.path.starts_with("/web/")) {
        webFile(target.path.substr(5), std::move(reply));
    } else {
        reply(textAnswer(404, "no such page"));
    }
}

bool RelayService::withinBudget(const RelayRequest& request, int cost, const Reply& reply) {
    std::chrono::seconds retryAfter{0};
    if (cost <= 0 || budget_.take(request.client, cost, retryAfter)) return true;
    RelayResponse response = textAnswer(429, "too many new requests from this address; slow down");
    response.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
    reply(std::move(response));
    return false;
}

void RelayService::withResolution(const std::string& room, const RelayRequest& request,
                                  std::function<void(const Resolution&)> then, const Reply& reply) {
    if (!cache_.covers(room) && !withinBudget(request, 1, reply)) return;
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
            hls_.playlist(room, result.address, base, client, reply);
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

std::string RelayService::baseUrl(const RelayRequest& request) const {
    if (!config_.publicUrl.empty()) return config_.publicUrl;
    const std::optional<std::string> host = usableHost(request.host);
    return "http://" + (host ? *host : config_.fallbackHost);
}

std::optional<PageRange> RelayService::pagesAsked(const RequestTarget& target,
                                                  const Reply& reply) const {
    const std::vector<std::string> asked = target.values("pages");
    if (asked.size() > 1) {
        reply(textAnswer(400, "pages must be given once"));
        return std::nullopt;
    }
    const std::optional<PageRange> range =
        asked.empty() ? std::optional(PageRange{1, std::min(kPageTotal, config_.maxPage)})
                      : parsePageRange(asked.front());
    if (!range || range->last > config_.maxPage) {
        reply(textAnswer(
            400, "pages must be N or A-B with 1 <= A <= B <= " + std::to_string(config_.maxPage) +
                     ", at most " + std::to_string(kMaxPagesAtOnce) + " pages"));
        return std::nullopt;
    }
    return range;
}

RelayService::Gathered RelayService::gatherRooms(const PageRange& range) {
    Gathered gathered;
    std::optional<PageCache::Page> troubled;  // the first page whose fetch failed
    // Counted, never stepped past the last page: the range may end at INT_MAX.
    for (int i = 0; i < range.count(); ++i) {
        // Once the service is found down, the other pages are not asked for again in this
        // request; what is kept of them is served.
        const PageCache::Page page = pages_.rows(range.first + i, troubled.has_value());
        if (!page.trouble.empty() && !troubled) troubled = page;
        if (!page.rows) {
            gathered.missing = true;
            continue;
        }
        for (const StreamerRow& row : *page.rows) {
            RoomListing listing = listingOf(row);
            if (!isRoomNumber(listing.room)) continue;  // the relay would refuse its address
            history_.observe(listing.room, listing.title, page.fetchedAt);
            gathered.rooms.push_back(std::move(listing));
        }
    }
    if (troubled) {
        gathered.trouble = troubled->trouble;
        gathered.timedOut = troubled->timedOut;
    }
    return gathered;
}

void RelayService::playlist(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    const std::optional<PageRange> range = pagesAsked(target, reply);
    if (!range) return;
    const std::vector<std::string> mode = target.values("mode");
    if (mode.size() > 1 ||
        (mode.size() == 1 && mode.front() != "proxy" && mode.front() != "redirect")) {
        reply(textAnswer(400, "mode must be given once, as proxy or redirect"));
        return;
    }
    const bool proxied = mode.size() == 1 && mode.front() == "proxy";
    const std::string base = baseUrl(request);
    withWholePages(*range, request, reply, "playlist",
                   [base, proxied, range = *range](const Gathered& gathered) {
                       std::vector<PlaylistItem> items;
                       for (const RoomListing& room : gathered.rooms) {
                           items.push_back({room.title, room.room,
                                            proxied ? base + "/live/" + room.room + ".m3u8"
                                                    : base + "/dl/yy1.php?t=" + room.room});
                       }
                       RelayResponse response;
                       response.contentType = "audio/x-mpegurl; charset=utf-8";
                       response.body =
                           m3uPlaylist(items, base + "/epg.xml?pages=" + pageRangeText(range));
                       return response;
                   });
}

void RelayService::withWholePages(const PageRange& range, const RelayRequest& request,
                                  const Reply& reply, const std::string& what,
                                  std::function<RelayResponse(const Gathered&)> build) {
    // Only pages no earlier request is already fetching cost this one anything.
    int fresh = 0;
    for (int i = 0; i < range.count(); ++i) fresh += pages_.claim(range.first + i) ? 1 : 0;
    if (!withinBudget(request, fresh, reply)) return;
    pageWorker_.submit(
        [this, range, reply, what, build = std::move(build)](bool timedOut) {
            if (timedOut) {
                reply(textAnswer(503, "the " + what + " could not be built in time; try again"));
                return;
            }
            const Gathered gathered = gatherRooms(range);
            // A page the service never gave is an outage, not an empty list.
            if (gathered.missing) {
                reply(outageAnswer(gathered.timedOut,
                                   gathered.trouble.empty() ? "no answer" : gathered.trouble));
                return;
            }
            reply(build(gathered));
        },
        {});
}

void RelayService::guide(const RelayRequest& request, Reply reply) {
    const std::optional<PageRange> range = pagesAsked(splitTarget(request.target), reply);
    if (!range) return;
    withWholePages(*range, request, reply, "guide", [this](const Gathered& gathered) {
        const auto now = std::chrono::system_clock::now();
        std::vector<GuideChannel> channels;
        std::set<std::string> seen;  // a room on two pages is one channel
        for (const RoomListing& room : gathered.rooms) {
            if (!seen.insert(room.room).second) continue;
            channels.push_back(
                {room.room, room.title, room.streamer, history_.programmes(room.room, now)});
        }
        RelayResponse response;
        response.contentType = "application/xml";
        response.body = xmltvGuide(channels);
        return response;
    });
}

RelayResponse RelayService::pageAnswer(std::string html) const {
    RelayResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(html);
    response.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

void RelayService::roomBrowser(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    const std::vector<std::string> pages = target.values("page");
    const std::vector<std::string> queries = target.values("q");
    const std::string query =
        queries.empty()
            ? std::string()
            : std::string(trimAsciiBlanks(oneLine(percentDecoded(queries.front(), true))));
    int page = 1;
    if (!pages.empty()) {
        const std::optional<PageRange> asked = parsePageRange(pages.front());
        if (pages.size() > 1 || !asked || asked->first != asked->last ||
            asked->first > config_.maxPage) {
            reply(textAnswer(
                400, "page must be one number from 1 to " + std::to_string(config_.maxPage)));
            return;
        }
        page = asked->first;
    }
    std::optional<std::string> html = web_.read("index.html");
    if (!html) {
        reply(textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    if (!withinBudget(request, pages_.claim(page) ? 1 : 0, reply)) return;
    const std::string base = baseUrl(request);
    pageWorker_.submit([this, page, query, base, html = std::move(*html), reply](bool timedOut) {
        if (timedOut) {
            reply(textAnswer(503, "the page could not be fetched in time; try again"));
            return;
        }
        // A search looks through every page kept, and the page shown is fetched when due.
        const Gathered gathered = gatherRooms(PageRange{page, page});
        BrowserView view;
        view.base = base;
        view.pageCount = std::min(kPageTotal, config_.maxPage);
        view.query = query;
        if (query.empty()) {
            view.page = page;
            view.heading = "第 " + std::to_string(page) + " 页";
            view.rooms = gathered.rooms;
        } else {
            view.heading = "搜索：" + query;
            // Compared as the program's own text, with its case-insensitive search.
            const GbkText wanted = utf8ToGbk(query);
            std::set<std::string> seen;
            for (const auto& [number, rows] : pages_.keptRows()) {
                for (const StreamerRow& row : *rows) {
                    const bool match = containsText(row.title, wanted, true) ||
                                       containsText(row.streamer, wanted, true) ||
                                       containsText(row.room, wanted);
                    if (match && isRoomNumber(row.room) && seen.insert(row.room).second) {
                        view.rooms.push_back(listingOf(row));
                    }
                }
            }
        }
        if (!gathered.trouble.empty()) {
            view.notice = "YY 的服务现在连不上（" + gathered.trouble + "）" +
                          (gathered.missing ? "。" : "，这些房间来自它上一次的回答。");
        }
        RelayResponse response = pageAnswer(roomBrowserHtml(html, view));
        if (gathered.missing && query.empty()) response.status = gathered.timedOut ? 504 : 502;
        reply(std::move(response));
    });
}

void RelayService::watchPage(const std::string& room, const RelayRequest& request, Reply reply) {
    const std::optional<std::string> html = web_.read("watch.html");
    if (!html) {
        reply(textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    // The title from the pages kept, if the room is on one; nothing is fetched for it. Room
    // numbers are ASCII digits, the same bytes in GBK.
    RoomListing listing{room, "房间 " + room, ""};
    for (const auto& [number, rows] : pages_.keptRows()) {
        for (const StreamerRow& row : *rows) {
            if (row.room == room) listing = listingOf(row);
        }
    }
    reply(pageAnswer(watchHtml(*html, listing, baseUrl(request))));
}

void RelayService::webFile(const std::string& name, Reply reply) const {
    const std::optional<std::string> bytes = web_.read(name);
    if (!bytes) {
        reply(textAnswer(404, name == "hls.min.js"
                                  ? "hls.js is not installed on this relay (scripts/install-deps "
                                    "web, then build again)"
                                  : "no such file"));
        return;
    }
    RelayResponse response;
    response.contentType = webContentType(name);
    response.body = *bytes;
    response.headers.emplace_back("Cache-Control", "max-age=300");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply(std::move(response));
}

RelayResponse RelayService::status() const {
    const RelayStats::Latency latency = stats_.upstreamLatency();
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const PageCache::PageStatus& page : pages_.status()) {
        pages.push_back(
            {{"page", page.page},
             {"ageSeconds", page.ageSeconds < 0 ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(rounded(page.ageSeconds))},
             {"trouble", page.trouble.empty() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(page.trouble)}});
    }
    const SegmentCache::Stats media = hls_.segmentStats();
    nlohmann::ordered_json answers = nlohmann::ordered_json::object();
    for (const auto& [status, count] : stats_.answers()) answers[std::to_string(status)] = count;
    const nlohmann::ordered_json json = {{"uptimeSeconds", rounded(stats_.uptimeSeconds())},
                                         {"connections", stats_.openConnections()},
                                         {"requests", answers},
                                         {"cache",
                                          {{"entries", cache_.entries()},
                                           {"bytes", cache_.bytes()},
                                           {"hits", cache_.hits()},
                                           {"misses", cache_.misses()}}},
                                         {"upstream",
                                          {{"inFlight", upstream_.busy()},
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
                                           {"keptBytes", media.keptBytes}}},
                                         {"logDropped", log_ != nullptr ? log_->dropped() : 0}};
    RelayResponse response;
    response.contentType = "application/json";
    response.body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return response;
}
