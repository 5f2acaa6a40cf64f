/*
 * Keeps one room's recording under a single mutex. The follower calls onSegment, onGap and
 * onRestart, and onSegment decides per segment whether the open file closes (title change, time or
 * size split). It then converts non-TS data to MPEG-TS, asks the disk guard and writes. Gaps and a
 * restart wait until the next written segment, so they land in the file holding that segment. A
 * closed file is reported at once, or for mkv/mp4 queued as a remux on a one-worker pool whose
 * pending jobs waitForRemuxes waits out.
 */
#include "record/RoomRecording.h"

#include <cerrno>
#include <charconv>
#include <cstring>

// The number and unit are written together: "90s", "30m" and "2h" set a duration, and "500MB" sets
// bytes in powers of 1000, so "2GB" gives 2000000000. A zero, no digits, no unit, a space ("2 GB")
// or an unknown unit return false, and options are left unchanged.
bool parseSplit(const std::string& text, RecordOptions& options) {
    if (text == "programme") {
        options.split = RecordOptions::Split::Programme;
        return true;
    }
    if (text == "none") {
        options.split = RecordOptions::Split::None;
        return true;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || number == 0) return false;
    const std::string unit(end, text.data() + text.size());
    const std::pair<const char*, std::uint64_t> durations[] = {{"s", 1}, {"m", 60}, {"h", 3600}};
    for (const auto& [name, seconds] : durations) {
        if (unit == name) {
            options.split = RecordOptions::Split::Duration;
            options.splitDuration = std::chrono::seconds(number * seconds);
            return true;
        }
    }
    const std::pair<const char*, std::uint64_t> sizes[] = {
        {"KB", 1000}, {"MB", 1000 * 1000}, {"GB", 1000 * 1000 * 1000}};
    for (const auto& [name, bytes] : sizes) {
        if (unit == name) {
            options.split = RecordOptions::Split::Size;
            options.splitBytes = number * bytes;
            return true;
        }
    }
    return false;
}

RoomRecording::RoomRecording(std::string room, RecordOptions options, DiskGuard& disk,
                             FileClosed closed)
    : room_(std::move(room)),
      options_(std::move(options)),
      disk_(disk),
      closed_(std::move(closed)) {}

// Queued remux jobs capture this, so they are waited for before the pool is stopped and the
// members go away.
RoomRecording::~RoomRecording() {
    finish("stopped");
    waitForRemuxes();
    if (remuxer_) remuxer_->stop();
}

void RoomRecording::setTitle(const std::string& title, const std::string& streamer) {
    std::lock_guard lock(mutex_);
    // An empty value keeps the previous title or streamer.
    if (!title.empty()) title_ = title;
    if (!streamer.empty()) streamer_ = streamer;
}

void RoomRecording::finish(const std::string& why) {
    std::lock_guard lock(mutex_);
    // Only the first call acts; later ones, including the destructor's, return at once.
    if (finished_) return;
    finished_ = true;
    // Numbers missed at the very end belong to the last file.
    if (file_) {
        for (const auto& gap : pendingGaps_) file_->summary().gaps.push_back(gap);
    }
    // Pending gaps are dropped when no file is open.
    pendingGaps_.clear();
    closeFileLocked(why);
}

std::string RoomRecording::fileStemLocked(std::chrono::system_clock::time_point started) const {
    // An unknown title names the file "room <room>", so room 123 becomes "room 123".
    const NameFields fields{room_, title_.empty() ? "room " + room_ : title_, streamer_, started,
                            part_};
    return expandNameTemplate(options_.nameTemplate, fields);
}

bool RoomRecording::openFileLocked() {
    RecordingSummary summary;
    summary.room = room_;
    summary.title = title_;
    summary.streamer = streamer_;
    summary.started = std::chrono::system_clock::now();
    // The stem uses the title and part_ as they stand when the file opens.
    file_ = std::make_unique<RecordingFile>(options_.folder, fileStemLocked(summary.started),
                                            std::move(summary));
    fileOpenedAt_ = std::chrono::steady_clock::now();
    return true;
}

