/*
 * Keeps one RoomRecorder per room in recorders_, guarded by mutex_, and rewrites recordings.json
 * in the state folder after each change, so resume() can start the same rooms after a restart. A
 * watcher thread wakes on a timer or when poked_. It takes out recorders that ended by themselves,
 * turns unnatural ends into Failures, drops the resume counts of settled recordings and pushes
 * fresh titles. Failures are kept newest first under the lock, then logged and handed to told_
 * once the lock is released.
 */
#include "relay/record/RelayRecordings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "files/EditedFile.h"
#include "files/FileBytes.h"

namespace {

std::filesystem::path runningFile(const std::filesystem::path& stateFolder) {
    return stateFolder / "recordings.json";
}

// A room resumed this many restarts in a row without recording for long is left alone: its
// recording is what ends the relay, or fails at once, each time.
constexpr int kMaxResumes = 3;
// A resumed recording that has run this long is settled: it counts as resumed no more.
constexpr std::chrono::seconds kSettled{120};
// The failures deque is trimmed to this many, so keeping a 21st drops the oldest.
constexpr std::size_t kFailuresKept = 20;

}  // namespace

RelayRecordings::RelayRecordings(RelayRecordingConfig config, HlsSource& source,
                                 ResolveRoom resolve, TitlesNow titles)
    : config_(std::move(config)),
      source_(source),
      resolve_(std::move(resolve)),
      titles_(std::move(titles)),
      disk_(config_.folder, config_.minFreeBytes),
      stoppers_(2, std::chrono::milliseconds::max()) {
    // The watcher thread exists only when a folder is set; shutdown() joins it only if joinable,
    // so a disabled instance has nothing to join.
    if (enabled()) watcher_ = std::thread([this] { watchTitles(); });
}

RelayRecordings::~RelayRecordings() { shutdown(); }

void RelayRecordings::resume() {
    if (!enabled()) return;
    recoverPartFiles(config_.folder);
    const std::filesystem::path file = runningFile(config_.stateFolder);
    // The list is read with a 1 MiB cap; a missing file means nothing ran, and it is skipped
    // without a message.
    const EditedFileText read = readEditedFile(file, 1 << 20);
    if (read.missing) return;
    // Parsing without exceptions yields a discarded value on bad text, which fails the array check
    // below just as an unreadable file does.
    const nlohmann::json rooms =
        read.text ? nlohmann::json::parse(*read.text, nullptr, false) : nlohmann::json();
    if (!rooms.is_array()) {
        // Said, not skipped in silence: the recordings it listed do not resume.
        std::string problem = read.text ? jsonProblem(file, *read.text) : read.problem;
        if (problem.empty()) problem = file.string() + ": not a list of rooms";
        std::fprintf(stderr,
                     "trovelin-relay: %s; no recording is resumed (start them again by hand)\n",
                     problem.c_str());
        return;
    }
    std::vector<Failure> failed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : rooms) {
            // A room alone, or {"room", "oneProgramme", "resumes"}.
            const bool plain = entry.is_string();
            const nlohmann::json room = plain ? entry : entry.value("room", nlohmann::json());
            // Entries without a string room, and rooms already recording, are passed over, so a
            // list naming a room twice starts it once.
            if (!room.is_string() || recorders_.count(room.get<std::string>())) continue;
            const std::string name = room.get<std::string>();
            const nlohmann::json count =
                plain ? nlohmann::json(0) : entry.value("resumes", nlohmann::json(0));
            const int resumes = count.is_number_integer() ? count.get<int>() : 0;
            if (resumes >= kMaxResumes) {
                failed.push_back({name, "error",
                                  "room " + name + " was not resumed: its recording failed " +
                                      std::to_string(resumes) +
                                      " times in a row right after the relay started; start it "
                                      "again by hand",
                                  std::chrono::system_clock::now(), false});
                continue;
            }
            // The count is raised before the recording starts: an entry with resumes 2 is saved as
            // 3, so if the relay dies again before it settles, the next restart refuses it. A
            // plain string counts as 0 and is saved back as an object with resumes 1.
            resumes_[name] = resumes + 1;
            startLocked(name, !plain && entry.value("oneProgramme", false));
        }
        // Saved before the first segment: a crash from here on counts as one more.
        saveRunningLocked();
        // Failures are kept under the lock but told after it is released, so told_ never runs
        // while mutex_ is held.
        for (const Failure& failure : failed) keepLocked(failure);
    }
    tell(failed);
}

