#pragma once

#include <optional>
#include <vector>

#include "http/HttpFailure.h"
#include "service/ServiceEndpoints.h"
#include "service/StreamerRow.h"
#include "text/ByteBuffer.h"
#include "text/GbkText.h"

inline constexpr int kPageTotal = 16;
// More rooms than any real page holds (tens): the rest of a hostile answer is not read.
inline constexpr int kMaxPageRows = 10000;

// The category interface address of a page.
GbkText categoryPageUrl(int page, const ServiceEndpoints& endpoints);
// The permanent address of a room on the relay.
GbkText permanentAddress(const GbkText& room, const ServiceEndpoints& endpoints);
// The address of the room's stream served through the relay itself.
GbkText proxiedAddress(const GbkText& room, const ServiceEndpoints& endpoints);

// The page number a load shows: below 1 taken as 1.
int pageToShow(int page);

// The body of the page's answer, empty when the exchange failed; `outcome` says what became
// of it. `maxBodyBytes` (0: the engine's limit) refuses an answer larger than any real page.
ByteBuffer fetchCategoryPageBody(int page, const ServiceEndpoints& endpoints,
                                 long long maxBodyBytes, HttpOutcome& outcome);

// A page's rows with what became of the exchange that fetched them: no rows after a failed
// exchange or a 5xx answer mean the service could not say, not that the page is empty.
struct CategoryPageAnswer {
    std::vector<StreamerRow> rows;
    HttpOutcome outcome;
    bool answered() const { return troubleOf(outcome).empty(); }
};

// Fetches the page and reads its rows with a JSON parser; an answer that is no JSON text is
// a broken exchange, never evaluated.
CategoryPageAnswer fetchCategoryPageRows(int page, const ServiceEndpoints& endpoints,
                                         long long maxBodyBytes = 0);
