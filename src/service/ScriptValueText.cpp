#include "service/ScriptValueText.h"

#include "text/ScriptNumberText.h"

namespace {

// What the script's implicit string conversion of an array item gives; nothing where it
// would throw.
std::optional<std::string> itemText(const nlohmann::json& item) {
    if (item.is_null()) return std::string();
    return scriptValueText(item);
}

}  // namespace

std::optional<std::string> scriptValueText(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
            return scriptNumberText(static_cast<double>(value.get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return scriptNumberText(static_cast<double>(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float:
            return scriptNumberText(value.get<double>());
        case nlohmann::json::value_t::array: {
            std::string joined;
            bool first = true;
            for (const nlohmann::json& item : value) {
                const std::optional<std::string> text = itemText(item);
                if (!text) return std::nullopt;
                if (!first) joined += ',';
                joined += *text;
                first = false;
            }
            return joined;
        }
        case nlohmann::json::value_t::object:
            // A member named toString is no function to call; __proto__ would change what
            // is inherited. Either way the script's conversion fails.
            if (value.contains("toString") || value.contains("__proto__")) return std::nullopt;
            return "[object Object]";
        default:
            return std::nullopt;
    }
}
