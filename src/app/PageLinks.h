#pragma once

// The page links 上一页 and 下一页 and the page captions: the streamer list filled with a
// category page.
#include "app/ScriptCategoryPage.h"
#include "objects/ScriptJson.h"
#include "ui/Caption.h"
#include "ui/ListView.h"
#include "ui/WorkRunner.h"

// What the category page client works on: the streamer list, the two page labels and the
// one global script object that each answer is parsed into.
struct CategoryPageView {
    ListView& streamerList;
    Caption& currentPage;
    Caption& pageTotal;
    ScriptJson& pageJson;
};

// Shows the page number and "/16" in the two labels.
void showPageCaptions(int page, Caption& currentPage, Caption& pageTotal);

// Appends each row after the list's last one, its cells in column order.
void appendStreamerRows(ListView& list, const std::vector<StreamerRow>& rows);

// Shows the page number (below 1 taken as 1) and "/16", fetches the page and appends one row
// per room: ordinal, room number, title, streamer name, permanent relay address. Never
// empties the list itself.
// The fetch runs through `runner`, on the thread that owns the view's `pageJson`.
void loadCategoryPage(int page, const CategoryPageView& view, const ServiceEndpoints& endpoints,
                      WorkRunner& runner = inPlaceRunner());

// The page a page link loads: the caption's leading number moved by `step`.
int neighbourPage(const Caption& currentPage, int step);

// The page links: empty the list, then load the neighbouring page of the shown one.
void nextPage(const CategoryPageView& view, const ServiceEndpoints& endpoints,
              WorkRunner& runner = inPlaceRunner());
void previousPage(const CategoryPageView& view, const ServiceEndpoints& endpoints,
                  WorkRunner& runner = inPlaceRunner());
