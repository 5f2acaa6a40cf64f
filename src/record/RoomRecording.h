#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hls/LiveFollower.h"
#include "hls/TsRemuxer.h"
#include "record/DiskGuard.h"
#include "record/RecordingFile.h"
#include "record/RecordingName.h"
#include "service/WorkerPool.h"

struct RecordOptions {
    std::filesystem::path folder;
    enum class Split { Programme, Duration, Size, None } split = Split::Programme;
    std::chrono::seconds splitDuration{0};
    std::uint64_t splitBytes = 0;
    std::string nameTemplate{kDefaultNameTemplate};
    std::string format = "ts";  // ts, mkv or mp4
    // The recording ends with the programme it started in, instead of going on to the next.
    bool oneProgramme = false;
};

// Parses --split: "programme", "none", "30m" / "90s" / "2h", "2GB" / "500MB"; false otherwise.
bool parseSplit(const std::string& text, RecordOptions& options);

// One room's recording, fed by a live follower: files cut where the programme (the title)
// changes, or by time or size, at segment boundaries so that the files' sequence ranges meet
// without overlap; the disk guard closes them cleanly when space runs out.
class RoomRecording : public FollowerSink {
  public:
    using FileClosed = std::function<void(const RecordingSummary&)>;

    RoomRecording(std::string room, RecordOptions options, DiskGuard& disk, FileClosed closed = {});
    ~RoomRecording() override;

    // The programme now on, from whatever watches titles; the file changes at the next segment.
    void setTitle(const std::string& title, const std::string& streamer);
    // Closes the open file; the recording ends for `why`.
    void finish(const std::string& why);
    // Ends it by itself, for `why` with a sentence saying what happened, unless a reason is
    // known already (the disk, a write that failed).
    void endWith(const std::string& why, const std::string& detail);
    // Returns once every closed file is remuxed to its format and told.
    void waitForRemuxes();

    bool onSegment(const MediaSegment& segment, std::string&& bytes,
                   std::string_view init) override;
    void onGap(std::int64_t from, std::int64_t to) override;
    void onRestart(std::int64_t before, std::int64_t after) override;

    struct Progress {
        std::string title;
        std::chrono::seconds duration{0};
        std::uint64_t bytes = 0;
        std::int64_t gaps = 0;  // missed segments in all
        int files = 0;
        bool failed = false;  // a file ended by an error or a full disk
    };
    Progress progress() const;
    std::vector<RecordingSummary> closedFiles() const;
    // Why the recording ended by itself ("offline", "programme", "disk", "error"; empty while
    // it runs or when it was stopped), and a sentence for the person who started it.
    std::string endReason() const;
    std::string endDetail() const;
    const std::string& room() const { return room_; }

  private:
    void closeFileLocked(const std::string& why);
    bool openFileLocked();
    std::string fileStemLocked(std::chrono::system_clock::time_point started) const;

    const std::string room_;
    const RecordOptions options_;
    DiskGuard& disk_;
    FileClosed closed_;
    mutable std::mutex mutex_;
    std::string title_;
    std::string streamer_;
    std::unique_ptr<RecordingFile> file_;
    std::unique_ptr<TsRemuxer> tsRemuxer_;  // for rooms that send fMP4
    std::unique_ptr<WorkerPool> remuxer_;   // closed files to mkv or mp4, one at a time
    int remuxing_ = 0;
    std::condition_variable remuxed_;
    std::chrono::steady_clock::time_point fileOpenedAt_;
    std::vector<std::pair<std::int64_t, std::int64_t>> pendingGaps_;
    std::optional<std::pair<std::int64_t, std::int64_t>> pendingRestart_;
    std::int64_t lastDiscontinuitySequence_ = -1;
    int part_ = 1;
    bool finished_ = false;
    std::string endReason_;
    std::string endDetail_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    Progress totals_;
    std::vector<RecordingSummary> closedFiles_;
};
