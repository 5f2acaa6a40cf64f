#pragma once

#include "relay/access/AccessPhase.h"
#include "relay/rooms/RoomCache.h"
#include "relay/rooms/RoomPages.h"
#include "relay/rooms/RoomResolver.h"
#include "relay/server/AccessLog.h"
#include "relay/server/RelayStats.h"
#include "relay/stream/HlsProxy.h"
#include "watch/WatchService.h"

// /status.json: what the relay is doing, for a person or a monitor.
class StatusEndpoint {
  public:
    struct Sources {
        const RelayStats& stats;
        const RoomCache& cache;
        const RoomResolver& resolver;
        const RoomPages& pages;
        const HlsProxy& proxy;
        AccessPhase& access;
        WatchService* watch;  // null: no watch rules
    };
    explicit StatusEndpoint(Sources sources) : sources_(sources) {}

    // The log whose dropped lines it reports; may be null.
    void setAccessLog(const AccessLog* log) { log_ = log; }
    void status(RelayReply reply) const;

  private:
    Sources sources_;
    const AccessLog* log_ = nullptr;
};
