#pragma once

#include "relay/access/AccessPhase.h"
#include "relay/web/WebFiles.h"

// GET /login (a form for the admin key or a viewer key), POST /login (sets its cookie).
class LoginEndpoint {
  public:
    LoginEndpoint(AccessPhase& access, const WebFiles& web) : access_(access), web_(web) {}

    void form(RelayReply reply) const;
    void logIn(const RelayRequest& request, RelayReply reply);

  private:
    AccessPhase& access_;
    const WebFiles& web_;
};
