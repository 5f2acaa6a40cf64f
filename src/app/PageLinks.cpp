/*
 * Turns the page links into category page loads: the shown page number is read from its caption,
 * moved by one and clamped to int, the captions are set, and the page's rows are fetched and
 * appended to the streamer list. Only the fetch goes through the runner; the widget calls stay on
 * the calling thread.
 */
#include "app/PageLinks.h"

#include <climits>
#include <string>

#include "text/TextPrimitives.h"
#include "ui/RowColumns.h"

int neighbourPage(const Caption& currentPage, int step) {
    // Summed in long long so that a step at the int limits cannot overflow: a caption of
    // 2147483647 plus 1 gives 2147483648, clamped below to INT_MAX.
    const long long page = static_cast<long long>(textToInteger(currentPage.text())) + step;
    if (page > INT_MAX) return INT_MAX;
    if (page < INT_MIN) return INT_MIN;
    return static_cast<int>(page);
}

void showPageCaptions(int page, Caption& currentPage, Caption& pageTotal) {
    currentPage.setText(std::to_string(pageToShow(page)));
    pageTotal.setText("/" + std::to_string(kPageTotal));
}

void appendStreamerRows(ListView& list, const std::vector<StreamerRow>& rows) {
    for (const StreamerRow& row : rows) {
        const int at = list.appendRow();
        list.setCellText(at, StreamerColumn::kOrdinal, row.ordinal);
        list.setCellText(at, StreamerColumn::kRoom, row.room);
        list.setCellText(at, StreamerColumn::kTitle, row.title);
        list.setCellText(at, StreamerColumn::kStreamer, row.streamer);
        list.setCellText(at, StreamerColumn::kPermanent, row.permanent);
    }
}

void loadCategoryPage(int page, const CategoryPageView& view, const ServiceEndpoints& endpoints,
                      WorkRunner& runner) {
    showPageCaptions(page, view.currentPage, view.pageTotal);
    std::vector<StreamerRow> rows;
    // rows is captured by reference and read right after run returns, so the append uses what the
    // fetch produced.
    runner.run([&] { rows = fetchCategoryPage(pageToShow(page), view.pageJson, endpoints); });
    appendStreamerRows(view.streamerList, rows);
}

void nextPage(const CategoryPageView& view, const ServiceEndpoints& endpoints, WorkRunner& runner) {
    // Emptied first because loading only appends.
    view.streamerList.deleteAllRows();
    loadCategoryPage(neighbourPage(view.currentPage, +1), view, endpoints, runner);
}

void previousPage(const CategoryPageView& view, const ServiceEndpoints& endpoints,
                  WorkRunner& runner) {
    view.streamerList.deleteAllRows();
    loadCategoryPage(neighbourPage(view.currentPage, -1), view, endpoints, runner);
}
