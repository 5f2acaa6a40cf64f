#pragma once

#include <string>
#include <string_view>
#include <vector>

// A room as the pages, playlists and the guide show it; UTF-8.
struct RoomListing {
    std::string room;
    std::string title;
    std::string streamer;
};

struct BrowserView {
    std::string heading;
    std::string query;   // the search asked for, empty for a page
    std::string notice;  // a sentence about the service's trouble, or empty
    std::string base;    // http://host:port of the relay, and the client's key prefix
    std::string prefix;  // the client's key prefix of paths ("/k/KEY"), empty without one
    int page = 0;        // the page shown, 0 for a search
    int pageCount = 1;
    std::vector<RoomListing> rooms;
};

// The room browser from its template: page links, and each room linking to its watch page.
std::string roomBrowserHtml(std::string_view page, const BrowserView& view);

// The watch page from its template; the video plays `PREFIX/live/ROOM.m3u8` of the same relay.
std::string watchHtml(std::string_view page, const RoomListing& room, const std::string& base,
                      const std::string& prefix = {});
