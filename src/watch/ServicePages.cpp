/*
 * Answers each page asked for with a fresh category-page request, passing on only its rows and
 * outcome.
 */
#include "watch/ServicePages.h"

#include "service/CategoryPage.h"

WatchPage ServicePages::page(int number, std::chrono::milliseconds) {
    CategoryPageAnswer answer = fetchCategoryPageRows(number, endpoints_);
    WatchPage page;
    page.rows = std::move(answer.rows);
    page.outcome = answer.outcome;
    return page;
}
