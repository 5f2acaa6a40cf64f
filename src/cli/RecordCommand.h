#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "record/RoomRecording.h"
#include "service/ServiceEndpoints.h"

struct RecordRun {
    std::vector<std::string> rooms;
    RecordOptions options;
    std::chrono::seconds duration{0};  // 0: until the rooms end or a signal comes
    std::chrono::seconds titleEvery{60};
    std::uint64_t minFreeBytes = 1024ull << 20;
};

// Records the rooms until their time is up, they go offline for good, or SIGINT/SIGTERM;
// one progress line per room on a terminal. 0 when every recording is whole, 1 otherwise.
int recordRooms(const RecordRun& run, const ServiceEndpoints& endpoints);
