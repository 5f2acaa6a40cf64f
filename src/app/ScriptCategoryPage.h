#pragma once

// The window's way of reading a category page: the answer is parsed into the one global
// script object and its members read through it, within bounds on the script's work.
#include <chrono>
#include <vector>

#include "objects/ScriptJson.h"
#include "service/CategoryPage.h"

// Bounds on one page's script work, so that a hostile answer ends with the rows read so far.
struct PageLimits {
    std::chrono::milliseconds scriptTime{10000};
    long long memoryGrowthBytes = 512LL << 20;
    int maxRows = kMaxPageRows;
};
PageLimits pageLimits();
void setPageLimits(const PageLimits& limits);

// The rows `pageJson` gives for the program text of an answer, within the page limits.
std::vector<StreamerRow> readPageRowsByScript(GbkText text, ScriptJson& pageJson,
                                              const ServiceEndpoints& endpoints);

// Fetches the page, parses it into `pageJson` and reads its rows, within the page limits;
// touches no widget, so it may run on any one thread that owns `pageJson`.
std::vector<StreamerRow> fetchCategoryPage(int page, ScriptJson& pageJson,
                                           const ServiceEndpoints& endpoints);
