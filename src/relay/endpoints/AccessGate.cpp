// Who may use the relay: networks allowed, viewer keys in the path (/k/KEY/...) or their
// cookie, the admin key for changes (Authorization: Bearer, or the login form's cookie), wrong
// keys counted per client, and the keys' limits on rooms.
#include <algorithm>

#include "relay/RelayService.h"
#include "relay/access/KeyedStream.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "relay/server/ClientNetworks.h"
#include "relay/server/RequestTarget.h"
#include "text/PercentEncoding.h"

namespace {

constexpr const char* kViewerCookie = "trovelin_key";
constexpr const char* kAdminCookie = "trovelin_admin";

// The value of one cookie of a Cookie header; empty when it is not there.
std::string cookieValue(const std::string& header, const std::string& name) {
    // Walks name=value pairs split on ';', skipping spaces and semicolons. With "a=1;
    // trovelin_key=abc" and the name trovelin_key it returns "abc"; the first matching pair wins.
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        at = end;
    }
    return {};
}

std::string bearerOf(const std::string& authorization) {
    const std::string scheme = "Bearer ";
    // Needs at least one byte after the scheme. The scheme word matches in any case, so "bearer
    // abc" gives "abc".
    if (authorization.size() <= scheme.size()) return {};
    std::string head = authorization.substr(0, scheme.size());
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    return head == "bearer " ? authorization.substr(scheme.size()) : std::string();
}

