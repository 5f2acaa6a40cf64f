#pragma once

// Answers that more than one family of the relay's endpoints gives.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "relay/rooms/RoomCache.h"
#include "relay/rooms/RoomPages.h"
#include "relay/server/RelayMessages.h"
#include "relay/web/WebFiles.h"

// The answer for a room that has no usable live address now; nothing when it has one.
std::optional<RelayResponse> failedResolution(const Resolution& result);
// A JSON answer, one line; bytes of service text that are not UTF-8 become U+FFFD.
RelayResponse jsonAnswer(const nlohmann::ordered_json& json, int status = 200,
                         const char* cacheControl = "no-store");
// An HTML page of the relay's.
RelayResponse pageAnswer(std::string html);
// The text of one of the web player's pages; nothing, with a 500 sent, when it is missing.
std::optional<std::string> readPage(const WebFiles& web, const std::string& name,
                                    const RelayReply& reply);
