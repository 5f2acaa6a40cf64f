#include "hls/PlaylistRewriter.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "hls/PlaylistText.h"
#include "hls/UriResolver.h"
#include "text/TextPrimitives.h"

namespace {

// Marks a mapped address inside a rewritten tag until it is appended; upstream text never
// brings it along (a playlist is text: its control bytes other than tab are dropped).
constexpr char kAddressMark = '\x01';

// Appends `piece`, dropping control bytes but tab; with `marks`, every address mark becomes
// the recorded offset of the address that follows it.
void appendUnmarked(std::string& out, std::string_view piece,
                    std::vector<std::size_t>* marks = nullptr) {
    for (const char c : piece) {
        if (c == kAddressMark && marks != nullptr) {
            marks->push_back(out.size());
        } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
            out += c;
        }
    }
}

// Tags whose URI attribute names a playlist rather than media.
bool namesPlaylist(std::string_view tag) {
    return tag == "#EXT-X-MEDIA" || tag == "#EXT-X-I-FRAME-STREAM-INF" ||
           tag == "#EXT-X-RENDITION-REPORT";
}

// The tag line with its URI="..." attribute mapped; everything else stays as it was.
std::string rewriteTag(std::string_view line, const UriResolver& resolver,
                       const AddressMapper& map) {
    const MediaKind kind = namesPlaylist(tagName(line)) ? MediaKind::Playlist : MediaKind::Media;
    std::string out;
    std::size_t copied = 0;
    forEachAttribute(line, [&](const PlaylistAttribute& attribute) {
        if (!attribute.quoted || attribute.name != "URI") return;
        const ResolvedUri resolved = resolver.resolve(attribute.value);
        if (resolved.kind != ResolvedUri::Kind::Http) return;
        out.append(line.substr(copied, attribute.valueStart - copied));
        out += map(resolved.url, kind);
        copied = attribute.valueEnd;
    });
    out.append(line.substr(copied));
    return out;
}

}  // namespace

std::optional<RewrittenPlaylist> rewritePlaylistBounded(std::string_view text,
                                                        std::string_view baseUrl,
                                                        const AddressMapper& map,
                                                        std::size_t maxBytes,
                                                        std::size_t prefixBytes) {
    const UriResolver resolver(baseUrl);
    RewrittenPlaylist rewritten;
    std::string& out = rewritten.text;
    out.reserve(std::min(maxBytes, text.size() * 2));
    // Mapped addresses in tags are found again by their mark: the tag rewriter has no other
    // way to say where it put them.
    const auto mapMarked = [&](const std::string& url, MediaKind kind) {
        return std::string(1, kAddressMark) + map(url, kind);
    };
    const auto grown = [&] {
        return out.size() + rewritten.addressAt.size() * prefixBytes > maxBytes;
    };
    bool variantNext = false;  // the next URI line is a variant stream's playlist
    while (!text.empty()) {
        if (grown()) return std::nullopt;
        // LF, CR LF, and a CR alone end a line: no CR is left in what players read.
        const std::string_view line = takeLine(text);
        const std::string_view trimmed = trimAsciiBlanks(line);
        if (trimmed.empty()) {
            out += '\n';
            continue;
        }
        if (trimmed.front() == '#') {
            if (!trimmed.starts_with("#EXT")) {
                appendUnmarked(out, line);  // a comment
            } else {
                if (tagName(trimmed) == "#EXT-X-STREAM-INF") variantNext = true;
                std::string tag;
                appendUnmarked(tag, trimmed);  // no mark of the upstream's own
                appendUnmarked(out, rewriteTag(tag, resolver, mapMarked), &rewritten.addressAt);
            }
            out += '\n';
            continue;
        }
        const MediaKind kind = variantNext ? MediaKind::Playlist : MediaKind::Media;
        variantNext = false;
        const ResolvedUri resolved = resolver.resolve(trimmed);
        if (resolved.kind == ResolvedUri::Kind::Http) {
            rewritten.addressAt.push_back(out.size());
            appendUnmarked(out, map(resolved.url, kind));
        } else if (resolved.kind == ResolvedUri::Kind::Other) {
            appendUnmarked(out, trimmed);
        } else {
            continue;
        }
        out += '\n';
    }
    if (grown()) return std::nullopt;
    return rewritten;
}

std::string rewritePlaylist(std::string_view text, std::string_view baseUrl,
                            const AddressMapper& map) {
    return rewritePlaylistBounded(text, baseUrl, map, std::string::npos)->text;
}

std::optional<std::string> RewrittenPlaylist::withPrefix(std::string_view prefix,
                                                         std::size_t maxBytes) const {
    const std::size_t size = text.size() + addressAt.size() * prefix.size();
    if (size > maxBytes) return std::nullopt;
    std::string joined;
    joined.reserve(size);
    std::size_t from = 0;
    for (const std::size_t at : addressAt) {
        joined.append(text, from, at - from);
        joined.append(prefix);
        from = at;
    }
    joined.append(text, from);
    return joined;
}

bool looksLikePlaylist(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return trimAsciiBlanks(text).starts_with("#EXTM3U");
}

double targetDurationOf(std::string_view text) {
    constexpr std::string_view kTag = "#EXT-X-TARGETDURATION:";
    const std::size_t at = text.find(kTag);
    if (at == std::string_view::npos) return 0;
    std::string_view value = text.substr(at + kTag.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    (void)end;
    return error == std::errc() && seconds > 0 && seconds < 86400 ? seconds : 0;
}
