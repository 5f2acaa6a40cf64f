#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/ControlBytes.h"

// The fixed pieces of every playlist entry, in UTF-8: the group, and the brackets around the
// room in the display name.
inline constexpr std::string_view kGroupTitle = "YY影视轮播";
// The entry line's start as the window's exports write it, without guide attributes.
inline constexpr std::string_view kEntryPrefix = "#EXTINF:-1 group-title=\"YY影视轮播\",";
inline constexpr std::string_view kRoomOpen = "【";
inline constexpr std::string_view kRoomClose = "】";

// One entry of a UTF-8 playlist for IPTV apps.
struct PlaylistItem {
    std::string title;  // UTF-8
    std::string room;
    std::string address;
    int channel = 0;  // the room's channel number; 0: the item's place, counting from 1
};

// The guide's id of a room's channel: shaped like a host name, as XMLTV wants (RFC 2838).
std::string guideChannelId(std::string_view room);

// `#EXTM3U x-tvg-url="GUIDE"` (without the attribute when `guideUrl` is empty), then per item
// `#EXTINF:-1 tvg-id="ROOM.yy" tvg-name="TITLE" tvg-chno="N"
// group-title="YY影视轮播",TITLE【ROOM】` and its address, N the item's channel number (or its
// place, counting from 1). Each line
// ends in LF and holds on one line; a comma in a title becomes "，" (U+FF0C), since IPTV apps take
// the name from after the last comma of the line, and a quote inside an attribute becomes "＂"
// (U+FF02).
std::string m3uPlaylist(const std::vector<PlaylistItem>& items, std::string_view guideUrl = {});
