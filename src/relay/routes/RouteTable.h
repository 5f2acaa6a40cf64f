#pragma once

#include <vector>

#include "relay/access/LoginEndpoint.h"
#include "relay/endpoints/ListEndpoints.h"
#include "relay/endpoints/PageEndpoints.h"
#include "relay/endpoints/RecordEndpoints.h"
#include "relay/endpoints/RoomEndpoints.h"
#include "relay/endpoints/StatusEndpoint.h"
#include "relay/endpoints/TunerEndpoints.h"
#include "relay/endpoints/WatchEndpoints.h"
#include "relay/routes/Route.h"

// The endpoint families the table points into.
struct Endpoints {
    RoomEndpoints& rooms;
    ListEndpoints& lists;
    PageEndpoints& pages;
    LoginEndpoint& login;
    RecordEndpoints& recordings;
    WatchEndpoints& watch;
    TunerEndpoints& tuner;
    StatusEndpoint& status;
};

// Every path the relay answers: its methods, who may use it, who may read it, its handler.
std::vector<Route> relayRoutes(Endpoints endpoints);
