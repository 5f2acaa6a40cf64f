#pragma once

// The text of an HLS playlist (RFC 8216, section 4): lines, tags and attribute lists, read
// the same way by the parser and the rewriter.
#include <cstddef>
#include <functional>
#include <string_view>

// The next line of `text`, taken off it. LF, CR LF and a CR alone end a line.
std::string_view takeLine(std::string_view& text);

// "#EXT-X-KEY" of "#EXT-X-KEY:METHOD=NONE"; the whole line when it has no colon.
std::string_view tagName(std::string_view line);
// What follows the tag's colon; empty when there is none.
std::string_view tagValue(std::string_view line);

// One NAME=VALUE of an attribute list; a quoted value runs to the next quote whatever it
// holds, and `value` is without its quotes. Offsets count from the start of the line.
struct PlaylistAttribute {
    std::string_view name;
    std::string_view value;
    bool quoted = false;
    std::size_t valueStart = 0;  // of the value, inside its quotes
    std::size_t valueEnd = 0;
};
// Calls `each` for every attribute of the tag line, in order.
void forEachAttribute(std::string_view line,
                      const std::function<void(const PlaylistAttribute&)>& each);
// The value of the tag line's attribute `name`; empty when it has none.
std::string_view attributeOf(std::string_view line, std::string_view name);
