#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hls/MediaKind.h"

// Gives the address to write for an absolute upstream address of the given kind.
using AddressMapper = std::function<std::string(const std::string& url, MediaKind kind)>;

// An HLS playlist with every address in it (URI lines, and URI="..." attributes of any tag)
// replaced by `map` of its absolute form: relative addresses are resolved against `baseUrl`,
// the address the playlist was finally fetched from (RFC 3986, section 5). Addresses of
// other schemes (data:, skd:) stay as they are; a URI line that is no address at all is left
// out, since a player could only fail on it. Lines end in LF.
std::string rewritePlaylist(std::string_view text, std::string_view baseUrl,
                            const AddressMapper& map);

// A rewritten playlist whose mapped addresses still want a prefix (the relay's base address,
// which each client may name differently): it goes at every offset of `addressAt`.
struct RewrittenPlaylist {
    std::string text;
    std::vector<std::size_t> addressAt;
    // The text with `prefix` at every address; nothing when that would pass `maxBytes`.
    std::optional<std::string> withPrefix(std::string_view prefix, std::size_t maxBytes) const;
};
// rewritePlaylist, keeping where each mapped address starts; nothing as soon as the text
// grows past `maxBytes`, counting `prefixBytes` for every address (a playlist of one-byte
// lines would otherwise come back many times its size).
std::optional<RewrittenPlaylist> rewritePlaylistBounded(std::string_view text,
                                                        std::string_view baseUrl,
                                                        const AddressMapper& map,
                                                        std::size_t maxBytes,
                                                        std::size_t prefixBytes = 0);

// Whether the text starts as an HLS playlist does.
bool looksLikePlaylist(std::string_view text);

// The EXT-X-TARGETDURATION of a media playlist in seconds; 0 for a master playlist or none.
double targetDurationOf(std::string_view text);
