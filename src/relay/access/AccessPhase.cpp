/*
 * Decides for each relay request whether it is answered, and as which caller. decide() applies, in
 * order, the tuner port's limits and the --allow networks, then either the keyless rules or the
 * key checks, and last the rules for changes. The key checks cover the failure block, an admin key
 * from a Bearer header or cookie, and a viewer key from the path or cookie. Wrong keys are counted
 * per client address, so blocked() answers 429 after too many. The constructor gathers the host
 * names the relay answers to, which ownHost() checks.
 */
#include "relay/access/AccessPhase.h"

#include <algorithm>
#include <cstdio>

#include "http/Cookies.h"
#include "relay/server/ClientNetworks.h"

namespace {

// The scheme is matched regardless of case; a header no longer than "Bearer ", or of another
// scheme, yields empty.
std::string bearerOf(const std::string& authorization) {
    const std::string scheme = "Bearer ";
    if (authorization.size() <= scheme.size()) return {};
    std::string head = authorization.substr(0, scheme.size());
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    return head == "bearer " ? authorization.substr(scheme.size()) : std::string();
}

}  // namespace

RelayResponse accessRefusal(int status, const std::string& line) {
    RelayResponse response = textAnswer(status, line);
    // Only a 401 names the Bearer scheme; every refusal is kept out of caches.
    if (status == 401)
        response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"trovelin\"");
    response.cacheControl = "no-store";
    return response;
}

std::string keyCookie(const char* name, const std::string& value) {
    // The value goes in unencoded; HttpOnly hides it from page scripts, and SameSite=Strict keeps
    // it off requests other sites start.
    return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
}

