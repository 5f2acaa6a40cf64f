/*
 * Runs one room's recording on a thread of its own. The constructor makes a RoomRecording the sink
 * of a LiveFollower. start() launches a thread that runs the follower to its end and turns how it
 * ended into the recording's end reason. stop() halts the follower, joins the thread, closes the
 * file and waits for remuxes. done_ is set on both paths, but the ended_ callback fires only when
 * the thread ended without stop().
 */
#include "record/RoomRecorder.h"

#include <exception>

// recording_ is declared before follower_, so it is already built when the follower takes a
// reference to it.
RoomRecorder::RoomRecorder(std::string room, RecordOptions options, DiskGuard& disk,
                           HlsSource& source, LiveFollower::Resolve resolve,
                           RoomRecording::FileClosed closed, FollowerConfig follower)
    : recording_(std::move(room), std::move(options), disk, std::move(closed)),
      follower_(source, std::move(resolve), recording_, follower) {}

// Joining in the destructor keeps the thread from outliving the members it uses.
RoomRecorder::~RoomRecorder() { stop(); }

void RoomRecorder::start() {
    thread_ = std::thread([this] {
        // Whatever the source or the disk throws ends this recording, never the program.
        try {
            const LiveFollower::End end = follower_.run();
            switch (end) {
                case LiveFollower::End::Ended:
                    recording_.endWith("offline", "the stream ended");
                    break;
                case LiveFollower::End::Offline:
                    // Zero bytes written tells a room that was never live apart from one that
                    // dropped mid-recording.
                    recording_.endWith("offline", recording_.progress().bytes == 0
                                                      ? "the room is not live"
                                                      : "the room went offline");
                    break;
                case LiveFollower::End::Refused:  // the recording says why it refused
                    recording_.endWith("error", "the recording ended");
                    break;
                case LiveFollower::End::Unreachable:
                    recording_.endWith("error", "nothing came from the stream for a while (" +
                                                    follower_.trouble() +
                                                    "); the recording stopped");
                    break;
                case LiveFollower::End::Stopped:
                    break;  // stop() says why
            }
        } catch (const std::exception& error) {
            recording_.endWith("error", std::string("the recording failed: ") + error.what());
        } catch (...) {
            recording_.endWith("error", "the recording failed");
        }
        // stop() sets the follower's stopping flag, so a run ended by stop() skips ended_.
        const bool byItself = !follower_.stopping();
        done_.store(true);
        if (byItself && ended_) ended_();
    });
}

// The follower is stopped first so that run() returns and the join cannot block forever.
void RoomRecorder::stop(const std::string& why) {
    follower_.stop();
    if (thread_.joinable()) thread_.join();
    // finish does nothing if the thread already ended the recording, so the reason set there is
    // kept.
    recording_.finish(why);
    recording_.waitForRemuxes();
    done_.store(true);
}
