#pragma once

#include <string>
#include <string_view>

// Appends "%" and the byte's value in two upper-case hex digits.
inline void appendPercentByte(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

// The text with every byte of 0x80 and above percent-encoded, and blanks too when `blanks`:
// how an address with raw text in it goes on a request line or into a Location header.
std::string percentEncodeHighBytes(std::string_view text, bool blanks);

// The text with every %XX decoded, and "+" as a blank when `plusIsSpace` (a form's query);
// a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text, bool plusIsSpace);
