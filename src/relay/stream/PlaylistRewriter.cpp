/*
 * Rewrites an HLS playlist so that http and https addresses on URI lines and in quoted URI tag
 * attributes become whatever the mapper returns, after resolving them against the playlist's own
 * address. Resolver makes each reference absolute and sorts it into http, another scheme, or
 * unusable. rewriteTag maps a tag's URI attribute, and rewritePlaylistBounded walks the text line
 * by line, recording where each mapped address starts. withPrefix later inserts a prefix at those
 * offsets; the bounded rewrite's byte limit already counts those prefixes.
 */
#include "relay/stream/PlaylistRewriter.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <optional>

#include "text/TextPrimitives.h"

namespace {

// Bound on a reference and on its resolved, encoded form; longer ones count as Invalid.
constexpr std::size_t kMaxAddressBytes = 4096;

// What a URI in the playlist becomes.
struct Resolved {
    // Http is mapped and Other is kept as written. Invalid drops a URI line, but leaves a tag
    // attribute unmapped.
    enum class Kind { Http, Other, Invalid } kind = Kind::Invalid;
    std::string url;
};

class Resolver {
  public:
    explicit Resolver(std::string_view baseUrl)
        : base_(QUrl::fromEncoded(
              QByteArray(baseUrl.data(), static_cast<qsizetype>(baseUrl.size())))) {}

    // A reference resolves against the base only when relative: 'seg1.ts' with a base ending
    // '/live/index.m3u8' becomes that base ending '/live/seg1.ts'. A relative one that still lands
    // on a non-http scheme, or one with no scheme, is Invalid rather than Other.
    Resolved resolve(std::string_view reference) const {
        Resolved result;
        if (reference.empty() || reference.size() > kMaxAddressBytes) return result;
        const QUrl relative = QUrl::fromEncoded(
            QByteArray(reference.data(), static_cast<qsizetype>(reference.size())));
        if (!relative.isValid()) return result;
        const QUrl absolute = relative.isRelative() ? base_.resolved(relative) : relative;
        const QString scheme = absolute.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            result.kind = relative.isRelative() || scheme.isEmpty() ? Resolved::Kind::Invalid
                                                                    : Resolved::Kind::Other;
            return result;
        }
        if (!absolute.isValid() || absolute.host().isEmpty()) return result;
        // The fragment is cut before the length check, so the limit applies to the address that
        // gets mapped.
        result.url = absolute.toEncoded(QUrl::RemoveFragment).toStdString();
        result.kind =
            result.url.size() <= kMaxAddressBytes ? Resolved::Kind::Http : Resolved::Kind::Invalid;
        return result;
    }

  private:
    QUrl base_;
};

// Marks a mapped address inside a rewritten tag until it is appended; upstream text never
// brings it along (a playlist is text: its control bytes other than tab are dropped).
constexpr char kAddressMark = '\x01';

// Appends `piece`, dropping control bytes but tab; with `marks`, every address mark becomes
// the recorded offset of the address that follows it.
void appendUnmarked(std::string& out, std::string_view piece,
                    std::vector<std::size_t>* marks = nullptr) {
    // A mark becomes an offset and is not written. Without `marks` it is below 0x20 and is dropped
    // like other control bytes. Bytes from 0x80 up stay, since the cast makes them compare high.
    for (const char c : piece) {
        if (c == kAddressMark && marks != nullptr) {
            marks->push_back(out.size());
        } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
            out += c;
        }
    }
}

std::string_view tagName(std::string_view line) { return line.substr(0, line.find(':')); }

// Tags whose URI attribute names a playlist rather than media.
bool namesPlaylist(std::string_view tag) {
    return tag == "#EXT-X-MEDIA" || tag == "#EXT-X-I-FRAME-STREAM-INF" ||
           tag == "#EXT-X-RENDITION-REPORT";
}

// The tag line with its URI="..." attribute mapped; attributes are NAME=VALUE pairs split by
// commas, and a quoted value runs to the next quote whatever it holds.
std::string rewriteTag(std::string_view line, const Resolver& resolver, const AddressMapper& map) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::string(line);
    const MediaKind kind =
        namesPlaylist(line.substr(0, colon)) ? MediaKind::Playlist : MediaKind::Media;
    std::string out(line.substr(0, colon + 1));
    std::size_t at = colon + 1;
    // One NAME=VALUE per pass: in 'METHOD=AES-128,URI="k.key",IV=0x1' the copy takes 'METHOD=',
    // then 'AES-128,' up to the comma, then 'URI=', swaps the quoted 'k.key' for its mapping, and
    // goes on past the closing quote.
    while (at < line.size()) {
        const std::size_t equals = line.find('=', at);
        if (equals == std::string_view::npos) {
            out.append(line.substr(at));
            break;
        }
        // Blanks around the name are trimmed, so ' URI' also matches; an unquoted URI value is
        // copied unchanged.
        const std::string_view name = trimAsciiBlanks(line.substr(at, equals - at));
        out.append(line.substr(at, equals + 1 - at));
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            // An unclosed quote runs to the end of the line, and no closing quote is added.
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            const std::string_view value = line.substr(at + 1, end - at - 1);
            std::string written(value);
            if (name == "URI") {
                const Resolved resolved = resolver.resolve(value);
                if (resolved.kind == Resolved::Kind::Http) written = map(resolved.url, kind);
            }
            out += '"';
            out += written;
            if (close != std::string_view::npos) out += '"';
            at = end == line.size() ? end : end + 1;
        }
        const std::size_t comma = line.find(',', at);
        const std::size_t next = comma == std::string_view::npos ? line.size() : comma + 1;
        out.append(line.substr(at, next - at));
        at = next;
    }
    return out;
}

}  // namespace

