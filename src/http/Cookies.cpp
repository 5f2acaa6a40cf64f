/*
 * Handles cookie text made of "name=value" items joined by "; ". It gathers the cookies of
 * Set-Cookie response lines and merges them with the sent ones, dropping deleted cookies and exact
 * repeats. It also reads a single value out of a request's Cookie header. The merge writes its
 * result back into the sent text.
 */
#include "http/Cookies.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/TextCutting.h"
#include "text/TextPrimitives.h"

namespace {

// Trimmed, and a final ";" made into "; " so that it ends the last item when split.
GbkText prepareCookieText(std::string_view text) {
    GbkText out = trimText(text);
    // Without the added blank, "a=1;" would keep its ";" as part of the last value once split on
    // "; ".
    if (!out.empty() && out.back() == ';') out += ' ';
    return out;
}

}  // namespace

GbkText collectSetCookies(std::string_view rawHeaders) {
    std::vector<GbkText> items;
    for (const GbkText& line : splitText(rawHeaders, "\r\n")) {
        if (textLeftOf(line, ": ") != "Set-Cookie") continue;
        if (containsText(line, ";")) {
            // Attributes such as Path follow the first ";", so "Set-Cookie: a=1; Path=/" gives
            // "a=1".
            items.push_back(trimText(textBetween(line, "Set-Cookie:", ";")));
        } else {
            items.push_back(trimText(replaceText(line, "Set-Cookie:", "", true)));
        }
    }
    return joinText(items, "; ");
}

GbkText cookieName(std::string_view item) {
    if (!containsText(item, "=")) return trimText(item);
    return trimText(textLeftOf(item, "="));
}

GbkText removeDuplicateItems(std::string_view text, std::string_view delimiter) {
    std::vector<GbkText> kept;
    std::unordered_set<GbkText> seen;
    for (GbkText& piece : splitText(text, delimiter)) {
        // The whole text of a piece is compared, so "a=1" and "a=2" both stay.
        if (seen.insert(piece).second) kept.push_back(std::move(piece));
    }
    return joinText(kept, delimiter);
}

GbkText mergeCookies(GbkText& sent, std::string_view received) {
    // Received pieces go first, so a name the response set again keeps its new value.
    std::vector<GbkText> merged = splitText(prepareCookieText(received), "; ");
    std::unordered_set<GbkText> names;
    for (const GbkText& piece : merged) names.insert(cookieName(piece));
    for (GbkText& piece : splitText(prepareCookieText(sent), "; ")) {
        // A sent cookie joins only under a new name: sent "a=1; b=2" and received "a=3" give "a=3;
        // b=2".
        if (names.insert(cookieName(piece)).second) merged.push_back(std::move(piece));
    }
    std::vector<GbkText> alive;
    for (GbkText& piece : merged) {
        // An item ending in "=deleted" is a cookie the server removed, so it is left out.
        if (rightBytes(piece, 8) != "=deleted") alive.push_back(std::move(piece));
    }
    // Two received items that share a name but differ in value both survive here; only identical
    // items are removed.
    sent = removeDuplicateItems(joinText(alive, "; "), "; ");
    return sent;
}

std::string cookieValue(std::string_view cookieHeader, std::string_view name) {
    std::size_t at = 0;
    while (at < cookieHeader.size()) {
        // Skips the separators so that the pair starts at its name.
        while (at < cookieHeader.size() && (cookieHeader[at] == ' ' || cookieHeader[at] == ';'))
            ++at;
        const std::size_t end = std::min(cookieHeader.find(';', at), cookieHeader.size());
        const std::string_view pair = cookieHeader.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        // The name must match exactly, and the first match wins: header "a=1; b=2" and name "b"
        // give "2".
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return std::string(pair.substr(equals + 1));
        // The loop resumes at the ';', which the skip above then passes over.
        at = end;
    }
    return {};
}
