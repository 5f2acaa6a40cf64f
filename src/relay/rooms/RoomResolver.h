#pragma once

#include <functional>
#include <string>

#include "hls/LiveFollower.h"
#include "relay/rooms/RoomCache.h"
#include "relay/server/ClientBudget.h"
#include "relay/server/RelayMessages.h"
#include "relay/server/RelayStats.h"
#include "service/ServiceEndpoints.h"
#include "service/WorkerPool.h"

struct ResolverConfig {
    ServiceEndpoints endpoints;
    long long maxLiveAnswerBytes = 64 << 10;
    int maxUpstream = 16;
    int clientUpstream = 4;
    std::chrono::milliseconds upstreamWait{10000};
};

// Rooms' live addresses: one cached, coalesced resolution per room, asked of the service on
// a fair pool of upstream slots, for viewers and for the relay's own followers alike.
class RoomResolver {
  public:
    RoomResolver(ResolverConfig config, RoomCache& cache, ClientBudget& budget, RelayStats& stats);

    // Calls `then` with the room's resolution once there is one, at once or later; a client
    // that has spent its budget is answered 429 on `reply` instead.
    template <typename Then>
    void withResolution(const std::string& room, const std::string& client, Then&& then,
                        const RelayReply& reply) {
        // The common case, a room resolved lately: one look, no waiter made.
        Resolution hit;
        if (cache_.fresh(room, hit)) {
            then(hit);
            return;
        }
        waitForResolution(room, client, std::forward<Then>(then), reply);
    }
    // The room's live address as viewers get it, waiting for it (follower threads only).
    LiveAddress resolveNow(const std::string& room);
    int busy() const { return upstream_.busy(); }
    // Queued asks are answered Unavailable, running ones return promptly.
    void stop() { upstream_.stop(); }

  private:
    void waitForResolution(const std::string& room, const std::string& client,
                           std::function<void(const Resolution&)> then, const RelayReply& reply);
    void resolve(const std::string& room, const std::string& client);

    const ResolverConfig config_;
    RoomCache& cache_;
    ClientBudget& budget_;
    RelayStats& stats_;
    WorkerPool upstream_;
};
