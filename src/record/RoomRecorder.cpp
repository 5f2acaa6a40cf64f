#include "record/RoomRecorder.h"

RoomRecorder::RoomRecorder(std::string room, RecordOptions options, DiskGuard& disk,
                           HlsSource& source, LiveFollower::Resolve resolve,
                           RoomRecording::FileClosed closed, FollowerConfig follower)
    : recording_(std::move(room), std::move(options), disk, std::move(closed)),
      follower_(source, std::move(resolve), recording_, follower) {}

RoomRecorder::~RoomRecorder() { stop(); }

void RoomRecorder::start() {
    thread_ = std::thread([this] {
        const LiveFollower::End end = follower_.run();
        switch (end) {
            case LiveFollower::End::Ended:
            case LiveFollower::End::Offline:
                recording_.finish("offline");
                break;
            case LiveFollower::End::Refused:
                recording_.finish("error");  // the recording ended itself (disk, error)
                break;
            case LiveFollower::End::Stopped:
                break;  // stop() says why
        }
        done_.store(true);
    });
}

void RoomRecorder::stop(const std::string& why) {
    follower_.stop();
    if (thread_.joinable()) thread_.join();
    recording_.finish(why);
    done_.store(true);
}
