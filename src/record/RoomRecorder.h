#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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
    bool done() const { return done_.load(); }
    // Why a recording that ended by itself ended ("offline", "disk", "error"; empty while it
    // runs or when it was stopped), and a sentence saying what happened.
    std::string endedBecause() const;
    std::string endDetail() const;
    RoomRecording& recording() { return recording_; }
    const RoomRecording& recording() const { return recording_; }

  private:
    void endedBy(const std::string& why, const std::string& detail);

    RoomRecording recording_;
    LiveFollower follower_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::function<void()> ended_;
    mutable std::mutex mutex_;
    std::string endedBecause_;
    std::string endDetail_;
};
