#pragma once

#include "relay/access/Caller.h"
#include "relay/server/RelayMessages.h"
#include "relay/web/WebFiles.h"
#include "watch/WatchService.h"

// The watch rules' page and JSON, rules added and removed, a test notice, and the events' history.
class WatchEndpoints {
  public:
    // `watch` null: the relay keeps no rules. `recording`: whether rules may record.
    WatchEndpoints(WatchService* watch, bool recording, const WebFiles& web)
        : watch_(watch), recording_(recording), web_(web) {}

    void page(RelayReply reply) const;
    void events(RelayReply reply) const;
    void rules(const Caller& caller, RelayReply reply) const;
    void add(const RelayRequest& request, RelayReply reply);
    void remove(const RelayRequest& request, RelayReply reply);
    void test(RelayReply reply);

  private:
    // False, with a 404 sent, when the relay keeps no rules.
    bool kept(const RelayReply& reply) const;

    WatchService* const watch_;
    const bool recording_;
    const WebFiles& web_;
};