// A key as it may appear: URL-safe base64, not too long to hash.
bool plausibleKey(const std::string& key) {
    return !key.empty() && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

bool changesState(const std::string& method, const std::string& path) {
    // Only POST and DELETE under /record/ or on /watch-rules need the admin key; every other
    // request is left to the viewer-key checks.
    if (method != "POST" && method != "DELETE") return false;
    return path.starts_with("/record/") || path == "/watch-rules" ||
           path.starts_with("/watch-rules/");
}

RelayResponse refusal(int status, const std::string& line) {
    RelayResponse response = textAnswer(status, line);
    // A 401 names the Bearer scheme, and every refusal is kept out of caches.
    if (status == 401)
        response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"trovelin\"");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

std::string cookie(const char* name, const std::string& value) {
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it off requests that other
    // sites start.
    return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace

// The checks run in order: the tuner's port, the allowed networks, then, with keys on, the key in
// the path, the open paths, the wrong-key limit, the admin key, /login, the viewer key, and the
// admin key for changes. Only a request that passes them all reaches route.
void RelayService::handle(const RelayRequest& original, Reply reply) {
    const RequestTarget asked = splitTarget(original.target);
    // The tuner's own port: its face alone, every request the tuner key's, and no key in the
    // addresses it writes (a tuner client keeps a discovery address of 28 bytes at most).
    if (original.tunerFace && !original.target.starts_with("/k/")) {
        // Any path but the tuner's is refused on this port, with keys on or off.
        if (!isTunerPath(asked.path)) {
            reply(refusal(404, "this port is the tuner's: its lineup and channels only"));
            return;
        }
        if (keysOn() && !config_.tunerKeySecret.empty()) {
            RelayRequest faced = original;
            // The rewritten target starts with /k/, so the call below skips this block and takes
            // the tuner secret as a key in the path. tunerFace stays set, so no key prefix or
            // cookie is added.
            faced.target = "/k/" + config_.tunerKeySecret + original.target;
            handle(faced, std::move(reply));
            return;
        }
    }
    // Loopback clients and /healthz pass whatever networks are given; an empty list lets every
    // client in.
    if (!config_.allowNetworks.empty() && asked.path != "/healthz" &&
        !isLoopbackClient(original.client) &&
        !inAnyNetwork(original.client, config_.allowNetworks)) {
        reply(refusal(403, "this relay answers only the networks it was given (--allow)"));
        return;
    }
    if (!keysOn()) {
        route(original, std::move(reply));
        return;
    }
    RelayRequest request = original;
    std::string presented;
    bool inPath = false;
    if (request.target.starts_with("/k/")) {
        // "/k/abc/live/1000" leaves the key "abc" and the target "/live/1000"; "/k/abc" alone
        // leaves "/".
        const std::size_t end = request.target.find('/', 3);
        presented =
            request.target.substr(3, end == std::string::npos ? std::string::npos : end - 3);
        request.target = end == std::string::npos ? "/" : request.target.substr(end);
        inPath = true;
    }
    const std::string path = splitTarget(request.target).path;
    // Nothing of a room, a stream or a change: answered to anyone.
    if (path == "/healthz" || path.starts_with("/web/")) {
        route(request, std::move(reply));
        return;
    }
    std::chrono::seconds retryAfter{0};
    // A blocked client is refused before any key it sends is looked at.
    if (keyFailures_.blocked(request.client, retryAfter)) {
        RelayResponse response =
            refusal(429, "too many wrong keys from this address; wait a minute");
        response.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
        reply(std::move(response));
        return;
    }
    const std::string bearer = bearerOf(request.authorization);
    // A Bearer header is preferred to the admin cookie. With no admin key configured, any
    // presented admin key is wrong.
    const std::string adminPresented =
        !bearer.empty() ? bearer : cookieValue(request.cookie, kAdminCookie);
    if (!adminPresented.empty()) {
        request.admin = !adminHash_.empty() && sameSecret(sha256Hex(adminPresented), adminHash_);
        // A wrong admin key is refused and counted even when a good viewer key comes with it.
        if (!request.admin) {
            keyFailures_.failed(request.client);
            reply(refusal(401, "that is not the admin key"));
            return;
        }
    }
    // The login form is reached before the viewer key is checked, so a stale viewer cookie does
    // not stop a caller from logging in again.
    if (path == "/login") {
        login(request, std::move(reply));
        return;
    }
    // A key in the path takes the place of the viewer cookie.
    if (!inPath) presented = cookieValue(request.cookie, kViewerCookie);
    std::optional<ViewerKey> key;
    // Without viewer keys (admin key only), a presented viewer key is not looked at, and the admin
    // check below decides.
    if (!presented.empty() && keys_) {
        // A string that cannot be a key skips the lookup but still counts as wrong.
        if (plausibleKey(presented)) key = keys_->find(presented);
        if (!key) {
            keyFailures_.failed(request.client);
            reply(refusal(401, "unknown, revoked or expired key"));
            return;
        }
    }
    if (!key && !request.admin) {
        reply(refusal(401, "this relay needs a key: open /k/KEY/ with yours, or log in at /login"));
        return;
    }
    if (changesState(request.method, path) && !request.admin) {
        reply(refusal(403,
                      "changes need the admin key (Authorization: Bearer, or log in at /login)"));
        return;
    }
    // A viewer key names the caller even when the admin key came too; "admin" is used only without
    // one.
    if (key) {
        request.keyName = key->name;
        request.viewerKey = std::make_shared<const ViewerKey>(*key);
        if (inPath && !request.tunerFace) request.keyPrefix = "/k/" + presented;
    } else {
        request.keyName = "admin";
    }
    const std::string keyName = request.keyName;
    // The cookie is set only for a key in the path off the tuner's port, and below only on HTML
    // answers.
    const bool setCookie = inPath && key && !request.tunerFace;
    const std::shared_ptr<const ViewerKey> held = request.viewerKey;
    AccessKeys* keys = keys_.get();
    route(request, [reply = std::move(reply), keyName, setCookie, presented, held,
                    keys](RelayResponse response) {
        response.keyName = keyName;
        // A browser that opened a page with the key keeps it, so the page's own requests
        // work without the key in view.
        if (setCookie && response.contentType.starts_with("text/html"))
            response.headers.emplace_back("Set-Cookie", cookie(kViewerCookie, presented));
        // Only streams given to a viewer key are wrapped; before each piece, the presented key is
        // looked up again.
        if (response.stream && held && keys) {
            // A running stream ends at its next piece once the key is revoked or expires.
            response.stream = std::make_shared<KeyedStream>(
                response.stream, [keys, presented] { return keys->find(presented).has_value(); });
        }
        reply(std::move(response));
    });
}

void RelayService::login(const RelayRequest& request, Reply reply) {
    // handle sends /login here only with keys on, and only after the wrong-key limit and the admin
    // checks.
    if (request.method == "GET" || request.method == "HEAD") {
        const std::optional<std::string> html = web_.read("login.html");
        reply(html ? pageAnswer(*html)
                   : textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    if (request.method != "POST") {
        reply(textAnswer(405, "log in with POST"));
        return;
    }
    if (!request.origin.empty() && request.origin != origin(request)) {
        reply(refusal(403, "log in from the relay's own page only"));
        return;
    }
    std::string key;
    // The form body is parsed as a query by prefixing "/?"; the last key field wins.
    for (const std::string& pair : splitTarget("/?" + request.body).values("key")) key = pair;
    RelayResponse response;
    response.status = 303;
    response.headers.emplace_back("Cache-Control", "no-store");
    // The admin key is tried first, by hash; only a plausible key is looked up as a viewer key.
    if (!adminHash_.empty() && sameSecret(sha256Hex(key), adminHash_)) {
        response.headers.emplace_back("Set-Cookie", cookie(kAdminCookie, key));
        response.headers.emplace_back("Location", "/watch-rules");
    } else if (keys_ && plausibleKey(key) && keys_->find(key)) {
        response.headers.emplace_back("Set-Cookie", cookie(kViewerCookie, key));
        response.headers.emplace_back("Location", "/");
    } else {
        // Only a key matching neither is counted; a refused Origin is not.
        keyFailures_.failed(request.client);
        reply(refusal(401, "unknown, revoked or expired key"));
        return;
    }
    reply(std::move(response));
}

bool RelayService::mayWatch(const RelayRequest& request, const std::string& room) const {
    const std::shared_ptr<const ViewerKey>& key = request.viewerKey;
    // No viewer key, or one without limits, opens every room; named rooms must match exactly.
    if (!key || !key->limited()) return true;
    if (!key->rooms.empty())
        return std::find(key->rooms.begin(), key->rooms.end(), room) != key->rooms.end();
    // Limited to pages: the room must be on one of them as they were last fetched.
    for (const auto& [page, rows] : pages_.keptRows()) {
        if (page < key->pages->first || page > key->pages->last || !rows) continue;
        for (const StreamerRow& row : *rows) {
            // Each row's room is taken through listingOf before the comparison.
            if (listingOf(row).room == room) return true;
        }
    }
    return false;
}

void RelayService::keepAllowed(const RelayRequest& request, std::vector<RoomListing>& rooms) const {
    // Callers without limits keep the whole list, with no lookup per room.
    if (!request.viewerKey || !request.viewerKey->limited()) return;
    std::erase_if(rooms, [&](const RoomListing& room) { return !mayWatch(request, room.room); });
}

bool RelayService::roomAllowed(const RelayRequest& request, const std::string& room,
                               const Reply& reply) const {
    // False means the 403 has already been sent through reply.
    if (mayWatch(request, room)) return true;
    reply(refusal(403, "this key does not open that room"));
    return false;
}