void RelayRecordings::keepLocked(const Failure& failure) {
    failures_.push_front(failure);
    if (failures_.size() > kFailuresKept) failures_.pop_back();
}

void RelayRecordings::tell(const std::vector<Failure>& failed) {
    for (const Failure& failure : failed) {
        std::fprintf(stderr, "recording of room %s ended (%s): %s\n", failure.room.c_str(),
                     failure.why.c_str(), failure.detail.c_str());
        // told_ is empty until onFailure() sets it; failures found before that are only logged to
        // stderr and kept.
        if (told_) told_(failure);
    }
}

void RelayRecordings::onFailure(std::function<void(const Failure&)> told) {
    std::lock_guard lock(mutex_);
    told_ = std::move(told);
}

void RelayRecordings::fail(const std::string& room, const std::string& why,
                           const std::string& detail) {
    const Failure failure{room, why, detail, std::chrono::system_clock::now(), false};
    {
        std::lock_guard lock(mutex_);
        keepLocked(failure);
    }
    tell({failure});
}

std::vector<RelayRecordings::Failure> RelayRecordings::failures() const {
    std::lock_guard lock(mutex_);
    return {failures_.begin(), failures_.end()};
}

// With recording disabled there is no floor to check, so the answer is empty.
std::string RelayRecordings::diskRefusal() { return enabled() ? disk_.refusal() : std::string(); }

void RelayRecordings::onFileClosed(RoomRecording::FileClosed closed) {
    std::lock_guard lock(mutex_);
    closed_ = std::move(closed);
}

void RelayRecordings::startLocked(const std::string& room, bool oneProgramme) {
    RecordOptions options = config_.options;
    options.folder = config_.folder;
    options.oneProgramme = oneProgramme;
    if (oneProgramme) {
        oneProgramme_.insert(room);
    } else {
        oneProgramme_.erase(room);
    }
    auto recorder = std::make_unique<RoomRecorder>(
        room, options, disk_, source_, [this, room] { return resolve_(room); },
        closed_ ? closed_ : RoomRecording::FileClosed{});
    // Told at once, not at the watcher's next look.
    recorder->whenDone([this] {
        {
            // The callback takes only wakeMutex_, never mutex_, which the caller of startLocked()
            // already holds.
            std::lock_guard wakeLock(wakeMutex_);
            poked_ = true;
        }
        wake_.notify_all();
    });
    recorder->start();
    recorders_[room] = std::move(recorder);
}

bool RelayRecordings::start(const std::string& room, bool oneProgramme,
                            const std::optional<Titles>& programme) {
    // A disk refusal is kept as a failure with why "disk" and told before returning false, so the
    // caller sees the reason through failures() and onFailure.
    if (const std::string refusal = diskRefusal(); !refusal.empty()) {
        fail(room, "disk", refusal);
        return false;
    }
    // One that ended by itself is told before the room is recorded anew.
    tell(settle(takeEnded()));
    std::lock_guard lock(mutex_);
    // Settling first matters: a recorder that ended by itself stays in recorders_ until taken, and
    // would make this check refuse a fresh start of its room.
    if (recorders_.count(room)) return false;
    // A start by request is not a resume, so any leftover resume count is dropped and the room is
    // saved without one.
    resumes_.erase(room);
    startLocked(room, oneProgramme);
    if (programme) recorders_[room]->recording().setTitle(programme->title, programme->streamer);
    saveRunningLocked();
    {
        std::lock_guard wakeLock(wakeMutex_);
        poked_ = true;  // its title now, not in a minute
    }
    wake_.notify_all();
    return true;
}

