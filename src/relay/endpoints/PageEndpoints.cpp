/*
 * Serves the web player's HTML pages and the files they load. roomBrowser checks the page and
 * search query, reads index.html, then waits on onWorker for that page before it fills a
 * BrowserView, either with the page's rooms or with every kept row that matches the search.
 * watchPage renders watch.html for one admitted room and takes the title from rows already in the
 * page cache. staticPage and webFile return files from WebFiles as they are, and webFile adds a
 * five-minute cache.
 */
#include "relay/endpoints/PageEndpoints.h"

#include <set>

#include "relay/endpoints/EndpointAnswers.h"
#include "service/RoomNumber.h"
#include "text/Charset.h"
#include "text/ControlBytes.h"
#include "text/PercentEncoding.h"
#include "text/TextPrimitives.h"

void PageEndpoints::roomBrowser(const RelayRequest& request, const Caller& caller,
                                RelayReply reply) {
    const std::vector<std::string> pages = request.split.values("page");
    const std::vector<std::string> queries = request.split.values("q");
    // Only the first q counts; it is decoded, cut to one line and trimmed, so a query made only of
    // blanks is no search.
    const std::string query =
        queries.empty()
            ? std::string()
            : std::string(trimAsciiBlanks(oneLine(percentDecoded(queries.front(), true))));
    int page = 1;
    if (!pages.empty()) {
        const std::optional<PageRange> asked = parsePageRange(pages.front());
        // The page must be one number no greater than maxPage. With maxPage 10, page=3 shows page
        // 3, while page=2-4, page=11 or two page parameters are a 400.
        if (pages.size() > 1 || !asked || asked->first != asked->last ||
            asked->first > pages_.maxPage()) {
            reply(textAnswer(
                400, "page must be one number from 1 to " + std::to_string(pages_.maxPage())));
            return;
        }
        page = asked->first;
    }
    // The page is read before any fetch, so a missing index.html costs no request to the service.
    std::optional<std::string> html = readPage(web_, "index.html", reply);
    if (!html) return;
    const std::string base = addresses_.baseUrl(request, caller);
    pages_.onWorker(
        PageRange{page, page}, request.client, reply,
        [this, page, query, base, html = std::move(*html), reply, caller](bool timedOut) {
            // A timeout from onWorker answers 503 without gathering the page.
            if (timedOut) {
                reply(textAnswer(503, "the page could not be fetched in time; try again"));
                return;
            }
            // A search looks through every page kept, and the page shown is fetched when due.
            RoomPages::Gathered gathered = pages_.gatherAndNote(PageRange{page, page});
            rooms_.keepOpen(caller, gathered.rooms);
            BrowserView view;
            view.base = base;
            view.prefix = caller.keyPrefix();
            view.pageCount = pages_.firstPages().last;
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
                for (const auto& [number, rows] : pages_.cache().keptRows()) {
                    for (const StreamerRow& row : *rows) {
                        const bool match = containsText(row.title, wanted, true) ||
                                           containsText(row.streamer, wanted, true) ||
                                           containsText(row.room, wanted);
                        // A room shows once, and only if its number is valid and the caller may
                        // open it. seen is filled before the access check, which gives the same
                        // result for every row of one room.
                        if (match && isRoomNumber(row.room) && seen.insert(row.room).second &&
                            rooms_.opens(caller, listingOf(row).room)) {
                            view.rooms.push_back(listingOf(row));
                        }
                    }
                }
            }
            if (!gathered.trouble.empty()) {
                // With missing set, no rooms could be gathered; otherwise the rooms came from an
                // earlier answer of the service, and the notice says so.
                view.notice = "YY 的服务现在连不上（" + gathered.trouble + "）" +
                              (gathered.missing ? "。" : "，这些房间来自它上一次的回答。");
            }
            RelayResponse response = pageAnswer(roomBrowserHtml(html, view));
            // Only the plain page view carries the error status, 504 when the fetch timed out and
            // 502 otherwise; a search keeps pageAnswer's status.
            if (gathered.missing && query.empty()) response.status = gathered.timedOut ? 504 : 502;
            reply(std::move(response));
        });
}

void PageEndpoints::watchPage(const RelayRequest& request, const Caller& caller, RelayReply reply) {
    // Drops a 7-byte path prefix; the rest must be a room number, or the answer is 404.
    const std::string room = request.path().substr(7);
    if (!isRoomNumber(room)) {
        reply(textAnswer(404, "no such page"));
        return;
    }
    // admits sends its own refusal when the caller may not watch this room.
    if (!rooms_.admits(caller, room, reply)) return;
    const std::optional<std::string> html = readPage(web_, "watch.html", reply);
    if (!html) return;
    // The title from the pages kept, if the room is on one; nothing is fetched for it. Room
    // numbers are ASCII digits, the same bytes in GBK.
    RoomListing listing{room, "房间 " + room, ""};
    for (const auto& [number, rows] : pages_.cache().keptRows()) {
        for (const StreamerRow& row : *rows) {
            // Every kept row is checked, so when several rows share the room the last one wins.
            if (row.room == room) listing = listingOf(row);
        }
    }
    reply(pageAnswer(
        watchHtml(*html, listing, addresses_.baseUrl(request, caller), caller.keyPrefix())));
}

void PageEndpoints::staticPage(const std::string& name, RelayReply reply) const {
    if (std::optional<std::string> html = readPage(web_, name, reply))
        reply(pageAnswer(std::move(*html)));
}

void PageEndpoints::webFile(const RelayRequest& request, RelayReply reply) const {
    // Drops a 5-byte path prefix; what remains is the name looked up in WebFiles.
    const std::string name = request.path().substr(5);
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
    // Five minutes of caching, and noSniff keeps browsers to the declared type.
    response.cacheControl = "max-age=300";
    response.noSniff = true;
    reply(std::move(response));
}
