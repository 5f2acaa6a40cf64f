#pragma once

#include "hls/LiveFollower.h"
#include "service/LiveSourceResolver.h"

// What a follower makes of the service's answer for a room: its address in UTF-8, the room
// offline, or the service not reached (asked again later).
LiveAddress liveAddressOf(const LiveSource& source);
