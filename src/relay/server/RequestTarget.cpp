/*
 * Reads request targets. normalisedTarget runs first on what the client sent: it strips an
 * absolute form's scheme and authority and collapses runs of slashes in the path only. splitTarget
 * then cuts the result at '?' and '&' without decoding, and roomOfQuery and values read the pairs
 * it yields. usableHost separately vets a Host value before it is written into addresses.
 */
#include "relay/server/RequestTarget.h"

#include <algorithm>
#include <cctype>

#include "text/TextPrimitives.h"

std::vector<std::string> RequestTarget::values(std::string_view key) const {
    std::vector<std::string> found;
    for (const auto& [name, value] : query) {
        // Repeated keys keep every value, which lets callers such as roomOfQuery tell one value
        // from many.
        if (name == key) found.push_back(value);
    }
    return found;
}

RequestTarget splitTarget(std::string_view target) {
    RequestTarget split;
    const std::size_t mark = target.find('?');
    // With no '?', mark is npos and the whole target becomes the path.
    split.path = std::string(target.substr(0, mark));
    if (mark == std::string_view::npos) return split;
    std::string_view rest = target.substr(mark + 1);
    // A fragment ends the query; empty pairs from && are skipped, and a pair without '=' gets an
    // empty value: ?a&&b=1 gives (a, empty) and (b, 1).
    const std::size_t fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            split.query.emplace_back(std::string(pair.substr(0, equals)),
                                     equals == std::string_view::npos
                                         ? std::string()
                                         : std::string(pair.substr(equals + 1)));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return split;
}

std::optional<std::string> roomOfQuery(const RequestTarget& target) {
    const std::vector<std::string> rooms = target.values("t");
    // A missing or repeated t yields nothing rather than picking one.
    if (rooms.size() != 1 || !isRoomNumber(rooms.front())) return std::nullopt;
    return rooms.front();
}

namespace {

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::string> usableHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return std::nullopt;
    std::string_view name = host;
    // Bracketed form: only hex digits, colons and dots inside, then nothing or :PORT; [::1]:8080
    // passes, [::1]x does not.
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inside = host.substr(1, close - 1);
        const bool v6 =
            !inside.empty() && std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
                return std::isxdigit(c) || c == ':' || c == '.';
            });
        const std::string_view after = host.substr(close + 1);
        if (!v6 || (!after.empty() && !(after.front() == ':' && isPort(after.substr(1))))) {
            return std::nullopt;
        }
        return std::string(host);
    }
    // The first colon starts the port, so an unbracketed ::1 fails: the text after its first
    // colon, :1, is not all digits.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) return std::nullopt;
        name = host.substr(0, colon);
    }
    const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
    });
    if (!nameOk) return std::nullopt;
    return std::string(host);
}

std::string normalisedTarget(std::string_view target, std::string& authority) {
    authority.clear();
    // The origin form every client but a proxy's sends: nothing to take off.
    const bool absolute = !target.empty() && target.front() != '/';
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (!absolute || target.size() < scheme.size() ||
            !equalsText(target.substr(0, scheme.size()), scheme, true))
            continue;
        const std::string_view rest = target.substr(scheme.size());
        const std::size_t pathStart = rest.find_first_of("/?");
        authority = std::string(rest.substr(0, pathStart));
        target = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
        break;
    }
    std::string out;
    out.reserve(target.size() + 1);
    if (target.empty() || target.front() != '/') out += '/';
    const std::size_t queryAt = std::min(target.find('?'), target.size());
    // Copied a run at a time: only a slash after a slash is left out.
    std::size_t from = 0;
    for (std::size_t i = 0; i < queryAt; ++i) {
        // A slash whose predecessor is also a slash ends the run being copied and is itself
        // skipped: /a//b/// becomes /a/b/. Slashes after '?' are copied as sent.
        if (target[i] != '/' || !(i > 0 ? target[i - 1] == '/' : out.ends_with('/'))) continue;
        out.append(target.substr(from, i - from));
        from = i + 1;
    }
    out.append(target.substr(from));
    return out;
}
