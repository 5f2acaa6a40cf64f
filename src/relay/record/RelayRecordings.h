#pragma once

#include <chrono>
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
    using ResolveRoom = std::function<std::optional<std::string>(const std::string& room)>;
    using TitlesNow = std::function<std::map<std::string, Titles>()>;

    RelayRecordings(RelayRecordingConfig config, HlsSource& source, ResolveRoom resolve,
                    TitlesNow titles);
    ~RelayRecordings();

    bool enabled() const { return !config_.folder.empty(); }
    const std::filesystem::path& folder() const { return config_.folder; }
    // Resumes the recordings that ran when the relay last stopped.
    void resume();
    // False when the room is being recorded already. `oneProgramme`: it ends when the
    // programme on now does.
    bool start(const std::string& room, bool oneProgramme = false,
               const std::optional<Titles>& programme = std::nullopt);
    // Told of every file a recording closes, on the recording's thread.
    void onFileClosed(RoomRecording::FileClosed closed);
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
    // Every sidecar in the folder, newest first.
    std::vector<RecordingSummary> finished() const;

  private:
    void saveRunningLocked() const;
    void watchTitles();
    void startLocked(const std::string& room, bool oneProgramme);

    const RelayRecordingConfig config_;
    HlsSource& source_;
    ResolveRoom resolve_;
    TitlesNow titles_;
    DiskGuard disk_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<RoomRecorder>> recorders_;
    std::set<std::string> oneProgramme_;  // rooms recorded until their programme ends
    RoomRecording::FileClosed closed_;
    WorkerPool stoppers_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool poked_ = false;
    std::thread watcher_;
};
