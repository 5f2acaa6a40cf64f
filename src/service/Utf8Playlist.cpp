/*
 * Writes an M3U playlist for IPTV apps from PlaylistItems. playlistLine keeps each text on one
 * line, displayName also swaps commas for "，", and attributeValue additionally swaps double
 * quotes. m3uPlaylist writes the header, then an EXTINF line and an address line for each item.
 */
#include "service/Utf8Playlist.h"

namespace {

// Text that stays one line for any reader: control bytes, and the line and paragraph
// separators some players split lines at, become blanks.
std::string playlistLine(std::string_view text) {
    std::string line = oneLine(text);
    // Each of these separators is several bytes in UTF-8 and becomes one space. The search resumes
    // at the same place, since a space cannot start another separator.
    for (const std::string_view separator : {"\u2028", "\u2029", "\u0085"}) {
        for (std::size_t at = line.find(separator); at != std::string::npos;
             at = line.find(separator, at)) {
            line.replace(at, separator.size(), " ");
        }
    }
    return line;
}

std::string replaced(std::string text, char from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, 1, to);
        // Skipping past the inserted text means a replacement that holds `from` is never scanned
        // again.
        at += to.size();
    }
    return text;
}

std::string displayName(std::string_view text) { return replaced(playlistLine(text), ',', "，"); }

std::string attributeValue(std::string_view text) { return replaced(displayName(text), '"', "＂"); }

}  // namespace

std::string guideChannelId(std::string_view room) { return std::string(room) + ".yy"; }

std::string m3uPlaylist(const std::vector<PlaylistItem>& items, std::string_view guideUrl) {
    std::string text = "#EXTM3U";
    if (!guideUrl.empty()) text += " x-tvg-url=\"" + attributeValue(guideUrl) + "\"";
    text += '\n';
    int number = 0;
    for (const PlaylistItem& item : items) {
        ++number;
        // The room is escaped once and used both in tvg-id and inside the display brackets.
        const std::string room = attributeValue(item.room);
        text += "#EXTINF:-1 tvg-id=\"" + guideChannelId(room) + "\" tvg-name=\"" +
                attributeValue(item.title) + "\" tvg-chno=\"" +
                std::to_string(item.channel > 0 ? item.channel : number) + "\" group-title=\"";
        text += kGroupTitle;
        text += "\",";
        text += displayName(item.title);
        text += kRoomOpen;
        text += room;
        text += kRoomClose;
        text += '\n';
        // The address is only kept on one line; its commas and quotes stay as they are.
        text += playlistLine(item.address);
        text += '\n';
    }
    return text;
}
