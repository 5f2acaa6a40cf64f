#pragma once

// HLS playlists read into values (RFC 8216): what a follower of a live stream needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct ByteRange {
    std::int64_t length = 0;
    std::int64_t offset = 0;
};

struct MediaSegment {
    std::int64_t sequence = 0;  // EXT-X-MEDIA-SEQUENCE plus the segment's place
    std::int64_t discontinuitySequence = 0;
    double duration = 0;
    std::string url;  // absolute
    std::optional<ByteRange> byteRange;
    bool discontinuity = false;  // EXT-X-DISCONTINUITY before it
    std::string keyMethod;       // "NONE" unless EXT-X-KEY says otherwise
    std::string keyUrl;
    std::string initUrl;  // EXT-X-MAP in force, absolute; empty for none
    std::optional<ByteRange> initRange;
};

struct MediaPlaylist {
    double targetDuration = 0;
    std::int64_t mediaSequence = 0;
    std::int64_t discontinuitySequence = 0;
    bool ended = false;  // EXT-X-ENDLIST
    std::vector<MediaSegment> segments;
};

struct Variant {
    std::int64_t bandwidth = 0;
    std::string url;  // absolute
};
struct MasterPlaylist {
    std::vector<Variant> variants;
};

// What a text is: a media playlist, a master playlist, or neither (the reason).
using ParsedPlaylist = std::variant<MediaPlaylist, MasterPlaylist, std::string>;

// Reads the playlist fetched (finally) from `baseUrl`; URIs come out absolute. At most
// `maxSegments` segments are kept, the newest, so a hostile list stays bounded.
ParsedPlaylist parsePlaylist(std::string_view text, std::string_view baseUrl,
                             std::size_t maxSegments = 4096);

// The variant with the highest bandwidth; null when there is none.
const Variant* bestVariant(const MasterPlaylist& master);
