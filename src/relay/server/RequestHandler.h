#pragma once

#include "relay/server/RelayMessages.h"

// What the server hands each request to. `reply` is called exactly once, at once on the
// calling thread or later from any other.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    virtual void handle(const RelayRequest& request, RelayReply reply) = 0;
};
