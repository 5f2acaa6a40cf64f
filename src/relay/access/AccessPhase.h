#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay/access/AccessKeys.h"
#include "relay/access/Caller.h"
#include "relay/access/ClientAddresses.h"
#include "relay/access/FailureLimiter.h"
#include "relay/server/RelayMessages.h"

// Who may use a path: anyone at all (a health check), anyone the networks allow, a viewer
// (with keys on: a viewer key or the admin key), or one who may change things (with keys on:
// the admin key; from a browser, the relay's own pages; without the admin key, from this
// machine or a network given for it).
enum class AccessLevel { Anyone, Public, Viewer, Changer };

struct AccessConfig {
    std::filesystem::path keysFile;  // empty: no viewer keys
    std::string adminKey;            // empty: no admin key
    std::vector<std::string> allowNetworks;
    std::vector<std::string> changeNetworks;  // beyond loopback
    int keyFailuresPerMinute = 10;
    std::string tunerKeySecret;         // taken as presented by every request on the tuner's port
    std::vector<std::string> ownNames;  // beyond loopback, its addresses and host name
};

// What the access phase made of a request: a refusal to send, or who asks.
struct AccessDecision {
    std::optional<RelayResponse> refusal;
    Caller caller;
    // A page opened with the key in its path sets the key's cookie.
    bool setCookie = false;
};

// The access phase: networks, keys (in the path, /k/KEY/..., or their cookie), the admin key
// (Authorization: Bearer, or the login's cookie), wrong keys counted per client, the names the
// relay answers to.
class AccessPhase {
  public:
    // `addresses` say how clients reach the relay: its origin, and names it answers to.
    AccessPhase(AccessConfig config, const ClientAddresses& addresses);

    // `what` names a change in a refusal ("watch rules are changed"); `tunerPath` whether the
    // path is of the tuner's face.
    AccessDecision decide(const RelayRequest& request, AccessLevel level, bool tunerPath,
                          const std::string& what);
    bool keysOn() const { return keys_ || !adminHash_.empty(); }
    // Whether the Host names this relay: a loopback name, one of its addresses or names.
    bool ownHost(const std::string& hostHeader) const;
    // scheme://host[:port] of the relay as this client reaches it, as a browser's Origin says.
    std::string originOf(const RelayRequest& request) const { return addresses_.origin(request); }
    // A refusal while the client has given too many wrong keys.
    std::optional<RelayResponse> blocked(const std::string& client);
    bool isAdminKey(const std::string& key) const;
    bool isViewerKey(const std::string& key);
    void countFailure(const std::string& client) { failures_.failed(client); }
    // The keys file's trouble, for the status; empty when it reads or there is none.
    std::optional<std::string> keysProblem();
    AccessKeys* keys() { return keys_.get(); }

  private:
    bool mayChangeFrom(const std::string& client) const;

    const AccessConfig config_;
    const ClientAddresses& addresses_;
    std::unique_ptr<AccessKeys> keys_;  // null: no keys
    FailureLimiter failures_;
    std::string adminHash_;              // SHA-256 of the admin key; empty: none
    std::vector<std::string> ownNames_;  // hosts, lower case, without ports
};

// The refusals the access phase and the login send: never kept by a cache.
RelayResponse accessRefusal(int status, const std::string& line);
// A cookie the relay sets: its path the whole relay, never read by scripts or other sites.
std::string keyCookie(const char* name, const std::string& value);
inline constexpr const char* kViewerCookie = "trovelin_key";
inline constexpr const char* kAdminCookie = "trovelin_admin";
// A key as it may appear: URL-safe base64, not too long to hash.
bool plausibleKey(const std::string& key);
