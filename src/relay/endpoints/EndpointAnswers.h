#pragma once

// Answers and texts that more than one family of the relay's endpoints gives.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "relay/caches/RoomCache.h"
#include "relay/server/RelayMessages.h"
#include "relay/web/WebPages.h"
#include "service/StreamerRow.h"

// The service could not be reached: 504 when it timed out, else 502.
RelayResponse outageAnswer(bool timedOut, const std::string& reason);
// The answer for a room that has no usable live address now; nothing when it has one.
std::optional<RelayResponse> failedResolution(const Resolution& result);
// A row of a page as the pages, playlists and guide show it: in UTF-8.
RoomListing listingOf(const StreamerRow& row);
// A JSON answer, one line; bytes of service text that are not UTF-8 become U+FFFD.
RelayResponse jsonAnswer(const nlohmann::ordered_json& json, int status = 200,
                         const char* cacheControl = "no-store");
