#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "hls/LiveFollower.h"
#include "record/RoomRecording.h"

// A room recorded on a thread of its own: a live follower feeding a recording, until the
// stream ends, the room is offline for good, the disk is full, something fails or stop() is
// called. Nothing the source does ends more than this recording.
class RoomRecorder {
  public:
    RoomRecorder(std::string room, RecordOptions options, DiskGuard& disk, HlsSource& source,
                 LiveFollower::Resolve resolve, RoomRecording::FileClosed closed = {},
                 FollowerConfig follower = {});
    // Stops as stop("stopped") does.
    ~RoomRecorder();
    RoomRecorder(const RoomRecorder&) = delete;
    RoomRecorder& operator=(const RoomRecorder&) = delete;

    // `ended` is called on the recorder's thread once it ends by itself; before start().
    void whenDone(std::function<void()> ended) { ended_ = std::move(ended); }
    void start();
    // Ends the recording now: the file is closed and renamed before this returns.
    void stop(const std::string& why = "stopped");
    // Ended by itself or stopped; why it ended by itself is its recording's endReason().
    bool done() const { return done_.load(); }
    RoomRecording& recording() { return recording_; }
    const RoomRecording& recording() const { return recording_; }

  private:
    RoomRecording recording_;
    LiveFollower follower_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::function<void()> ended_;
};
