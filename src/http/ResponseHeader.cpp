/*
 * Parses response header text: it finds a named header's value by scanning the lines, and reads a
 * Content-Length number strictly.
 */
#include "http/ResponseHeader.h"

#include <charconv>

#include "text/TextPrimitives.h"

std::optional<std::string> responseHeader(std::string_view rawHeaders, std::string_view name) {
    while (!rawHeaders.empty()) {
        const std::size_t end = rawHeaders.find('\n');
        const std::string_view line = rawHeaders.substr(0, end);
        // A final line without '\n' is taken whole and ends the loop.
        rawHeaders.remove_prefix(end == std::string_view::npos ? rawHeaders.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (equalsText(trimAsciiBlanks(line.substr(0, colon)), name, true)) {
            return std::string(trimAsciiBlanks(line.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

long long contentLengthOf(std::string_view value) {
    value = trimAsciiBlanks(value);
    long long length = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole trimmed text must be the number: "12x" and "-5" both give -1, and so does a value
    // too large for long long.
    return error == std::errc() && end == value.data() + value.size() && length >= 0 ? length : -1;
}
