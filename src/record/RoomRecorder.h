#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "hls/LiveFollower.h"
#include "record/RoomRecording.h"

// A room recorded on a thread of its own: a live follower feeding a recording, until the
// stream ends, the room is offline for good, the disk is full or stop() is called.
class RoomRecorder {
  public:
    RoomRecorder(std::string room, RecordOptions options, DiskGuard& disk, HlsSource& source,
                 LiveFollower::Resolve resolve, RoomRecording::FileClosed closed = {},
                 FollowerConfig follower = {});
    // Stops as stop("stopped") does.
    ~RoomRecorder();
    RoomRecorder(const RoomRecorder&) = delete;
    RoomRecorder& operator=(const RoomRecorder&) = delete;

    void start();
    // Ends the recording now: the file is closed and renamed before this returns.
    void stop(const std::string& why = "stopped");
    bool done() const { return done_.load(); }
    RoomRecording& recording() { return recording_; }
    const RoomRecording& recording() const { return recording_; }

  private:
    RoomRecording recording_;
    LiveFollower follower_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::string stopReason_;
};
