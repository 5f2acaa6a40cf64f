#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "http/HttpFailure.h"
#include "objects/ScriptJson.h"
#include "service/ServiceEndpoints.h"
#include "text/GbkText.h"

// One room of a category page, as its row in the streamer list shows it.
struct StreamerRow {
    GbkText ordinal;
    GbkText room;
    GbkText title;
    GbkText streamer;
    GbkText permanent;  // the relay address that names the room
};

inline constexpr int kPageTotal = 16;

// Bounds on one page's script work, so that a hostile answer ends with the rows read so far.
struct PageLimits {
    std::chrono::milliseconds scriptTime{10000};
    long long memoryGrowthBytes = 512LL << 20;
    int maxRows = 10000;  // a real page holds tens
};
PageLimits pageLimits();
void setPageLimits(const PageLimits& limits);

// The category interface address of a page.
GbkText categoryPageUrl(int page, const ServiceEndpoints& endpoints);
// The permanent address of a room on the relay.
GbkText permanentAddress(const GbkText& room, const ServiceEndpoints& endpoints);
// The address of the room's stream served through the relay itself.
GbkText proxiedAddress(const GbkText& room, const ServiceEndpoints& endpoints);

// The page number a load shows: below 1 taken as 1.
int pageToShow(int page);
// Fetches the page, parses it into `pageJson` and reads its rows, within the page limits;
// touches no widget, so it may run on any one thread that owns `pageJson`.
std::vector<StreamerRow> fetchCategoryPage(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints);

// A page's rows with what became of the exchange that fetched them: no rows after a failed
// exchange or a 5xx answer mean the service could not say, not that the page is empty.
struct CategoryPageAnswer {
    std::vector<StreamerRow> rows;
    HttpOutcome outcome;
    bool answered() const { return troubleOf(outcome).empty(); }
};
// fetchCategoryPage, telling why no rows came; `maxBodyBytes` (0: the engine's limit) refuses
// an answer larger than any real page.
CategoryPageAnswer fetchCategoryPageAnswer(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints,
                                           long long maxBodyBytes = 0);