// 1 to 128 characters of the URL-safe alphabet newAccessKey uses; checked before any hashing or
// lookup.
bool plausibleKey(const std::string& key) {
    return !key.empty() && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

AccessPhase::AccessPhase(AccessConfig config, const ClientAddresses& addresses)
    : config_(std::move(config)),
      addresses_(addresses),
      keys_(config_.keysFile.empty() ? nullptr : std::make_unique<AccessKeys>(config_.keysFile)),
      failures_(config_.keyFailuresPerMinute),
      adminHash_(config_.adminKey.empty() ? std::string() : sha256Hex(config_.adminKey)),
      ownNames_(ownAddressesAndNames()) {
    // Ports are stripped so that a Host header compares by host alone.
    for (const std::string& authority : addresses.ownAuthorities())
        ownNames_.push_back(hostWithoutPort(authority));
    for (const std::string& name : config_.ownNames) ownNames_.push_back(hostWithoutPort(name));
    if (keys_) {
        keys_->onProblem([](const std::string& line) {
            std::fprintf(stderr, "trovelin-relay: %s\n", line.c_str());
        });
    }
}

bool AccessPhase::ownHost(const std::string& hostHeader) const {
    // A client without a Host (HTTP/1.0, a tool) is no browser led here by a rebound name.
    if (hostHeader.empty()) return true;
    const std::string host = hostWithoutPort(hostHeader);
    // Loopback names and addresses always count as the relay's own.
    if (host == "localhost" || host.ends_with(".localhost") || isLoopbackClient(host)) return true;
    return std::find(ownNames_.begin(), ownNames_.end(), host) != ownNames_.end();
}

std::optional<RelayResponse> AccessPhase::blocked(const std::string& client) {
    std::chrono::seconds retryAfter{0};
    if (!failures_.blocked(client, retryAfter)) return std::nullopt;
    RelayResponse response =
        accessRefusal(429, "too many wrong keys from this address; wait a minute");
    response.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
    return response;
}

bool AccessPhase::isAdminKey(const std::string& key) const {
    // An empty hash means no admin key was configured, so no key matches.
    return !adminHash_.empty() && sameSecret(sha256Hex(key), adminHash_);
}

bool AccessPhase::isViewerKey(const std::string& key) {
    return keys_ && plausibleKey(key) && keys_->lookup(key) != nullptr;
}

std::optional<std::string> AccessPhase::keysProblem() {
    if (!keys_) return std::nullopt;
    return keys_->problem();
}

bool AccessPhase::mayChangeFrom(const std::string& client) const {
    return isLoopbackClient(client) || inAnyNetwork(client, config_.changeNetworks);
}

AccessDecision AccessPhase::decide(const RelayRequest& request, AccessLevel level, bool tunerPath,
                                   const std::string& what) {
    AccessDecision decision;
    // Stores the refusal and hands back the decision, so each check can end decide() at once.
    const auto refuse = [&](RelayResponse response) {
        decision.refusal = std::move(response);
        return std::move(decision);
    };
    // The tuner's own port: its face alone, every request the tuner key's, and no key in the
    // addresses it writes (a tuner client keeps a discovery address of 28 bytes at most).
    std::string presented = request.pathKey;
    bool inPath = request.keyInPath;
    // On the tuner face without a /k/ path, only tuner paths pass; with keys on and a tuner secret
    // set, the request counts as presenting that secret in its path.
    if (request.tunerFace && !request.keyInPath) {
        if (!tunerPath)
            return refuse(
                accessRefusal(404, "this port is the tuner's: its lineup and channels only"));
        if (keysOn() && !config_.tunerKeySecret.empty()) {
            presented = config_.tunerKeySecret;
            inPath = true;
        }
    }
    // Skipped for Anyone pages and loopback clients; an empty list lets every network in.
    if (level != AccessLevel::Anyone && !config_.allowNetworks.empty() &&
        !isLoopbackClient(request.client) && !inAnyNetwork(request.client, config_.allowNetworks)) {
        return refuse(
            accessRefusal(403, "this relay answers only the networks it was given (--allow)"));
    }
    Caller& caller = decision.caller;
    if (!keysOn()) {
        // Without keys a path's /k/ is nothing of the relay's.
        if (request.keyInPath && level != AccessLevel::Anyone)
            return refuse(textAnswer(404, "no such page"));
        caller.mayChange = mayChangeFrom(request.client);
    } else if (level == AccessLevel::Anyone || level == AccessLevel::Public) {
        // Nothing of a room, a stream or a change: answered to anyone.
        return decision;
    } else {
        // A blocked address is refused before any key is hashed or looked up.
        if (std::optional<RelayResponse> refusal = blocked(request.client))
            return refuse(std::move(*refusal));
        const std::string bearer = bearerOf(request.authorization);
        const std::string adminPresented =
            !bearer.empty() ? bearer : cookieValue(request.cookie, kAdminCookie);
        // A wrong admin key is refused and counted even when a valid viewer key comes with it.
        if (!adminPresented.empty()) {
            caller.admin = isAdminKey(adminPresented);
            if (!caller.admin) {
                failures_.failed(request.client);
                return refuse(accessRefusal(401, "that is not the admin key"));
            }
        }
        // A path key wins over the viewer cookie.
        if (!inPath) presented = cookieValue(request.cookie, kViewerCookie);
        std::shared_ptr<const ViewerKey> key;
        if (!presented.empty() && keys_) {
            // An implausible key is never looked up but still counts as a failure.
            if (plausibleKey(presented)) key = keys_->lookup(presented);
            if (!key) {
                failures_.failed(request.client);
                return refuse(accessRefusal(401, "unknown, revoked or expired key"));
            }
        }
        if (!key && !caller.admin) {
            return refuse(accessRefusal(
                401, "this relay needs a key: open /k/KEY/ with yours, or log in at /login"));
        }
        if (level == AccessLevel::Changer && !caller.admin) {
            return refuse(accessRefusal(
                403, "changes need the admin key (Authorization: Bearer, or log in at /login)"));
        }
        if (key) {
            caller.keyName = key->name;
            caller.viewerKey = std::move(key);
            // The key belongs in the page's addresses only when it came in the path on the
            // ordinary face; only then is the cookie set.
            caller.keyInAddresses = inPath && !request.tunerFace;
            caller.key = std::move(presented);
            decision.setCookie = caller.keyInAddresses;
        } else {
            caller.keyName = "admin";
        }
        caller.mayChange = caller.admin;
        // Every caller but the admin is offered the login.
        caller.offerLogin = !caller.admin;
    }
    if (level == AccessLevel::Changer) {
        // A page of another site in a browser on this machine must not change anything: a
        // browser names the page's origin, and only the relay's own pages may ask.
        if (!request.origin.empty() && request.origin != originOf(request)) {
            return refuse(textAnswer(403, what + " from the relay's own pages only"));
        }
        // With keys on, a non-admin has already been refused above, so this applies only when keys
        // are off.
        if (!caller.admin && !mayChangeFrom(request.client)) {
            return refuse(textAnswer(403, what + " from this machine only (or a network given "
                                                 "with --allow-recording-from)"));
        }
    }
    return decision;
}
