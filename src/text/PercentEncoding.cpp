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
