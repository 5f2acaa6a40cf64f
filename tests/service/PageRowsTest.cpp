// The relay and the CLI read category pages with a JSON parser; the window evaluates them in
// its script object. For every JSON page both must give the same rows, and what is no JSON
// text must give the parser nothing at all.
#include "service/PageRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ScriptCategoryPage.h"
#include "service/CategoryPage.h"
#include "service/ScriptValueText.h"
#include "support/FakeService.h"
#include "text/ScriptNumberText.h"

namespace {

// One named answer, given to both readers.
struct PageCase {
    const char* name;
    std::string body;
};

// Wraps room items in data.data, the list both readers take rooms from; page("") is an empty list.
std::string page(const std::string& items) { return R"({"data":{"data":[)" + items + "]}}"; }

// Valid JSON answers of many shapes: non-list data, other top-level types, missing, null or oddly
// typed members, awkward numbers, escapes, multi-byte text and duplicate keys. For each one, the
// script object's rows are what the parser must reproduce.
const std::vector<PageCase>& jsonPages() {
    static const std::vector<PageCase> cases = {
        {"two rooms",
         page(R"({"name":"x1","desc":"d1","sid":123},{"name":"x2","desc":"","sid":"7"})")},
        {"empty list", page("")},
        {"empty answer object", "{}"},
        {"data.data an object", R"({"data":{"data":{"0":{"sid":1}}}})"},
        {"data.data a string", R"({"data":{"data":"abc"}})"},
        {"data a list", R"({"data":[{"data":[]}]})"},
        {"top level a list", "[1,2]"},
        {"top level a number", "5"},
        {"top level null", "null"},
        {"missing members", page(R"({},{"sid":5},{"name":"n"})")},
        {"null members", page(R"({"name":null,"desc":null,"sid":null})")},
        {"items that are no objects", page(R"(null,1,"s",[1,2],true)")},
        {"numbers",
         page(R"({"sid":0},{"sid":-0},{"sid":1.0},{"sid":0.5},{"sid":-12.25},)"
              R"({"sid":1e21},{"sid":1e20},{"sid":123456789012345678901234},)"
              R"({"sid":1e-7},{"sid":0.000001},{"sid":1.5e-10},{"sid":9007199254740993},)"
              R"({"sid":18446744073709551615},{"sid":-9223372036854775808},{"sid":2E+3})")},
        {"numbers as text", page(R"({"sid":"00123"},{"sid":" 12"},{"sid":"1e3"})")},
        {"booleans", page(R"({"name":true,"desc":false,"sid":true})")},
        {"arrays",
         page(R"({"name":[1,[2,3],null,"a"],"desc":[],"sid":[[[]]]},{"name":[{}],"desc":[true]})")},
        {"objects", page(R"({"name":{},"desc":{"a":1},"sid":{"valueOf":1}})")},
        {"a toString member", page(R"({"name":{"toString":"x"},"desc":[{"toString":1}],"sid":1})")},
        {"escapes",
         page(
             R"({"name":"a\"b\\c\/d\b\f\n\r\t","desc":"\u4e2d\u6587 \u00e9 \ud83d\ude00","sid":"\u0031"})")},
        {"a NUL escape", page(R"({"name":"a\u0000b","desc":"x","sid":1})")},
        {"GBK and beyond",
         page("{\"name\":\"\xE4\xB8\xBB\xE6\x92\xAD\",\"desc\":"
              "\"\xE9\x99\xAA\xE4\xBD\xA0\xE7\x9C\x8B \xF0\x9F\x98\x80 \xC3\xA9\",\"sid\":1}")},
        {"malformed UTF-8 outside strings' syntax", page("{\"name\":\"a\xFF"
                                                         "b\",\"sid\":1}")},
        {"duplicate members", page(R"({"sid":1,"sid":2,"name":"a","name":"b"})")},
        {"other members around",
         R"({"code":0,"msg":"ok","data":{"total":2,"data":[{"sid":1,"img":"i"}],"more":true}})"},
        {"white space", " \r\n\t{ \"data\" : { \"data\" : [ { \"sid\" : 1 } ] } } \n"},
        {"deep nesting in a member", page(R"({"sid":1,"x":[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]})")},
    };
    return cases;
}

// The same answer is fetched twice, once for the script object and once for the parser. The two
// must agree in row count and in every field, including permanent, and the parser must report an
// answered exchange.
TEST(PageRows, TheParserGivesTheScriptObjectsRowsForEveryJsonPage) {
    FakeService service;
    ServiceEndpoints endpoints;
    endpoints.pageHost = service.hostPort();
    endpoints.relayHost = "relay.test:8866";
    ScriptJson pageJson;
    for (const PageCase& c : jsonPages()) {
        SCOPED_TRACE(c.name);
        service.setPageAnswer(1, c.body);
        const std::vector<StreamerRow> script = fetchCategoryPage(1, pageJson, endpoints);
        const CategoryPageAnswer parsed = fetchCategoryPageRows(1, endpoints);
        EXPECT_TRUE(parsed.answered()) << troubleOf(parsed.outcome);
        ASSERT_EQ(parsed.rows.size(), script.size());
        for (std::size_t i = 0; i < script.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(parsed.rows[i].ordinal, script[i].ordinal);
            EXPECT_EQ(parsed.rows[i].room, script[i].room);
            EXPECT_EQ(parsed.rows[i].title, script[i].title);
            EXPECT_EQ(parsed.rows[i].streamer, script[i].streamer);
            EXPECT_EQ(parsed.rows[i].permanent, script[i].permanent);
        }
    }
}

// Script the window would run is never run here: these give no rows and a broken exchange,
// though the script object reads rooms out of some of them.
TEST(PageRows, WhatIsNoJsonTextIsABrokenAnswer) {
    // rooms is a valid page with one room; each case below stays close to it but breaks JSON
    // syntax.
    const std::string rooms = page(R"({"sid":1})");
    const std::vector<PageCase> cases = {
        {"a script expression", "(function(){return " + rooms + "})()"},
        {"an object literal", R"({data:{data:[{sid:1}]}})"},
        {"single quotes", R"({'data':{'data':[{'sid':1}]}})"},
        {"JSONP", "jsonp3(" + rooms + ")"},
        {"trailing bytes", rooms + " x"},
        {"two texts", rooms + rooms},
        {"a trailing comma", R"({"data":{"data":[{"sid":1},]}})"},
        {"a comment", "/*c*/" + rooms},
        {"cut short", rooms.substr(0, rooms.size() - 1)},
        {"empty", ""},
        {"a lone surrogate", page(R"({"sid":"\ud800"})")},
    };
    FakeService service;
    ServiceEndpoints endpoints;
    endpoints.pageHost = service.hostPort();
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser returns no value at all, not an empty list, and the fetch reports "broken"
        // with no rows.
        EXPECT_FALSE(readPageRows(c.body, endpoints, 100).has_value());
        service.setPageAnswer(1, c.body);
        const CategoryPageAnswer answer = fetchCategoryPageRows(1, endpoints);
        EXPECT_TRUE(answer.rows.empty());
        EXPECT_EQ(troubleOf(answer.outcome), "broken");
    }
}

// Fifty rooms with sid 0 to 49 and a cap of 20 keep the first 20. Ordinals count from 1, so the
// last kept row is room "19" with ordinal "20".
TEST(PageRows, RowsStopAtTheCap) {
    std::string items;
    for (int i = 0; i < 50; ++i)
        items += std::string(i ? "," : "") + R"({"sid":)" + std::to_string(i) + "}";
    const auto rows = readPageRows(page(items), ServiceEndpoints{}, 20);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 20u);
    EXPECT_EQ(rows->back().room, "19");
    EXPECT_EQ(rows->back().ordinal, "20");
}

// scriptNumberText writes a double the way a script engine turns a number into text. Values below
// 1e21 print as plain digits; exponent form is used from 1e21 up and below 1e-6. It prints the
// shortest digits that read back to the same value, and -0 prints as "0". 9007199254740993 has no
// double form, so it becomes 9007199254740992.
TEST(PageRows, NumbersInTheScriptsShortestForm) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789.125, "123456789.125"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {2.5e30, "2.5e+30"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& [number, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(scriptNumberText(number), text);
    }
}

}  // namespace