void RelayRecordings::stop(const std::string& room,
                           std::function<void(std::optional<std::vector<RecordingSummary>>)> done) {
    std::unique_ptr<RoomRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        const auto found = recorders_.find(room);
        if (found != recorders_.end()) {
            recorder = std::move(found->second);
            recorders_.erase(found);
            resumes_.erase(room);
            saveRunningLocked();
        }
    }
    // An unknown room gets done(std::nullopt) at once, on the caller's thread.
    if (!recorder) {
        done(std::nullopt);
        return;
    }
    // A fetch in flight may take a while to end: not on a connection's thread.
    auto shared = std::shared_ptr<RoomRecorder>(std::move(recorder));
    stoppers_.submit([shared, done](bool) {
        shared->stop("stopped");
        done(shared->recording().closedFiles());
    });
}

void RelayRecordings::shutdown() {
    {
        std::lock_guard lock(wakeMutex_);
        // ending_ is set under wakeMutex_ so the watcher's wait predicate cannot miss it between
        // its check and its sleep.
        ending_ = true;
    }
    wake_.notify_all();
    // The watcher is joined before recorders_ is emptied, so it cannot take or retitle recorders
    // while they are being stopped.
    if (watcher_.joinable()) watcher_.join();
    std::map<std::string, std::unique_ptr<RoomRecorder>> recorders;
    {
        std::lock_guard lock(mutex_);
        recorders.swap(recorders_);  // the running list stays saved: they resume
    }
    // Side by side: each may be finishing a remux.
    std::vector<std::thread> stopping;
    for (auto& [room, recorder] : recorders) {
        // Each thread holds a reference into the local map, which stays alive until every thread
        // is joined below.
        stopping.emplace_back([&recorder = recorder] { recorder->stop("stopped"); });
    }
    for (std::thread& thread : stopping) thread.join();
    stoppers_.stop();
}

// Called with mutex_ held. A plain room is written as its name; one with a one-programme flag or a
// resume count is written as an object, the two shapes resume() reads.
void RelayRecordings::saveRunningLocked() const {
    nlohmann::json rooms = nlohmann::json::array();
    for (const auto& [room, recorder] : recorders_) {
        // Recorders that finished but were not yet taken by takeEnded() are left out, so a restart
        // does not resume them.
        if (recorder->done()) continue;
        const auto resumed = resumes_.find(room);
        if (oneProgramme_.count(room) == 0 && resumed == resumes_.end()) {
            rooms.push_back(room);
            continue;
        }
        nlohmann::json entry = {{"room", room}};
        if (oneProgramme_.count(room)) entry["oneProgramme"] = true;
        if (resumed != resumes_.end()) entry["resumes"] = resumed->second;
        rooms.push_back(std::move(entry));
    }
    std::error_code error;
    std::filesystem::create_directories(config_.stateFolder, error);
    replaceFileBytes(runningFile(config_.stateFolder), rooms.dump() + "\n");
}

