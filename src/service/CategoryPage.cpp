/*
 * Builds the service addresses for category pages and rooms, and fetches one category page.
 * fetchCategoryPageBody makes the GET request and passes back the body with the outcome that
 * httpRequest left in the request. fetchCategoryPageRows reads that body with readPageRows, up to
 * kMaxPageRows rows. A body it cannot read becomes a Broken failure in the outcome, except after a
 * 4xx answer.
 */
#include "service/CategoryPage.h"

#include <string>

#include "http/HttpRequest.h"
#include "service/PageRows.h"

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

// Zero and negative pages become 1; there is no upper bound here.
int pageToShow(int page) { return page < 1 ? 1 : page; }

ByteBuffer fetchCategoryPageBody(int page, const ServiceEndpoints& endpoints,
                                 long long maxBodyBytes, HttpOutcome& outcome) {
    HttpRequestArgs request;
    // The page is clamped before the address is built, so page -2 fetches page=1.
    request.url = categoryPageUrl(pageToShow(page), endpoints);
    request.method = static_cast<int>(HttpMethod::Get);
    request.maxBodyBytes = maxBodyBytes;
    ByteBuffer body = httpRequest(request);
    // httpRequest records the result in the request, so the outcome is copied out only after the
    // call.
    outcome = request.outcome;
    return body;
}

CategoryPageAnswer fetchCategoryPageRows(int page, const ServiceEndpoints& endpoints,
                                         long long maxBodyBytes) {
    CategoryPageAnswer answer;
    const ByteBuffer body = fetchCategoryPageBody(page, endpoints, maxBodyBytes, answer.outcome);
    // When troubleOf reports trouble, the answer goes back with no rows and the outcome saying
    // why.
    if (!answer.answered()) return answer;
    std::optional<std::vector<StreamerRow>> rows =
        readPageRows(body.view(), endpoints, kMaxPageRows);
    // Parsed rows, even an empty list, leave the outcome as the exchange set it.
    if (rows) {
        answer.rows = std::move(*rows);
    } else if (answer.outcome.status < 400) {
        // A 4xx answer's body is the service's error page, not a broken page.
        answer.outcome.failure = HttpFailure::Broken;
    }
    return answer;
}
