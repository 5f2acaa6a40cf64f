#include "service/CategoryPage.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "http/HttpRequest.h"
#include "objects/ScriptBudget.h"
#include "text/Charset.h"
#include "text/TextPrimitives.h"

namespace {

std::mutex limitsMutex;
PageLimits currentLimits;

}  // namespace

PageLimits pageLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setPageLimits(const PageLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

GbkText categoryPageUrl(int page, const ServiceEndpoints& endpoints) {
    return "http://" + endpoints.pageHost +
           "/mobyy/module/other/pnk1/448764?page=" + std::to_string(page);
}

GbkText permanentAddress(const GbkText& room, const ServiceEndpoints& endpoints) {
    return "http://" + endpoints.relayHost + "/dl/yy1.php?t=" + room;
}

GbkText proxiedAddress(const GbkText& room, const ServiceEndpoints& endpoints) {
    return "http://" + endpoints.relayHost + "/live/" + room + ".m3u8";
}

int pageToShow(int page) { return page < 1 ? 1 : page; }

std::vector<StreamerRow> fetchCategoryPage(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints) {
    return fetchCategoryPageAnswer(page, pageJson, endpoints).rows;
}

CategoryPageAnswer fetchCategoryPageAnswer(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints,
                                           long long maxBodyBytes) {
    HttpRequestArgs request;
    request.url = categoryPageUrl(pageToShow(page), endpoints);
    request.method = static_cast<int>(HttpMethod::Get);
    request.maxBodyBytes = maxBodyBytes;
    GbkText text;
    {
        // The body goes as soon as it is converted.
        const ByteBuffer body = httpRequest(request);
        text = utf8ToGbk(body);
    }
    const PageLimits limits = pageLimits();
    std::vector<StreamerRow> rows;
    bool spent = false;
    {
        const ScriptBudget budget(limits.scriptTime, limits.memoryGrowthBytes);
        pageJson.parse(text);
        text = GbkText();
        const int rooms = std::min(pageJson.count("data.data"), limits.maxRows);
        for (int i = 0; i < rooms && !budget.spent(); ++i) {
            const GbkText item = "data.data[" + std::to_string(i) + "].";
            StreamerRow row;
            row.streamer = pageJson.getText(item + "name");
            row.title = pageJson.getText(item + "desc");
            row.room = pageJson.getText(item + "sid");
            // A read cut short by the budget would give a wrong, partly empty row.
            if (budget.spent()) break;
            row.ordinal = std::to_string(i + 1);
            row.permanent = permanentAddress(row.room, endpoints);
            rows.push_back(std::move(row));
        }
        spent = budget.spent();
    }
    if (spent) {
        // What the hostile answer built goes with its engine, and back to the system.
        pageJson.createEngine();
        ::malloc_trim(0);
    }
    return {std::move(rows), request.outcome};
}