void RoomRecording::closeFileLocked(const std::string& why) {
    if (!file_) return;
    RecordingSummary summary = file_->close(why);
    // A file that neither reports itself opened nor holds bytes is dropped without being counted
    // or reported.
    const bool written = file_->opened() || summary.bytes > 0;
    file_.reset();
    if (!written) return;
    ++totals_.files;
    // One file ending for "error" or "disk" marks the whole recording failed.
    if (why == "error" || why == "disk") totals_.failed = true;
    if (options_.format != "mkv" && options_.format != "mp4") {
        closedFiles_.push_back(summary);
        // Here closed_ runs while mutex_ is held.
        if (closed_) closed_(summary);
        return;
    }
    // A remux of a long file takes a while: after the lock, on the recording's own worker,
    // so that the next file starts at once and nothing waits on this recording meanwhile.
    if (!remuxer_) remuxer_ = std::make_unique<WorkerPool>(1, std::chrono::milliseconds::max());
    // The count is raised under the lock before the job is queued, so waitForRemuxes cannot see
    // zero while a job is pending.
    ++remuxing_;
    remuxer_->submit([this, summary](bool givenUp) mutable {
        // When the job is given up, the remux is skipped but the file is still listed and
        // reported, and the count still drops, so waiters are released.
        if (!givenUp) remuxClosedFile(options_.folder, summary, options_.format);
        {
            std::lock_guard lock(mutex_);
            closedFiles_.push_back(summary);
        }
        if (closed_) closed_(summary);
        {
            std::lock_guard lock(mutex_);
            --remuxing_;
        }
        remuxed_.notify_all();
    });
}

void RoomRecording::waitForRemuxes() {
    std::unique_lock lock(mutex_);
    // Returns once every submitted remux job has lowered the count.
    remuxed_.wait(lock, [this] { return remuxing_ == 0; });
}

