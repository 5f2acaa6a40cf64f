/*
 * Fills the room browser and watch page templates through fillTemplate. Every text from the caller
 * passes through markupEscaped before it lands in markup. The two helpers in the unnamed namespace
 * build ready-made fragments for roomBrowserHtml: the page links and the room list items.
 * watchHtml works out the stream path from the prefix and the room number.
 */
#include "relay/web/WebPages.h"

#include "relay/web/WebFiles.h"
#include "text/MarkupText.h"

namespace {

// Page 0 (a search) matches no number, so every page becomes a link. For example, pageCount 3 on
// page 2 gives a link to 1, a bold 2 and a link to 3. A pageCount below 1 gives an empty string.
std::string pageLinks(const BrowserView& view) {
    std::string links;
    for (int page = 1; page <= view.pageCount; ++page) {
        const std::string number = std::to_string(page);
        links += page == view.page ? "<strong aria-current=\"page\">" + number + "</strong>"
                                   : "<a href=\"" + markupEscaped(view.prefix) +
                                         "/?page=" + number + "\">" + number + "</a>";
    }
    return links;
}

std::string roomItems(const std::vector<RoomListing>& rooms, const std::string& prefix) {
    std::string items;
    for (const RoomListing& room : rooms) {
        const std::string title = markupEscaped(room.title);
        const std::string streamer = markupEscaped(room.streamer);
        const std::string number = markupEscaped(room.room);
        // data-search joins the escaped title, streamer and number with spaces, so a search over
        // the list sees all three.
        items += "    <li class=\"room\" data-search=\"" + title + " " + streamer + " " + number +
                 "\"><a href=\"" + markupEscaped(prefix) + "/watch/" + number +
                 "\"><span class=\"title\">" + title + "</span><span class=\"streamer\">" +
                 streamer + "</span><span class=\"number\">" + number + "</span></a></li>\n";
    }
    return items;
}

}  // namespace

// noneHidden adds the hidden attribute to the template's no-rooms element only when there are
// rooms. The playlist and guide addresses hang off base, not prefix.
std::string roomBrowserHtml(std::string_view page, const BrowserView& view) {
    return fillTemplate(
        page, {{"heading", markupEscaped(view.heading)},
               {"query", markupEscaped(view.query)},
               {"notice", view.notice.empty()
                              ? std::string()
                              : "<p class=\"notice\">" + markupEscaped(view.notice) + "</p>"},
               {"pages", pageLinks(view)},
               {"rooms", roomItems(view.rooms, view.prefix)},
               {"noneHidden", view.rooms.empty() ? "" : " hidden"},
               {"playlist", markupEscaped(view.base + "/playlist.m3u")},
               {"guide", markupEscaped(view.base + "/epg.xml")}});
}

std::string watchHtml(std::string_view page, const RoomListing& room, const std::string& base,
                      const std::string& prefix) {
    // streamUrl strips the prefix back off and puts base in front of it. With prefix "/k/A" and
    // room "5", stream is "/k/A/live/5.m3u8" and streamUrl is base followed by "/live/5.m3u8".
    const std::string stream = prefix + "/live/" + room.room + ".m3u8";
    return fillTemplate(page, {{"title", markupEscaped(room.title)},
                               {"streamer", markupEscaped(room.streamer)},
                               {"room", markupEscaped(room.room)},
                               {"stream", markupEscaped(stream)},
                               {"streamUrl", markupEscaped(base + stream.substr(prefix.size()))}});
}
