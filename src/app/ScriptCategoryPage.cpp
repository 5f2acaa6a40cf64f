/*
 * Reads a category page through the shared script object. The body is fetched and converted to
 * GBK, parsed into pageJson, and each room's name, title and id are read under a ScriptBudget,
 * capped at maxRows. When the budget runs out, the engine is rebuilt and freed heap is returned to
 * the system. The limits are process-wide, behind a mutex.
 */
#include "app/ScriptCategoryPage.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "objects/ScriptBudget.h"
#include "text/Charset.h"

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

std::vector<StreamerRow> readPageRowsByScript(GbkText text, ScriptJson& pageJson,
                                              const ServiceEndpoints& endpoints) {
    // Copied once, so a concurrent setPageLimits cannot change them partway through a page.
    const PageLimits limits = pageLimits();
    std::vector<StreamerRow> rows;
    bool spent = false;
    {
        const ScriptBudget budget(limits.scriptTime, limits.memoryGrowthBytes);
        pageJson.parse(text);
        // Dropped as soon as it is parsed, so its memory is free during the reads.
        text = GbkText();
        // With 40 rooms and maxRows 30, 30 rows are read.
        const int rooms = std::min(pageJson.count("data.data"), limits.maxRows);
        for (int i = 0; i < rooms && !budget.spent(); ++i) {
            const GbkText item = "data.data[" + std::to_string(i) + "].";
            StreamerRow row;
            row.streamer = pageJson.getText(item + "name");
            row.title = pageJson.getText(item + "desc");
            row.room = pageJson.getText(item + "sid");
            // A read cut short by the budget would give a wrong, partly empty row.
            if (budget.spent()) break;
            // One-based: item 0 shows as "1".
            row.ordinal = std::to_string(i + 1);
            row.permanent = permanentAddress(row.room, endpoints);
            rows.push_back(std::move(row));
        }
        spent = budget.spent();
    }
    // Checked after the budget's scope has closed, so the engine is rebuilt with the budget ended.
    if (spent) {
        // What the hostile answer built goes with its engine, and back to the system.
        pageJson.createEngine();
        ::malloc_trim(0);
    }
    return rows;
}

std::vector<StreamerRow> fetchCategoryPage(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints) {
    HttpOutcome outcome;
    GbkText text;
    {
        // The body goes as soon as it is converted.
        const ByteBuffer body = fetchCategoryPageBody(page, endpoints, 0, outcome);
        text = utf8ToGbk(body);
    }
    return readPageRowsByScript(std::move(text), pageJson, endpoints);
}
