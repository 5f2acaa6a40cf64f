#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "files/RecordingSummary.h"

// Something a watch has to tell: a programme started, or a recording it started began, ended
// or failed. The id is unique, so that a receiver can drop a repeat.
struct WatchEvent {
    std::string id;
    std::string
        type;  // programme-started, recording-started, recording-finished, recording-failed, test
    std::chrono::system_clock::time_point time;
    std::string room;
    std::string title;
    std::string streamer;
    std::string rule;
    std::string link;    // where to watch it
    std::string reason;  // why a recording failed, as a sentence
    std::optional<RecordingSummary> recording;
};

// A fresh event of the type, with a new random id and the time now.
WatchEvent newWatchEvent(std::string type);
// The event as one JSON object; a recording's sidecar fields under "recording".
std::string watchEventJson(const WatchEvent& event);
