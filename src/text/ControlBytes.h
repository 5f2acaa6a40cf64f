#pragma once

#include <string>
#include <string_view>

// Bytes below 0x20 and 0x7F: one of them could split a header line, a playlist line or a
// tab-separated field.
constexpr bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether the text holds a control byte; a tab does not count when `tabAllowed`.
bool holdsControlByte(std::string_view text, bool tabAllowed = false);

// The text on one line: every control byte (tab, CR, LF and the rest below 0x20, and 0x7F)
// becomes a blank, so that a hostile text can neither add lines nor split a field.
std::string oneLine(std::string_view text);
