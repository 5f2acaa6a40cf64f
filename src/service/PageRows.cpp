#include "service/PageRows.h"

#include <nlohmann/json.hpp>

#include "service/CategoryPage.h"
#include "service/ScriptValueText.h"
#include "text/Charset.h"

namespace {

// A member as the script reads it: own members of an object only; anything else has none.
const nlohmann::json* memberOf(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

// Program text of a value's UTF-8 text. A NUL that came from an escape is a character like
// any other there, not the end of the text.
GbkText programText(std::string_view utf8) {
    GbkText text;
    while (true) {
        const std::size_t nul = utf8.find('\0');
        text += utf8ToGbk(utf8.substr(0, nul));
        if (nul == std::string_view::npos) return text;
        text += '\0';
        utf8.remove_prefix(nul + 1);
    }
}

GbkText plainText(const nlohmann::json& item, const char* name) {
    const nlohmann::json* member = memberOf(item, name);
    if (member == nullptr) return {};
    const std::optional<std::string> text = scriptValueText(*member);
    return text ? programText(*text) : GbkText();
}

}  // namespace

std::optional<std::vector<StreamerRow>> readPageRows(std::string_view answer,
                                                     const ServiceEndpoints& endpoints,
                                                     int maxRows) {
    // The same text the window reads: malformed UTF-8 and what code page 936 lacks become
    // "?", and a NUL byte ends it. Back in UTF-8 for the parser.
    const std::string text = gbkToUtf8(utf8ToGbk(answer));
    const nlohmann::json page = nlohmann::json::parse(text, nullptr, false);
    if (page.is_discarded()) return std::nullopt;
    std::vector<StreamerRow> rows;
    const nlohmann::json* outer = memberOf(page, "data");
    const nlohmann::json* items = outer != nullptr ? memberOf(*outer, "data") : nullptr;
    if (items == nullptr || !items->is_array()) return rows;
    for (const nlohmann::json& item : *items) {
        if (static_cast<int>(rows.size()) >= maxRows) break;
        StreamerRow row;
        row.ordinal = std::to_string(rows.size() + 1);
        row.streamer = plainText(item, "name");
        row.title = plainText(item, "desc");
        row.room = plainText(item, "sid");
        row.permanent = permanentAddress(row.room, endpoints);
        rows.push_back(std::move(row));
    }
    return rows;
}
