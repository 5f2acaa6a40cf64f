/*
 * Builds an XMLTV guide as one string: every channel element first, then each channel's
 * programmes, as the XMLTV DTD orders them, with names, titles and ids passed through
 * markupEscaped. currentProgramme makes the single programme that a live title stands for, and
 * xmltvTime writes each programme's bounds in UTC.
 */
#include "service/XmltvGuide.h"

#include <ctime>

#include "service/Utf8Playlist.h"
#include "text/MarkupText.h"

namespace {

using SystemClock = std::chrono::system_clock;

// How far past the later of `since` and `now` a current programme is said to run.
constexpr auto kAhead = std::chrono::hours(2);

// XMLTV's time: YYYYMMDDhhmmss and the offset, here always UTC.
std::string xmltvTime(SystemClock::time_point time) {
    // gmtime_r breaks the time into UTC fields into a local struct, which is why the offset can be
    // written as a fixed +0000.
    const std::time_t seconds = SystemClock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &utc);
    return text;
}

}  // namespace

GuideProgramme currentProgramme(std::string title, SystemClock::time_point since,
                                SystemClock::time_point now) {
    // The stop counts from whichever is later: since 10:00 and now 11:30 give a stop of 13:30, and
    // a `since` after `now` gives since plus two hours, so stop never precedes start.
    return {std::move(title), since, std::max(since, now) + kAhead};
}

std::string xmltvGuide(const std::vector<GuideChannel>& channels) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"trovelin\">\n";
    // A display name may not be empty; the room number stands in for a missing one.
    const auto nameOr = [](const std::string& name, const std::string& room) {
        return markupEscaped(name.empty() ? room : name);
    };
    for (const GuideChannel& channel : channels) {
        xml += "  <channel id=\"" + markupEscaped(guideChannelId(channel.room)) + "\">\n";
        xml += "    <display-name>" + nameOr(channel.title, channel.room) + "</display-name>\n";
        if (!channel.streamer.empty()) {
            xml += "    <display-name>" + markupEscaped(channel.streamer) + "</display-name>\n";
        }
        // Zero or a negative number means no number, so no third display name is written.
        if (channel.channel > 0) {
            xml += "    <display-name>" + std::to_string(channel.channel) + "</display-name>\n";
        }
        xml += "  </channel>\n";
    }
    for (const GuideChannel& channel : channels) {
        const std::string id = markupEscaped(guideChannelId(channel.room));
        for (const GuideProgramme& programme : channel.programmes) {
            xml += "  <programme start=\"" + xmltvTime(programme.start) + "\" stop=\"" +
                   xmltvTime(programme.stop) + "\" channel=\"" + id + "\">\n";
            xml += "    <title>" + nameOr(programme.title, channel.room) + "</title>\n";
            xml += "  </programme>\n";
        }
    }
    xml += "</tv>\n";
    return xml;
}