// Gives nothing once the text plus one prefix of `prefixBytes` per recorded address would pass
// maxBytes, which is the size withPrefix later builds.
std::optional<RewrittenPlaylist> rewritePlaylistBounded(std::string_view text,
                                                        std::string_view baseUrl,
                                                        const AddressMapper& map,
                                                        std::size_t maxBytes,
                                                        std::size_t prefixBytes) {
    const Resolver resolver(baseUrl);
    RewrittenPlaylist rewritten;
    std::string& out = rewritten.text;
    out.reserve(std::min(maxBytes, text.size() * 2));
    // Mapped addresses in tags are found again by their mark: the tag rewriter has no other
    // way to say where it put them.
    const auto mapMarked = [&](const std::string& url, MediaKind kind) {
        // The mark comes first, so appendUnmarked records the offset where the mapped address
        // begins.
        return std::string(1, kAddressMark) + map(url, kind);
    };
    const auto grown = [&] {
        return out.size() + rewritten.addressAt.size() * prefixBytes > maxBytes;
    };
    bool variantNext = false;  // the next URI line is a variant stream's playlist
    while (!text.empty()) {
        // Checked before each line and once after the last, so a single line may overshoot before
        // the rewrite is refused.
        if (grown()) return std::nullopt;
        // LF, CR LF, and a CR alone end a line: no CR is left in what players read.
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        // In 'a\r\nb' the first line ends at the CR and the LF right after it is consumed too, so
        // the next line is 'b', not an empty one.
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
            text[next] == '\n') {
            ++next;
        }
        text.remove_prefix(next);
        const std::string_view trimmed = trimAsciiBlanks(line);
        if (trimmed.empty()) {
            out += '\n';
            continue;
        }
        if (trimmed.front() == '#') {
            // Lines starting with # but not #EXT are copied untrimmed, with control bytes stripped
            // and nothing mapped.
            if (!trimmed.starts_with("#EXT")) {
                appendUnmarked(out, line);  // a comment
            } else {
                // The flag outlasts other tags and is spent by the next URI line, however that
                // line resolves.
                if (tagName(trimmed) == "#EXT-X-STREAM-INF") variantNext = true;
                std::string tag;
                appendUnmarked(tag, trimmed);  // no mark of the upstream's own
                // Upstream marks were already stripped into `tag`, so each mark here is one
                // mapMarked put before a mapped URI.
                appendUnmarked(out, rewriteTag(tag, resolver, mapMarked), &rewritten.addressAt);
            }
            out += '\n';
            continue;
        }
        const MediaKind kind = variantNext ? MediaKind::Playlist : MediaKind::Media;
        variantNext = false;
        const Resolved resolved = resolver.resolve(trimmed);
        if (resolved.kind == Resolved::Kind::Http) {
            rewritten.addressAt.push_back(out.size());
            appendUnmarked(out, map(resolved.url, kind));
        } else if (resolved.kind == Resolved::Kind::Other) {
            appendUnmarked(out, trimmed);
        } else {
            // An unusable URI line is dropped along with its newline.
            continue;
        }
        out += '\n';
    }
    if (grown()) return std::nullopt;
    return rewritten;
}

std::string rewritePlaylist(std::string_view text, std::string_view baseUrl,
                            const AddressMapper& map) {
    // Passes npos as the byte limit and returns the text alone, without the address offsets.
    return rewritePlaylistBounded(text, baseUrl, map, std::string::npos)->text;
}

std::optional<std::string> RewrittenPlaylist::withPrefix(std::string_view prefix,
                                                         std::size_t maxBytes) const {
    // Offsets ascend because each was recorded as the text grew. For 'a\nb\n' with offsets {0, 2}
    // and prefix 'P/', the size is 4 + 2 × 2 = 8 and the result is 'P/a\nP/b\n'.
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
    // Skips that three-byte leading sequence, then blanks, before checking for the #EXTM3U header.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return trimAsciiBlanks(text).starts_with("#EXTM3U");
}

double targetDurationOf(std::string_view text) {
    constexpr std::string_view kTag = "#EXT-X-TARGETDURATION:";
    // The first occurrence anywhere counts, and the number must follow the colon directly, since
    // from_chars takes no leading blank: ':6' gives 6, ': 6' gives 0. Text after the number is
    // ignored, and 0 also means missing, unreadable, or outside (0, 86400).
    const std::size_t at = text.find(kTag);
    if (at == std::string_view::npos) return 0;
    std::string_view value = text.substr(at + kTag.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    (void)end;
    return error == std::errc() && seconds > 0 && seconds < 86400 ? seconds : 0;
}
