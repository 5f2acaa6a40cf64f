#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record/RoomRecorder.h"
#include "service/WorkerPool.h"

struct RelayRecordingConfig {
    std::filesystem::path folder;       // empty: the relay records nothing
    std::filesystem::path stateFolder;  // where the running list is kept across restarts
    RecordOptions options;
    std::uint64_t minFreeBytes = 1024ull << 20;
    std::chrono::seconds titleEvery{60};
};

// The relay's recordings: started and stopped by request, fed by the viewers' shared fetch,
// cut where the title history says the programme changed, and resumed after a restart. A
// file a crash left half-written is closed at start.
class RelayRecordings {
  public:
    struct Titles {
        std::string title;
        std::string streamer;
    };
    // The live address of a room as the relay resolves it (shared with its viewers); the
    // titles of the rooms on the category pages, fetched when due.
    using Resolve = LiveFollower::Resolve;
    using ResolveRoom = std::function<LiveAddress(const std::string& room)>;
    using TitlesNow = std::function<std::map<std::string, Titles>()>;

    RelayRecordings(RelayRecordingConfig config, HlsSource& source, ResolveRoom resolve,
                    TitlesNow titles);
    ~RelayRecordings();

    bool enabled() const { return !config_.folder.empty(); }
    const std::filesystem::path& folder() const { return config_.folder; }
    // Resumes the recordings that ran when the relay last stopped; one that failed right
    // after being resumed, again and again, is not resumed any more.
    void resume();
    // False when the room is being recorded already, or the disk refuses (a failure then).
    // `oneProgramme`: it ends when the programme on now does.
    bool start(const std::string& room, bool oneProgramme = false,
               const std::optional<Titles>& programme = std::nullopt);
    // Why no recording may start now (the free-space floor), as a sentence; empty: it may.
    std::string diskRefusal();
    // Told of every file a recording closes, on the recording's thread.
    void onFileClosed(RoomRecording::FileClosed closed);

    // A recording that could not start or ended before it was stopped.
    struct Failure {
        std::string room;
        std::string why;     // offline, disk, error
        std::string detail;  // a sentence: what happened, what to do
        std::chrono::system_clock::time_point when;
        bool wroteFile = false;  // its file's sidecar says the rest
    };
    // Told of each failure once, on whichever thread found it.
    void onFailure(std::function<void(const Failure&)> told);
    // A recording of the room could not start: kept, logged and told.
    void fail(const std::string& room, const std::string& why, const std::string& detail);
    // The last failures, newest first.
    std::vector<Failure> failures() const;
    // Closes the room's file and calls `done` with what was written (nothing: not recording),
    // on a thread of its own.
    void stop(const std::string& room,
              std::function<void(std::optional<std::vector<RecordingSummary>>)> done);
    // Stops every recording, keeping the list to resume.
    void shutdown();

    struct Running {
        std::string room;
        RoomRecording::Progress progress;
    };
    std::vector<Running> running() const;
    bool running(const std::string& room) const;
    // The room a file of the folder records, by its sidecar; nothing without one.
    std::optional<std::string> roomOfFile(const std::string& name) const;
    // Every sidecar in the folder, newest first.
    std::vector<RecordingSummary> finished() const;

  private:
    void saveRunningLocked() const;
    void watchTitles();
    void startLocked(const std::string& room, bool oneProgramme);
    // Takes the recordings that ended by themselves out of the list, under the lock; then,
    // outside it, joins them and keeps their failures.
    using Ended = std::vector<std::pair<std::string, std::unique_ptr<RoomRecorder>>>;
    Ended takeEnded();
    std::vector<Failure> settle(Ended ended);
    void tell(const std::vector<Failure>& failed);
    void keepLocked(const Failure& failure);

    const RelayRecordingConfig config_;
    HlsSource& source_;
    ResolveRoom resolve_;
    TitlesNow titles_;
    DiskGuard disk_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<RoomRecorder>> recorders_;
    std::set<std::string> oneProgramme_;  // rooms recorded until their programme ends
    // Rooms resumed after a restart, and how many restarts in a row each has been resumed
    // by without recording for long: a crash loop ends after a few.
    std::map<std::string, int> resumes_;
    std::deque<Failure> failures_;  // newest first
    std::function<void(const Failure&)> told_;
    RoomRecording::FileClosed closed_;
    WorkerPool stoppers_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool poked_ = false;
    std::thread watcher_;
};
