#pragma once

#include <vector>

#include "relay/access/AccessPhase.h"
#include "relay/routes/Route.h"
#include "relay/server/RequestHandler.h"

// Runs every request through its phases: the route found by path, access decided at the
// route's level, the names the relay answers to, then OPTIONS, 404 and 405 from the table, or
// the route's handler. Refusals are sent here, never by the handlers.
class Router : public RequestHandler {
  public:
    Router(std::vector<Route> routes, AccessPhase& access)
        : routes_(std::move(routes)), access_(access) {}

    void handle(const RelayRequest& request, RelayReply reply) override;

  private:
    const std::vector<Route> routes_;
    AccessPhase& access_;
};
