#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relay/server/BodyStream.h"
#include "relay/server/RequestTarget.h"

// A request as the server read it, once: what every later step looks at.
struct RelayRequest {
    std::string method;
    // The target in origin form, runs of slashes made one, without a leading /k/KEY.
    std::string target;
    RequestTarget split;  // its path and query
    // The KEY of a leading /k/KEY, taken off the target. Key material: never logged.
    std::string pathKey;
    bool keyInPath = false;  // a /k/ prefix came, even an empty one
    std::string host;        // the Host header, or an absolute-form target's authority
    std::string client;      // the client's address, as the limits per client know it
    std::string range;       // the Range header, passed on for media
    std::string origin;      // the Origin header a browser sends with a cross-site POST
    std::string contentType;
    std::string body;  // at most the server's body limit
    std::string authorization;
    std::string cookie;
    // It came in on the tuner's own port (see ServerLimits::tunerFace).
    bool tunerFace = false;

    const std::string& path() const { return split.path; }
};

// Fills the target, its split and the key of a /k/KEY prefix from a normalised target.
void takeTarget(RelayRequest& request, std::string target);

struct RelayResponse {
    int status = 200;
    std::string contentType;  // empty: plain text in UTF-8
    std::string body;
    // A body shared with other answers (a rewritten playlist), sent instead of `body`.
    std::shared_ptr<const std::string> sharedBody;
    // A body that arrives over time instead of `body`, `streamLength` bytes long (-1: not
    // known, sent chunked).
    std::shared_ptr<BodyStream> stream;
    long long streamLength = -1;
    // Headers of the answer's own; the server writes those below itself.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string location;      // a redirect's Location
    std::string cacheControl;  // empty: none, or a page's "no-cache"
    std::string allow;         // the Allow header of a 405 or an OPTIONS answer
    // An HTML page of the relay's: its script and frame policy, and never sniffed.
    bool page = false;
    // Upstream bytes: never run as a page (a sandbox policy), never sniffed.
    bool sandbox = false;
    bool noSniff = false;
    // Whether a page of any origin may read it (CORS): media, playlists and the guide are for
    // players anywhere; lists, status and changes are the relay's own pages' alone.
    bool crossOrigin = true;
    long long upstreamMs = -1;  // -1: no upstream request made for this answer
    bool cached = false;
    // The key's name, written in the access log where the key was in the path.
    std::string keyName;
};

// Called exactly once with the answer, at once or later from another thread.
using RelayReply = std::function<void(RelayResponse)>;

// A plain-text answer with one line of text.
RelayResponse textAnswer(int status, std::string line);
