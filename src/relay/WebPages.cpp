/*
 * Builds the room browser and watch pages by filling page templates with fillTemplate. Every text
 * taken from a room or view is HTML-escaped first, since fillTemplate inserts values verbatim;
 * only the markup built here (page links, room items, the notice paragraph) wraps already escaped
 * text. matchesSearch tests one room against a search query.
 */
#include "relay/WebPages.h"

#include <algorithm>

#include "relay/WebFiles.h"

namespace {

// Lowers ASCII A–Z only; other bytes, UTF-8 included, are kept, so matching ignores case for those
// letters alone.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

std::string pageLinks(const BrowserView& view) {
    std::string links;
    // Pages count from 1 and the current one is shown unlinked; a pageCount of zero or less yields
    // no links.
    for (int page = 1; page <= view.pageCount; ++page) {
        const std::string number = std::to_string(page);
        links += page == view.page ? "<strong aria-current=\"page\">" + number + "</strong>"
                                   : "<a href=\"/?page=" + number + "\">" + number + "</a>";
    }
    return links;
}

std::string roomItems(const std::vector<RoomListing>& rooms) {
    std::string items;
    for (const RoomListing& room : rooms) {
        const std::string title = htmlEscaped(room.title);
        const std::string streamer = htmlEscaped(room.streamer);
        const std::string number = htmlEscaped(room.room);
        // Each room becomes one list item linking to /watch/ and its escaped number; data-search
        // holds title, streamer and number joined by spaces.
        items += "    <li class=\"room\" data-search=\"" + title + " " + streamer + " " + number +
                 "\"><a href=\"/watch/" + number + "\"><span class=\"title\">" + title +
                 "</span><span class=\"streamer\">" + streamer + "</span><span class=\"number\">" +
                 number + "</span></a></li>\n";
    }
    return items;
}

}  // namespace

std::string roomBrowserHtml(std::string_view page, const BrowserView& view) {
    return fillTemplate(
        page, {{"heading", htmlEscaped(view.heading)},
               {"query", htmlEscaped(view.query)},
               {"notice", view.notice.empty()
                              ? std::string()
                              : "<p class=\"notice\">" + htmlEscaped(view.notice) + "</p>"},
               {"pages", pageLinks(view)},
               {"rooms", roomItems(view.rooms)},
               {"noneHidden", view.rooms.empty() ? "" : " hidden"},
               {"playlist", htmlEscaped(view.base + "/playlist.m3u")},
               {"guide", htmlEscaped(view.base + "/epg.xml")}});
}

std::string watchHtml(std::string_view page, const RoomListing& room, const std::string& base) {
    // The path is built from the raw room and escaped whole; with base "B" and room "5", streamUrl
    // is "B/live/5.m3u8".
    const std::string stream = "/live/" + room.room + ".m3u8";
    return fillTemplate(page, {{"title", htmlEscaped(room.title)},
                               {"streamer", htmlEscaped(room.streamer)},
                               {"room", htmlEscaped(room.room)},
                               {"stream", htmlEscaped(stream)},
                               {"streamUrl", htmlEscaped(base + stream)}});
}

bool matchesSearch(const RoomListing& room, std::string_view query) {
    const std::string wanted = lowered(query);
    // The room number is compared as written, not lowered; an empty query matches every room,
    // since finding an empty string succeeds at 0.
    return lowered(room.title).find(wanted) != std::string::npos ||
           lowered(room.streamer).find(wanted) != std::string::npos ||
           room.room.find(wanted) != std::string::npos;
}
