#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the first header line named `name` (any letter case) in a response's header
// block, trimmed; nothing when there is none.
std::optional<std::string> responseHeader(std::string_view rawHeaders, std::string_view name);

// A Content-Length value: the decimal number it holds, blanks around it aside; -1 for anything
// else.
long long contentLengthOf(std::string_view value);