void RelayRecordings::watchTitles() {
    std::unique_lock lock(wakeMutex_);
    // wakeMutex_ is released while working so start(), shutdown() and whenDone callbacks can set
    // poked_ or ending_ meanwhile.
    while (!ending_) {
        lock.unlock();
        bool any = false;
        // Recordings that ended by themselves (offline, disk, error) leave the list; they are
        // joined, and their remuxes waited for, outside the lock.
        tell(settle(takeEnded()));
        {
            std::lock_guard recordersLock(mutex_);
            bool changed = false;
            // Example: a resumed recording that reaches 120 s of duration, or whose recorder is
            // gone, loses its count, and the list is saved so the next restart counts it from
            // zero.
            for (auto it = resumes_.begin(); it != resumes_.end();) {
                const auto recorder = recorders_.find(it->first);
                if (recorder == recorders_.end() ||
                    recorder->second->recording().progress().duration >= kSettled) {
                    it = resumes_.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            if (changed) saveRunningLocked();
            any = !recorders_.empty();
        }
        if (any) {
            // titles_() runs with mutex_ released, so the recorders are looked up again afterwards
            // and only rooms present in both get a title.
            const std::map<std::string, Titles> titles = titles_();
            std::lock_guard recordersLock(mutex_);
            for (auto& [room, recorder] : recorders_) {
                const auto found = titles.find(room);
                if (found != titles.end()) {
                    recorder->recording().setTitle(found->second.title, found->second.streamer);
                }
            }
        }
        lock.lock();
        // With no recorders the loop checks every second, otherwise every titleEvery; a poke or
        // ending_ wakes it early, and clearing poked_ afterwards folds several pokes into one
        // pass.
        wake_.wait_for(lock, any ? config_.titleEvery : std::chrono::seconds(1),
                       [this] { return ending_ || poked_; });
        poked_ = false;
    }
}

RelayRecordings::Ended RelayRecordings::takeEnded() {
    Ended ended;
    std::lock_guard lock(mutex_);
    for (auto it = recorders_.begin(); it != recorders_.end();) {
        if (!it->second->done()) {
            ++it;
            continue;
        }
        ended.emplace_back(it->first, std::move(it->second));
        resumes_.erase(it->first);
        it = recorders_.erase(it);
    }
    // The list is saved only when something was taken, not on every watcher pass.
    if (!ended.empty()) saveRunningLocked();
    return ended;
}

std::vector<RelayRecordings::Failure> RelayRecordings::settle(Ended ended) {
    std::vector<Failure> failed;
    for (auto& [room, recorder] : ended) {
        recorder->stop("offline");  // joins its thread; the reason it ended with stays
        const std::string why = recorder->recording().endReason();
        const bool wroteFile = recorder->recording().progress().files > 0;
        // A programme that ended, or a stream that went off air after being recorded, is
        // the natural end of a recording; anything else is a failure to tell.
        if (why == "programme" || (why == "offline" && wroteFile)) continue;
        Failure failure{room, why.empty() ? "error" : why, recorder->recording().endDetail(),
                        std::chrono::system_clock::now(), wroteFile};
        if (failure.detail.empty()) failure.detail = "the recording ended";
        failed.push_back(std::move(failure));
    }
    // Only the keeping is locked; the stops above, which join threads, run without mutex_.
    std::lock_guard lock(mutex_);
    for (const Failure& failure : failed) keepLocked(failure);
    return failed;
}

std::vector<RelayRecordings::Running> RelayRecordings::running() const {
    std::lock_guard lock(mutex_);
    std::vector<Running> running;
    for (const auto& [room, recorder] : recorders_) {
        if (!recorder->done()) running.push_back({room, recorder->recording().progress()});
    }
    return running;
}

bool RelayRecordings::running(const std::string& room) const {
    std::lock_guard lock(mutex_);
    const auto found = recorders_.find(room);
    return found != recorders_.end() && !found->second->done();
}

std::optional<std::string> RelayRecordings::roomOfFile(const std::string& name) const {
    // The sidecar shares the file's stem: "show.ts" reads "show.json"; a name without a dot is
    // used whole, since rfind's npos keeps the entire string.
    const std::string stem = name.substr(0, name.rfind('.'));
    const auto text = readRegularFile(config_.folder / (stem + ".json"), 1 << 20);
    RecordingSummary summary;
    // An unreadable or unparsable sidecar gives no room.
    if (!text || !readSidecar(std::string(text->view()), summary)) return std::nullopt;
    return summary.room;
}

std::vector<RecordingSummary> RelayRecordings::finished() const {
    std::vector<RecordingSummary> found;
    if (!enabled()) return found;
    std::error_code error;
    // A directory error is caught in error and leaves the iteration empty, so a missing folder
    // yields an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(config_.folder, error)) {
        if (entry.path().extension() != ".json") continue;
        const auto text = readRegularFile(entry.path(), 1 << 20);
        RecordingSummary summary;
        // Sidecars whose endedBecause is still "recording" are left out; the rest are sorted
        // latest start first.
        if (text && readSidecar(std::string(text->view()), summary) &&
            summary.endedBecause != "recording") {
            found.push_back(std::move(summary));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.started > b.started; });
    return found;
}
