#pragma once

#include <string>

#include "relay/server/RelayMessages.h"

// How the body after a head is framed.
struct BodyFraming {
    long long length = -1;  // Content-Length; -1: not known
    bool chunked = false;   // sent in chunks (HTTP/1.1 only)
};

// The one writer of an answer's head: status line, the relay's own headers (Server, type,
// caching, the page policy, nosniff, Allow, CORS, Connection, framing) and the answer's own.
// A header whose text could split the head is left out.
void writeAnswerHead(const RelayResponse& response, BodyFraming framing, bool keepAlive,
                     std::string& out);
