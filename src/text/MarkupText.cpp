/*
 * Escapes UTF-8 text for markup one character at a time: xmlCharacterAt decodes and vets the
 * sequence at each offset, and markupEscaped copies it, rewrites one of the ASCII specials or a
 * line break, or writes U+FFFD for a refused byte and moves on by that single byte.
 */
#include "text/MarkupText.h"

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is broken or a character XML refuses.
std::size_t xmlCharacterAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // One byte: the bool becomes a length of 1 for a printable byte, tab, LF or CR, and 0 for any
    // other byte below 0x20.
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r';
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as broken before any continuation byte is
    // read.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Two-byte overlongs never get here, since leads C0 and C1 are refused above; E0 80 80, for
    // one, decodes to 0 in three bytes and is refused.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool refused = (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF ||
                         code > 0x10FFFF || (code >= 0x7F && code <= 0x9F);
    return overlong || refused ? 0 : length;
}

}  // namespace

std::string markupEscaped(std::string_view text) {
    std::string out;
    // An extra eighth leaves room for a few entities without regrowing.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = xmlCharacterAt(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for what XML cannot carry
            // Only the first byte is passed over, so the bytes after it are judged again: C3
            // followed by 'A' gives U+FFFD and then 'A'.
            ++at;
            continue;
        }
        if (length == 1) {
            switch (text[at]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                case '\t':
                case '\n':
                case '\r':
                    out += ' ';  // names and titles are one line
                    break;
                default:
                    out += text[at];
            }
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}
