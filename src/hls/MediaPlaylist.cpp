/*
 * Reads HLS playlist text line by line into a media playlist, a master playlist, or a reason
 * string. Tags set state for the next URI line (duration, discontinuity, byte range) or for every
 * later segment (key, map). A URI line after EXTINF becomes a segment, and one after
 * EXT-X-STREAM-INF becomes a variant. Segments are numbered from EXT-X-MEDIA-SEQUENCE in listing
 * order, and only the newest `maxSegments` are kept. bestVariant then picks among a master's
 * variants by bandwidth.
 */
#include "hls/MediaPlaylist.h"

#include <charconv>
#include <deque>
#include <iterator>

#include "hls/PlaylistRewriter.h"
#include "hls/PlaylistText.h"
#include "hls/UriResolver.h"
#include "text/TextPrimitives.h"

namespace {

// The whole trimmed text must be the number: "12 " gives 12, while "12x", "-3" and an overflowing
// value give nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    text = trimAsciiBlanks(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Unlike wholeNumber, trailing text is ignored ("6.0abc" gives 6). A parse failure, a negative
// value or a day or more gives 0.
double decimalNumber(std::string_view text) {
    text = trimAsciiBlanks(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() && value >= 0 && value < 86400 ? value : 0;
}

// "LENGTH[@OFFSET]"; without an offset the range follows the previous one of the same URI.
std::optional<ByteRange> byteRangeOf(std::string_view text, std::int64_t following) {
    // Without '@', `at` is npos and the length takes the whole text, so the offset stays
    // `following`. "500@1000" gives length 500 at 1000, and a bare "500" after a range ending at
    // 1500 starts at 1500.
    const std::size_t at = text.find('@');
    const std::optional<std::int64_t> length = wholeNumber(text.substr(0, at));
    if (!length) return std::nullopt;
    ByteRange range{*length, following};
    if (at != std::string_view::npos) {
        const std::optional<std::int64_t> offset = wholeNumber(text.substr(at + 1));
        if (!offset) return std::nullopt;
        range.offset = *offset;
    }
    return range;
}

std::string absolute(const UriResolver& resolver, std::string_view uri) {
    // An address that does not resolve to http(s) comes out empty, which callers treat as "nothing
    // to fetch".
    const ResolvedUri resolved = resolver.resolve(trimAsciiBlanks(uri));
    return resolved.kind == ResolvedUri::Kind::Http ? resolved.url : std::string();
}

}  // namespace

ParsedPlaylist parsePlaylist(std::string_view text, std::string_view baseUrl,
                             std::size_t maxSegments) {
    if (!looksLikePlaylist(text)) return std::string("not an HLS playlist");
    const UriResolver resolver(baseUrl);
    MediaPlaylist media;
    MasterPlaylist master;
    bool sawMediaTag = false;
    // What applies to the next segment, or to every segment from here on.
    double duration = 0;
    bool pendingDuration = false;
    bool discontinuity = false;
    std::optional<ByteRange> range;
    std::int64_t nextRangeOffset = 0;
    std::string keyMethod = "NONE";
    std::string keyUrl;
    std::string initUrl;
    std::optional<ByteRange> initRange;
    std::int64_t variantBandwidth = -1;  // of the variant whose URI comes next; -1: none
    std::int64_t sequence = -1;          // set once the first segment is reached
    std::int64_t discontinuities = 0;
    // Only the newest are kept, as they come: a huge list costs its text, not its segments.
    std::deque<MediaSegment> kept;
    while (!text.empty()) {
        const std::string_view line = trimAsciiBlanks(takeLine(text));
        if (line.empty()) continue;
        if (line.front() == '#') {
            const std::string_view tag = tagName(line);
            const std::string_view value = tagValue(line);
            if (tag == "#EXT-X-TARGETDURATION") {
                media.targetDuration = decimalNumber(value);
                sawMediaTag = true;
            } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
                media.mediaSequence = wholeNumber(value).value_or(0);
            } else if (tag == "#EXT-X-DISCONTINUITY-SEQUENCE") {
                media.discontinuitySequence = wholeNumber(value).value_or(0);
            } else if (tag == "#EXT-X-ENDLIST") {
                media.ended = true;
            } else if (tag == "#EXTINF") {
                duration = decimalNumber(value.substr(0, value.find(',')));
                pendingDuration = true;
                sawMediaTag = true;
            } else if (tag == "#EXT-X-DISCONTINUITY") {
                discontinuity = true;
            } else if (tag == "#EXT-X-BYTERANGE") {
                // A malformed range gives nullopt, so the segment is fetched whole.
                range = byteRangeOf(value, nextRangeOffset);
            } else if (tag == "#EXT-X-KEY") {
                keyMethod = std::string(attributeOf(line, "METHOD"));
                keyUrl = keyMethod == "NONE" ? std::string()
                                             : absolute(resolver, attributeOf(line, "URI"));
            } else if (tag == "#EXT-X-MAP") {
                initUrl = absolute(resolver, attributeOf(line, "URI"));
                const std::string_view mapRange = attributeOf(line, "BYTERANGE");
                // An init range without '@' starts at offset 0, not after an earlier range.
                initRange = mapRange.empty() ? std::nullopt : byteRangeOf(mapRange, 0);
            } else if (tag == "#EXT-X-STREAM-INF") {
                // A missing or bad BANDWIDTH gives 0, not -1, so the next URI line still becomes a
                // variant.
                variantBandwidth = wholeNumber(attributeOf(line, "BANDWIDTH")).value_or(0);
            }
            continue;
        }
        if (variantBandwidth >= 0) {
            if (std::string url = absolute(resolver, line); !url.empty()) {
                master.variants.push_back({variantBandwidth, std::move(url)});
            }
            variantBandwidth = -1;
            continue;
        }
        if (!pendingDuration) continue;  // a URI without EXTINF is no segment
        // Numbering starts at the first segment, so the media sequence tag must come before it.
        // With a media sequence of 100, three segments are numbered 100, 101 and 102.
        if (sequence < 0) sequence = media.mediaSequence;
        if (discontinuity) ++discontinuities;
        MediaSegment segment;
        segment.sequence = sequence++;
        // Each EXT-X-DISCONTINUITY raises the count for its segment and all later ones. With a
        // discontinuity sequence of 5 and one discontinuity before the second segment, the
        // segments get 5, 6 and 6.
        segment.discontinuitySequence = media.discontinuitySequence + discontinuities;
        segment.duration = duration;
        segment.url = absolute(resolver, line);
        segment.byteRange = range;
        segment.discontinuity = discontinuity;
        segment.keyMethod = keyMethod;
        segment.keyUrl = keyUrl;
        segment.initUrl = initUrl;
        segment.initRange = initRange;
        // The range offset and the sequence both advance before the check below, so an unfetchable
        // segment still uses its number and bytes.
        if (range) nextRangeOffset = range->offset + range->length;
        pendingDuration = false;
        discontinuity = false;
        range.reset();
        if (segment.url.empty()) continue;  // listed, but nothing that can be fetched
        kept.push_back(std::move(segment));
        // Dropping from the front keeps the newest segments; a live follower starts from the back.
        if (kept.size() > maxSegments) kept.pop_front();
    }
    media.segments.assign(std::make_move_iterator(kept.begin()),
                          std::make_move_iterator(kept.end()));
    // Any TARGETDURATION or EXTINF makes the text a media playlist, even when variants were also
    // listed.
    if (!master.variants.empty() && !sawMediaTag) return master;
    if (!sawMediaTag) return std::string("a playlist with neither segments nor variants");
    return media;
}

const Variant* bestVariant(const MasterPlaylist& master) {
    const Variant* best = nullptr;
    for (const Variant& variant : master.variants) {
        // The comparison is strict, so among equal bandwidths the first listed wins.
        if (best == nullptr || variant.bandwidth > best->bandwidth) best = &variant;
    }
    return best;
}
