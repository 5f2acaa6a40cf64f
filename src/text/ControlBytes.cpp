/*
 * Finds or blanks out the bytes isControlByte marks, bytes below 0x20 and 0x7F, so a text can be
 * checked or flattened before it goes onto one line.
 */
#include "text/ControlBytes.h"

#include <algorithm>

bool holdsControlByte(std::string_view text, bool tabAllowed) {
    return std::any_of(text.begin(), text.end(), [tabAllowed](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return isControlByte(byte) && !(tabAllowed && byte == '\t');
    });
}

std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (isControlByte(static_cast<unsigned char>(c))) c = ' ';
    }
    return line;
}
