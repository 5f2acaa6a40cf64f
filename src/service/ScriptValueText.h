#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The text a script engine gives for `value.toString()` of a value read from JSON: a string
// itself, a number in the script's shortest form (123, 0.5, 1e+21), true or false, an array's
// items joined by "," with null as nothing, an object "[object Object]". Nothing where the
// script would throw: null, or an object whose own member shadows toString.
std::optional<std::string> scriptValueText(const nlohmann::json& value);