bool RoomRecording::onSegment(const MediaSegment& segment, std::string&& bytes,
                              std::string_view init) {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    if (file_) {
        const RecordingSummary& current = file_->summary();
        std::string why;
        // A title arriving late renames the file instead of splitting it, so that segment takes no
        // split check at all.
        if (current.title.empty() && !title_.empty()) {
            // A title learnt late names the programme already on: no new file for it, but
            // the file is named after it as if it had been known from the start.
            file_->summary().title = title_;
            file_->summary().streamer = streamer_;
            file_->rename(fileStemLocked(current.started));
        } else if ((options_.split == RecordOptions::Split::Programme || options_.oneProgramme) &&
                   !title_.empty() && title_ != current.title) {
            why = "programme";
            part_ = 1;
        } else if (options_.split == RecordOptions::Split::Duration &&
                   std::chrono::steady_clock::now() - fileOpenedAt_ >= options_.splitDuration) {
            why = "split";
            ++part_;
        } else if (options_.split == RecordOptions::Split::Size &&
                   current.bytes + bytes.size() > options_.splitBytes && current.bytes > 0) {
            why = "split";
            ++part_;
        }
        if (!why.empty()) closeFileLocked(why);
        // With oneProgramme, the segment of the new programme is not written and the recording
        // ends.
        if (why == "programme" && options_.oneProgramme) {
            endReason_ = "programme";
            endDetail_ = "the programme ended";
            finished_ = true;
            return false;
        }
    }
    // Every file is MPEG-TS, whatever the room sends: fMP4 is remuxed as it comes, so a .ts
    // holds TS and a new init section or track set goes on as a discontinuity.
    if (!init.empty() || !TsRemuxer::isTransportStream(bytes)) {
        if (!tsRemuxer_) tsRemuxer_ = std::make_unique<TsRemuxer>();
        std::string ts;
        if (!tsRemuxer_->remux(init, bytes, ts)) {
            // A segment that fails to convert counts as a one-number gap, handed to the next
            // written file.
            pendingGaps_.emplace_back(segment.sequence, segment.sequence);
            ++totals_.gaps;
            return true;  // this segment is lost, the recording goes on
        }
        bytes = std::move(ts);
    }
    // The file opens only here, after any close above, so its name uses the title and part_ that
    // are current now.
    const bool fresh = !file_;
    if (fresh) openFileLocked();
    const std::uint64_t needed = bytes.size();
    // The guard is asked before every write with this segment's size. A refusal ends the recording
    // with reason "disk" and the guard's own sentence.
    if (!disk_.allows(needed)) {
        endReason_ = "disk";
        endDetail_ = disk_.refusal();
        closeFileLocked("disk");
        finished_ = true;
        return false;
    }
    int error = 0;
    const bool written = file_->write(bytes, error);
    if (!written) {
        // ENOSPC and EDQUOT count as a full disk and trip the guard; any other errno ends the
        // recording as "error".
        const bool full = error == ENOSPC || error == EDQUOT;
        if (full) disk_.trip();
        endReason_ = full ? "disk" : "error";
        endDetail_ = "writing " + options_.folder.string() + " failed: " + std::strerror(error) +
                     (full ? ": free some space and start the recording again" : "");
        closeFileLocked(endReason_);
        finished_ = true;
        return false;
    }
    RecordingSummary& summary = file_->summary();
    // A negative firstSequence means nothing has been written to this file yet.
    if (summary.firstSequence < 0) summary.firstSequence = segment.sequence;
    summary.lastSequence = segment.sequence;
    ++summary.segments;
    for (const auto& gap : pendingGaps_) summary.gaps.push_back(gap);
    pendingGaps_.clear();
    // A restart counts as one discontinuity and takes precedence. Otherwise a change in the
    // discontinuity sequence counts, including one across a file boundary, since
    // lastDiscontinuitySequence_ outlives files; -1 means none seen.
    if (pendingRestart_) {
        summary.restarts.push_back(*pendingRestart_);
        ++summary.discontinuities;
        pendingRestart_.reset();
    } else if (lastDiscontinuitySequence_ >= 0 &&
               segment.discontinuitySequence != lastDiscontinuitySequence_) {
        ++summary.discontinuities;
    }
    lastDiscontinuitySequence_ = segment.discontinuitySequence;
    file_->keepSidecarCurrent();
    totals_.bytes += bytes.size();
    return true;
}

void RoomRecording::onGap(std::int64_t from, std::int64_t to) {
    std::lock_guard lock(mutex_);
    // The range is inclusive, so 10..12 adds 3.
    totals_.gaps += to - from + 1;
    // A gap belongs to the file whose next segment comes after it.
    pendingGaps_.emplace_back(from, to);
    // The list keeps at most 1000 ranges, dropping the oldest, while totals_.gaps still counts
    // them all.
    if (pendingGaps_.size() > 1000) pendingGaps_.erase(pendingGaps_.begin());
}

void RoomRecording::onRestart(std::int64_t before, std::int64_t after) {
    std::lock_guard lock(mutex_);
    // Only the latest restart is kept; an earlier one not yet written is replaced.
    pendingRestart_.emplace(before, after);
}

void RoomRecording::endWith(const std::string& why, const std::string& detail) {
    {
        std::lock_guard lock(mutex_);
        // The first reason wins, so a "disk" end set in onSegment is not replaced by the
        // follower's ending.
        if (endReason_.empty()) {
            endReason_ = why;
            endDetail_ = detail;
        }
    }
    finish(why);
}

std::string RoomRecording::endReason() const {
    std::lock_guard lock(mutex_);
    return endReason_;
}

std::string RoomRecording::endDetail() const {
    std::lock_guard lock(mutex_);
    return endDetail_;
}

RoomRecording::Progress RoomRecording::progress() const {
    std::lock_guard lock(mutex_);
    Progress progress = totals_;
    progress.title = title_;
    // Duration runs from when this recording was constructed, not from its first file.
    progress.duration = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started_);
    return progress;
}

std::vector<RecordingSummary> RoomRecording::closedFiles() const {
    std::lock_guard lock(mutex_);
    return closedFiles_;
}
