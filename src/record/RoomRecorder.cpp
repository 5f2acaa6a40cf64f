#include "record/RoomRecorder.h"

#include <exception>

RoomRecorder::RoomRecorder(std::string room, RecordOptions options, DiskGuard& disk,
                           HlsSource& source, LiveFollower::Resolve resolve,
                           RoomRecording::FileClosed closed, FollowerConfig follower)
    : recording_(std::move(room), std::move(options), disk, std::move(closed)),
      follower_(source, std::move(resolve), recording_, follower) {}

RoomRecorder::~RoomRecorder() { stop(); }

void RoomRecorder::endedBy(const std::string& why, const std::string& detail) {
    {
        std::lock_guard lock(mutex_);
        endedBecause_ = why;
        endDetail_ = detail;
    }
    recording_.finish(why);
}

void RoomRecorder::start() {
    thread_ = std::thread([this] {
        // Whatever the source or the disk throws ends this recording, never the program.
        try {
            const LiveFollower::End end = follower_.run();
            switch (end) {
                case LiveFollower::End::Ended:
                    endedBy("offline", "the stream ended");
                    break;
                case LiveFollower::End::Offline:
                    endedBy("offline",
                            recording_.progress().files == 0 && recording_.progress().bytes == 0
                                ? "the room is not live"
                                : "the room went offline");
                    break;
                case LiveFollower::End::Refused: {
                    const std::string why = recording_.endReason();
                    endedBy(why.empty() ? "error" : why, recording_.endDetail());
                    break;
                }
                case LiveFollower::End::Stopped:
                    break;  // stop() says why
            }
        } catch (const std::exception& error) {
            endedBy("error", std::string("the recording failed: ") + error.what());
        } catch (...) {
            endedBy("error", "the recording failed");
        }
        const bool byItself = !follower_.stopping();
        done_.store(true);
        if (byItself && ended_) ended_();
    });
}

void RoomRecorder::stop(const std::string& why) {
    follower_.stop();
    if (thread_.joinable()) thread_.join();
    recording_.finish(why);
    recording_.waitForRemuxes();
    done_.store(true);
}

std::string RoomRecorder::endedBecause() const {
    std::lock_guard lock(mutex_);
    return endedBecause_;
}

std::string RoomRecorder::endDetail() const {
    std::lock_guard lock(mutex_);
    return endDetail_;
}
