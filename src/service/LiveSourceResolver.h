#pragma once

#include <string_view>

#include "http/HttpFailure.h"
#include "service/ServiceEndpoints.h"
#include "text/GbkText.h"

// The HLS interface address of a room, the room number used exactly as given.
GbkText liveSourceRequestUrl(std::string_view roomNumber, const ServiceEndpoints& endpoints);

// The room's current live HLS address, empty when none could be had. Keeps no shared state.
GbkText resolveLiveSource(std::string_view roomNumber,
                          const ServiceEndpoints& endpoints = ServiceEndpoints());

// A room's live address with what became of the exchange that asked for it: an empty address
// after a failed exchange means the service could not say, not that the room is off the air.
struct LiveSource {
    GbkText address;
    HttpOutcome outcome;
};

// resolveLiveSource, telling why no address came; `maxBodyBytes` (0: the engine's limit)
// refuses an answer larger than any real one.
LiveSource fetchLiveSource(std::string_view roomNumber, const ServiceEndpoints& endpoints,
                           long long maxBodyBytes = 0);
