#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// One programme of a room's channel: for these channels the live title is the programme.
struct GuideProgramme {
    std::string title;  // UTF-8
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point stop;
};

struct GuideChannel {
    std::string room;
    std::string title;                       // UTF-8; the first display name
    std::string streamer;                    // UTF-8; the second
    std::vector<GuideProgramme> programmes;  // in time order, none overlapping
    int channel = 0;  // the channel number, a display name of its own when given
};

// An XMLTV document (UTF-8, valid by the XMLTV DTD): every channel, then every programme.
std::string xmltvGuide(const std::vector<GuideChannel>& channels);

// The programme of a title seen since `since`: to at least two hours from `now`.
GuideProgramme currentProgramme(std::string title, std::chrono::system_clock::time_point since,
                                std::chrono::system_clock::time_point now);
