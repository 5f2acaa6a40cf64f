// The web player's pages: the room browser, a room's watch page and the files they load.
#include <set>

#include "relay/RelayService.h"
#include "relay/endpoints/EndpointAnswers.h"
#include "service/PageRange.h"
#include "text/Charset.h"
#include "text/ControlBytes.h"
#include "text/PercentEncoding.h"
#include "text/TextPrimitives.h"

RelayResponse RelayService::pageAnswer(std::string html) const {
    RelayResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(html);
    response.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

void RelayService::roomBrowser(const RelayRequest& request, Reply reply) {
    const RequestTarget target = splitTarget(request.target);
    const std::vector<std::string> pages = target.values("page");
    const std::vector<std::string> queries = target.values("q");
    const std::string query =
        queries.empty()
            ? std::string()
            : std::string(trimAsciiBlanks(oneLine(percentDecoded(queries.front(), true))));
    int page = 1;
    if (!pages.empty()) {
        const std::optional<PageRange> asked = parsePageRange(pages.front());
        if (pages.size() > 1 || !asked || asked->first != asked->last ||
            asked->first > config_.maxPage) {
            reply(textAnswer(
                400, "page must be one number from 1 to " + std::to_string(config_.maxPage)));
            return;
        }
        page = asked->first;
    }
    std::optional<std::string> html = web_.read("index.html");
    if (!html) {
        reply(textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    auto claims = std::make_shared<PageClaims>(pages_);
    claims->claim(page);
    if (!withinBudget(request.client, claims->count(), reply)) return;
    const std::string base = baseUrl(request);
    pageWorker_.submit([this, page, query, base, html = std::move(*html), reply, claims,
                        request](bool timedOut) mutable {
        if (timedOut) {
            claims.reset();
            reply(textAnswer(503, "the page could not be fetched in time; try again"));
            return;
        }
        // A search looks through every page kept, and the page shown is fetched when due.
        Gathered gathered = gatherRooms(PageRange{page, page});
        keepAllowed(request, gathered.rooms);
        claims.reset();
        BrowserView view;
        view.base = base;
        view.prefix = request.keyPrefix;
        view.pageCount = std::min(kPageTotal, config_.maxPage);
        view.query = query;
        if (query.empty()) {
            view.page = page;
            view.heading = "第 " + std::to_string(page) + " 页";
            view.rooms = gathered.rooms;
        } else {
            view.heading = "搜索：" + query;
            // Compared as the program's own text, with its case-insensitive search.
            const GbkText wanted = utf8ToGbk(query);
            std::set<std::string> seen;
            for (const auto& [number, rows] : pages_.keptRows()) {
                for (const StreamerRow& row : *rows) {
                    const bool match = containsText(row.title, wanted, true) ||
                                       containsText(row.streamer, wanted, true) ||
                                       containsText(row.room, wanted);
                    if (match && isRoomNumber(row.room) && seen.insert(row.room).second &&
                        mayWatch(request, listingOf(row).room)) {
                        view.rooms.push_back(listingOf(row));
                    }
                }
            }
        }
        if (!gathered.trouble.empty()) {
            view.notice = "YY 的服务现在连不上（" + gathered.trouble + "）" +
                          (gathered.missing ? "。" : "，这些房间来自它上一次的回答。");
        }
        RelayResponse response = pageAnswer(roomBrowserHtml(html, view));
        if (gathered.missing && query.empty()) response.status = gathered.timedOut ? 504 : 502;
        reply(std::move(response));
    });
}

void RelayService::watchPage(const std::string& room, const RelayRequest& request, Reply reply) {
    const std::optional<std::string> html = web_.read("watch.html");
    if (!html) {
        reply(textAnswer(500, "the web player's files are missing from " + web_.root()));
        return;
    }
    // The title from the pages kept, if the room is on one; nothing is fetched for it. Room
    // numbers are ASCII digits, the same bytes in GBK.
    RoomListing listing{room, "房间 " + room, ""};
    for (const auto& [number, rows] : pages_.keptRows()) {
        for (const StreamerRow& row : *rows) {
            if (row.room == room) listing = listingOf(row);
        }
    }
    reply(pageAnswer(watchHtml(*html, listing, baseUrl(request), request.keyPrefix)));
}

void RelayService::webFile(const std::string& name, Reply reply) const {
    const std::optional<std::string> bytes = web_.read(name);
    if (!bytes) {
        reply(textAnswer(404, name == "hls.min.js"
                                  ? "hls.js is not installed on this relay (scripts/install-deps "
                                    "web, then build again)"
                                  : "no such file"));
        return;
    }
    RelayResponse response;
    response.contentType = webContentType(name);
    response.body = *bytes;
    response.headers.emplace_back("Cache-Control", "max-age=300");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply(std::move(response));
}
