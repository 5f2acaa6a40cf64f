/*
 * Cuts playlist text into lines, and tag lines into a name, a value and NAME=VALUE attributes.
 * Every result is a view into the caller's text, so that text must outlive it. forEachAttribute
 * walks one attribute list from left to right and hands each attribute to a callback, and
 * attributeOf picks one value out through it.
 */
#include "hls/PlaylistText.h"

#include "text/TextPrimitives.h"

std::string_view takeLine(std::string_view& text) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    // A CR directly followed by LF counts as one line end, so "a\r\nb" gives "a" and then "b" with
    // no empty line between; a last line with no end empties the text.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
        ++next;
    }
    text.remove_prefix(next);
    return line;
}

std::string_view tagName(std::string_view line) { return line.substr(0, line.find(':')); }

std::string_view tagValue(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

void forEachAttribute(std::string_view line,
                      const std::function<void(const PlaylistAttribute&)>& each) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::size_t at = colon + 1;
    // A name with no '=' after it ends the walk, so trailing text such as ",X" yields nothing.
    while (at < line.size()) {
        const std::size_t equals = line.find('=', at);
        if (equals == std::string_view::npos) return;
        PlaylistAttribute attribute;
        attribute.name = trimAsciiBlanks(line.substr(at, equals - at));
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            // An unclosed quote runs the value to the end of the line.
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            attribute.quoted = true;
            attribute.valueStart = at + 1;
            attribute.valueEnd = end;
            // The position moves past the closing quote. For URI="a,b",X=1 the value is a,b with
            // its comma, and the comma search below then finds the comma before X.
            at = end == line.size() ? end : end + 1;
        } else {
            attribute.valueStart = at;
            const std::size_t comma = line.find(',', at);
            attribute.valueEnd = comma == std::string_view::npos ? line.size() : comma;
        }
        attribute.value =
            line.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
        each(attribute);
        const std::size_t comma = line.find(',', at);
        at = comma == std::string_view::npos ? line.size() : comma + 1;
    }
}

std::string_view attributeOf(std::string_view line, std::string_view name) {
    std::string_view found;
    forEachAttribute(line, [&](const PlaylistAttribute& attribute) {
        // The first matching attribute whose value is not empty wins, so an earlier empty value of
        // the same name does not hide a later one.
        if (found.empty() && attribute.name == name) found = attribute.value;
    });
    return found;
}
