#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the first header line named `name` (any letter case) in a response's header
// block, trimmed; nothing when there is none.
std::optional<std::string> responseHeader(std::string_view rawHeaders, std::string_view name);
