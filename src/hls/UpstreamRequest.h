#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/HttpTransfer.h"

// What a CDN expects of a player: a player's User-Agent unless a header line names another.
inline constexpr const char* kPlayerUserAgent = "VLC/3.0.18 LibVLC/3.0.18";

// A GET of an absolute http(s) address with the given extra header lines ("Name: value");
// nothing for an address libcurl should not be handed (user information, no host).
std::optional<WireRequest> upstreamRequest(const std::string& url,
                                           const std::vector<std::string>& headerLines);

// Whether the text can be sent as one header line: "Name: value", a token for a name, no
// control byte anywhere.
bool isHeaderLine(const std::string& line);
