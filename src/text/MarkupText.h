#pragma once

#include <string>
#include <string_view>

// UTF-8 text as character data or a quoted attribute value of HTML or XML, on one line: the
// five markup characters escaped ("'" as "&#39;", which both read), tabs and line breaks made
// blanks, and what XML 1.0 does not allow (other control characters, U+FFFE, U+FFFF, broken
// UTF-8) replaced by U+FFFD.
std::string markupEscaped(std::string_view text);
