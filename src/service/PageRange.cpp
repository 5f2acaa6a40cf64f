/*
 * Reads and writes page ranges such as "3" or "2-5". pageNumber accepts a whole string of decimal
 * digits that from_chars reads as an int of at least 1. parsePageRange applies it to both sides of
 * the first dash.
 */
#include "service/PageRange.h"

#include <charconv>

namespace {

std::optional<int> pageNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // This rejects "", "0", " 3", "+3", "3x" (from_chars stops before the x) and values too large
    // for int.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<PageRange> parsePageRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    const std::optional<int> first = pageNumber(text.substr(0, dash));
    // Without a dash, substr(0, npos) is the whole text, so first and last are the same page.
    const std::optional<int> last =
        dash == std::string_view::npos ? first : pageNumber(text.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    const PageRange range{*first, *last};
    // "1-64" passes, while "1-65" counts 65 pages and is refused.
    if (range.count() > kMaxPagesAtOnce || range.count() < 1) return std::nullopt;
    return range;
}

std::string pageRangeText(const PageRange& range) {
    return range.first == range.last
               ? std::to_string(range.first)
               : std::to_string(range.first) + "-" + std::to_string(range.last);
}
