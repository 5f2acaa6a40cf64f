/*
 * Percent-encodes bytes of 0x80 and above, and blanks when asked, and decodes %XX escapes; every
 * other byte passes through unchanged.
 */
#include "text/PercentEncoding.h"

std::string percentEncodeHighBytes(std::string_view text, bool blanks) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char byte : text) {
        if (byte >= 0x80 || (blanks && byte == ' ')) {
            appendPercentByte(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

namespace {

// The value of one hex digit in either case, or -1 so that a malformed escape can be told apart.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Two bytes must follow the "%": "%4" at the end is copied as it is. A decoded byte is
        // never read again, so "%2541" gives "%41".
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return out;
}
