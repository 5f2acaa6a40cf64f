/*
 * Builds the relay's parts from one config and sends each HTTP request to the handler for its
 * path. The constructor wires the room cache, budgets, worker pools, HLS proxy, recordings and
 * tuner hub, passing lambdas that call back into this object for live addresses and titles, then
 * gathers the host names that count as the relay's own. route first limits cross-origin reading of
 * private paths, refuses private paths and changes under foreign Host names, answers preflights,
 * then dispatches by method and path. stop ends the watch, recordings, hub, proxy and both pools
 * in that order, and the destructor calls it.
 */
#include "relay/RelayService.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "relay/server/ClientNetworks.h"
#include "relay/server/RequestTarget.h"

namespace {

// How long a request may wait for the page worker before it is answered 503.
constexpr std::chrono::milliseconds kPageWait{60000};

}  // namespace

// The body is the line plus a newline; headers and the other fields keep the RelayResponse
// defaults.
RelayResponse textAnswer(int status, std::string line) {
    RelayResponse response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

// The cache's failure lifetime is capped at the cache lifetime: 5000 and 30000 give 5000, while
// 40000 and 30000 give 30000. Members are built in declaration order, so hls_ exists before
// recordSource_ reads its segments, and recordSource_ exists before recordings_ and hub_ take it.
// An empty state folder gives channels_ and the tuner identity empty paths. The lambdas capture
// this and may run only once the members they reach exist.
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
      web_(config_.webRoot),
      recordSource_(hls_.segments(), config_.hls.headerLines),
      recordings_(
          config_.recording, recordSource_,
          [this](const std::string& room) { return resolveNow(room); },
          [this] { return titlesNow(); }),
      channels_(config_.stateFolder.empty() ? std::filesystem::path()
                                            : config_.stateFolder / "channels.json"),
      tunerIdentity_(loadTunerIdentity(config_.stateFolder.empty()
                                           ? std::filesystem::path()
                                           : config_.stateFolder / "tuner.json")),
      hub_(
          recordSource_, [this](const std::string& room) { return resolveNow(room); },
          config_.tuners),
      keys_(config_.keysFile.empty() ? nullptr : std::make_unique<AccessKeys>(config_.keysFile)),
      keyFailures_(config_.keyFailuresPerMinute),
      adminHash_(config_.adminKey.empty() ? std::string() : sha256Hex(config_.adminKey)) {
    // The list starts with what ownAddressesAndNames gives, then takes the hosts of the public
    // URL, the fallback host and each configured name, all without ports.
    ownNames_ = ownAddressesAndNames();
    for (const std::string& url : {config_.publicUrl, "http://" + config_.fallbackHost}) {
        const std::size_t start = url.find("://");
        if (start == std::string::npos) continue;
        const std::string authority = url.substr(start + 3, url.find('/', start + 3) - start - 3);
        if (!authority.empty()) ownNames_.push_back(hostWithoutPort(authority));
    }
    for (const std::string& name : config_.ownNames) ownNames_.push_back(hostWithoutPort(name));
    if (keys_) {
        keys_->onProblem([](const std::string& line) {
            std::fprintf(stderr, "trovelin-relay: %s\n", line.c_str());
        });
    }
    // Resuming recordings comes after every member is built, since its callbacks reach resolveNow
    // and titlesNow.
    recordings_.resume();
    startWatch();
}

RelayService::~RelayService() { stop(); }

// The watch, which fetches its pages through pageForWatch, is stopped first. The two worker pools
// are stopped last.
void RelayService::stop() {
    if (watch_) watch_->stop();
    recordings_.shutdown();
    hub_.stop();
    hls_.stop();
    upstream_.stop();
    pageWorker_.stop();
}

namespace {

bool isWatchPath(std::string_view path) {
    return path == "/watch-rules" || path == "/watch-rules.json" ||
           path.starts_with("/watch-rules/") || path == "/events.json";
}

// Every path route serves. It decides the preflight's 404 and whether cross-origin reading is
// turned off.
bool isKnownPath(std::string_view path) {
    return path == "/dl/yy1.php" || path == "/playlist.m3u" || path == "/status.json" ||
           path == "/healthz" || path == "/" || path == "/epg.xml" || path.starts_with("/live/") ||
           path.starts_with("/watch/") || path.starts_with("/web/") ||
           path.starts_with("/record/") || path == "/recordings.json" || path == "/recordings" ||
           path.starts_with("/recordings/") || RelayService::isTunerPath(path) || isWatchPath(path);
}

// What players and pages of any site may read: media, playlists and the guide.
bool sharedWithAnyOrigin(std::string_view path) {
    return path == "/dl/yy1.php" || path.starts_with("/live/") || path == "/playlist.m3u" ||
           path == "/epg.xml" || path == "/healthz" || path.starts_with("/web/") ||
           RelayService::isTunerPath(path);
}

// What only the relay's own pages, under one of its own names, may read or do: lists of what
// is recorded, watched and told, the status, the login and every change.
bool privateToOwnNames(std::string_view method, std::string_view path) {
    // The last clause makes any method other than GET, HEAD or OPTIONS private on every path, so
    // POST /lineup.post also needs one of the relay's own names.
    return path == "/status.json" || path == "/recordings.json" || path == "/recordings" ||
           path.starts_with("/recordings/") || path == "/login" || path.starts_with("/record/") ||
           isWatchPath(path) || (method != "GET" && method != "HEAD" && method != "OPTIONS");
}

}  // namespace

// The Host is compared without its port. localhost, any name ending in .localhost and loopback
// addresses pass. Anything else must equal an entry of ownNames_ exactly, so "relay.lan:8080"
// passes only when "relay.lan" is listed.
bool RelayService::ownHost(const std::string& hostHeader) const {
    // A client without a Host (HTTP/1.0, a tool) is no browser led here by a rebound name.
    if (hostHeader.empty()) return true;
    const std::string host = hostWithoutPort(hostHeader);
    if (host == "localhost" || host.ends_with(".localhost") || isLoopbackClient(host)) return true;
    return std::find(ownNames_.begin(), ownNames_.end(), host) != ownNames_.end();
}

void RelayService::route(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    // A path that is nothing of the relay's holds nothing private either.
    if (!sharedWithAnyOrigin(target.path) && isKnownPath(target.path)) {
        reply = [reply = std::move(reply)](RelayResponse response) {
            response.crossOrigin = false;
            reply(std::move(response));
        };
    }
    // A page of another site whose name was made to point here (DNS rebinding) sends its own
    // name: it gets none of the private lists and changes nothing.
    if (privateToOwnNames(request.method, target.path) && !ownHost(request.host)) {
        reply(textAnswer(403, "this relay does not answer to the name " +
                                  hostWithoutPort(request.host) +
                                  " for this: use its address, or start it with --public-url "
                                  "naming it"));
        return;
    }
    // Methods are offered by path: /record/ takes POST and DELETE, watch paths take reads and
    // changes, everything else only reads. Max-Age 86400 lets a browser keep the answer for a day.
    if (request.method == "OPTIONS") {
        // A browser's preflight: any page may ask, with a Range header at most.
        if (!isKnownPath(target.path)) {
            reply(textAnswer(404, "no such page"));
            return;
        }
        RelayResponse response;
        response.status = 204;
        response.headers.emplace_back("Access-Control-Allow-Methods",
                                      target.path.starts_with("/record/") ? "POST, DELETE, OPTIONS"
                                      : isWatchPath(target.path)
                                          ? "GET, HEAD, POST, DELETE, OPTIONS"
                                          : "GET, HEAD, OPTIONS");
        response.headers.emplace_back("Access-Control-Allow-Headers", "Range");
        response.headers.emplace_back("Access-Control-Max-Age", "86400");
        reply(std::move(response));
        return;
    }
    // /record/ and the watch paths are dispatched before the method check, so their POST and
    // DELETE reach them.
    if (target.path.starts_with("/record/")) {
        record(target.path.substr(8), request, std::move(reply));
        return;
    }
    if (isWatchPath(target.path)) {
        watchRules(target, request, std::move(reply));
        return;
    }
    if (target.path == "/lineup.post" && request.method == "POST") {
        tuner(target, request, std::move(reply));
        return;
    }
    // Only POST /lineup.post has passed by here. Any other method but GET or HEAD gets 405.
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
        // On refusal roomAllowed has already answered, so route returns without calling reply.
        // reply is moved only after the check.
        if (!roomAllowed(request, *room, reply)) return;
        redirect(*room, request, std::move(reply));
    } else if (const std::optional<std::string> room = roomOfLivePath(target.path)) {
        if (!roomAllowed(request, *room, reply)) return;
        liveStream(*room, request, std::move(reply));
    } else if (target.path.starts_with("/live/")) {
        // /live/ROOM/...: the room is the path's next part, and the signature covers it.
        const std::string rest = target.path.substr(6);
        // Without a further '/', find gives npos and the whole rest is the room.
        if (!roomAllowed(request, rest.substr(0, rest.find('/')), reply)) return;
        // The charge of one fresh request is passed as a callback, so hls_ decides whether and
        // when to charge it.
        hls_.signedPath(request, target.path, baseUrl(request), reply,
                        [&] { return withinBudget(request.client, 1, reply); });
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
        if (!roomAllowed(request, target.path.substr(7), reply)) return;
        watchPage(target.path.substr(7), request, std::move(reply));
    } else if (isTunerPath(target.path)) {
        tuner(target, request, std::move(reply));
    } else if (target.path == "/recordings.json") {
        recordingsList(request, std::move(reply));
    } else if (target.path == "/recordings") {
        recordingsPage(request, std::move(reply));
    } else if (target.path.starts_with("/recordings/")) {
        recordingFile(target.path.substr(12), request, std::move(reply));
    } else if (target.path.starts_with("/web/")) {
        webFile(target.path.substr(5), std::move(reply));
    } else {
        reply(textAnswer(404, "no such page"));
    }
}

// A cost of zero or less is free and skips the budget. Otherwise a refused take answers 429, with
// Retry-After set to the seconds the budget gave.
bool RelayService::withinBudget(const std::string& client, int cost, const Reply& reply) {
    std::chrono::seconds retryAfter{0};
    if (cost <= 0 || budget_.take(client, cost, retryAfter)) return true;
    RelayResponse response = textAnswer(429, "too many new requests from this address; slow down");
    response.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
    reply(std::move(response));
    return false;
}

std::string RelayService::baseUrl(const RelayRequest& request) const {
    // Every address written for a client that came with a key in its path carries that key.
    if (!config_.publicUrl.empty()) return config_.publicUrl + request.keyPrefix;
    const std::optional<std::string> host = usableHost(request.host);
    return "http://" + (host ? *host : config_.fallbackHost) + request.keyPrefix;
}

std::string RelayService::origin(const RelayRequest& request) const {
    RelayRequest plain = request;
    plain.keyPrefix.clear();
    const std::string base = baseUrl(plain);
    const std::size_t path = base.find('/', base.find("://") + 3);
    return path == std::string::npos ? base : base.substr(0, path);
}
