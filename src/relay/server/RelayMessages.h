#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relay/server/BodyStream.h"

struct ViewerKey;

struct RelayRequest {
    std::string method;
    std::string target;
    std::string host;    // the Host header
    std::string client;  // the client's address, as the limits per client know it
    std::string range;   // the Range header, passed on for media
    std::string origin;  // the Origin header a browser sends with a cross-site POST
    std::string contentType;
    std::string body;  // at most the server's body limit
    std::string authorization;
    std::string cookie;
    // Set by the relay once it has taken the request in: the key's prefix to write into
    // every address ("/k/KEY", empty without one), the key's name for the log, whether the
    // admin key came with it, and the viewer key's limits.
    std::string keyPrefix;
    std::string keyName;
    bool admin = false;
    std::shared_ptr<const ViewerKey> viewerKey;
    // It came in on the tuner's own port (see ServerLimits::tunerFace).
    bool tunerFace = false;
};

struct RelayResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // A body shared with other answers (a rewritten playlist), sent instead of `body`.
    std::shared_ptr<const std::string> sharedBody;
    std::vector<std::pair<std::string, std::string>> headers;
    long long upstreamMs = -1;  // -1: no upstream request made for this answer
    bool cached = false;
    // A body that arrives over time instead of `body`, `streamLength` bytes long (-1: not
    // known, sent chunked).
    std::shared_ptr<BodyStream> stream;
    long long streamLength = -1;
    // The key's name, written in the access log where the key was in the path.
    std::string keyName;
    // Whether a page of any origin may read it (CORS): media, playlists and the guide are for
    // players anywhere; lists, status and changes are the relay's own pages' alone.
    bool crossOrigin = true;
};

// Called exactly once with the answer, at once or later from another thread.
using RelayReply = std::function<void(RelayResponse)>;

// A plain-text answer with one line of text.
RelayResponse textAnswer(int status, std::string line);
