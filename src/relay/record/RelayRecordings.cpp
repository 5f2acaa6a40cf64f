#include "relay/record/RelayRecordings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "files/FileBytes.h"

namespace {

std::filesystem::path runningFile(const std::filesystem::path& stateFolder) {
    return stateFolder / "recordings.json";
}

}  // namespace

RelayRecordings::RelayRecordings(RelayRecordingConfig config, HlsSource& source,
                                 ResolveRoom resolve, TitlesNow titles)
    : config_(std::move(config)),
      source_(source),
      resolve_(std::move(resolve)),
      titles_(std::move(titles)),
      disk_(config_.folder, config_.minFreeBytes),
      stoppers_(2, std::chrono::milliseconds::max()) {
    if (enabled()) watcher_ = std::thread([this] { watchTitles(); });
}

RelayRecordings::~RelayRecordings() { shutdown(); }

void RelayRecordings::resume() {
    if (!enabled()) return;
    recoverPartFiles(config_.folder);
    const auto text = readRegularFile(runningFile(config_.stateFolder), 1 << 20);
    if (!text) return;
    const nlohmann::json rooms = nlohmann::json::parse(text->view(), nullptr, false);
    if (!rooms.is_array()) return;
    std::lock_guard lock(mutex_);
    for (const auto& entry : rooms) {
        // A room alone, or {"room", "oneProgramme"} for one that ends with its programme.
        const bool plain = entry.is_string();
        const nlohmann::json room = plain ? entry : entry.value("room", nlohmann::json());
        if (!room.is_string() || recorders_.count(room.get<std::string>())) continue;
        startLocked(room.get<std::string>(), !plain && entry.value("oneProgramme", false));
    }
}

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
    recorder->start();
    recorders_[room] = std::move(recorder);
}

bool RelayRecordings::start(const std::string& room, bool oneProgramme,
                            const std::optional<Titles>& programme) {
    std::lock_guard lock(mutex_);
    const auto found = recorders_.find(room);
    if (found != recorders_.end() && !found->second->done()) return false;
    if (found != recorders_.end()) recorders_.erase(found);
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
            saveRunningLocked();
        }
    }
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
        ending_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::map<std::string, std::unique_ptr<RoomRecorder>> recorders;
    {
        std::lock_guard lock(mutex_);
        recorders.swap(recorders_);  // the running list stays saved: they resume
    }
    for (auto& [room, recorder] : recorders) recorder->stop("stopped");
    stoppers_.stop();
}

void RelayRecordings::saveRunningLocked() const {
    nlohmann::json rooms = nlohmann::json::array();
    for (const auto& [room, recorder] : recorders_) {
        if (recorder->done()) continue;
        if (oneProgramme_.count(room)) {
            rooms.push_back({{"room", room}, {"oneProgramme", true}});
        } else {
            rooms.push_back(room);
        }
    }
    std::error_code error;
    std::filesystem::create_directories(config_.stateFolder, error);
    replaceFileBytes(runningFile(config_.stateFolder), rooms.dump() + "\n");
}

void RelayRecordings::watchTitles() {
    std::unique_lock lock(wakeMutex_);
    while (!ending_) {
        lock.unlock();
        bool any = false;
        {
            std::lock_guard recordersLock(mutex_);
            // Recordings that ended by themselves (offline, disk) leave the list.
            bool ended = false;
            for (auto it = recorders_.begin(); it != recorders_.end();) {
                if (it->second->done()) {
                    it->second->stop("offline");
                    it = recorders_.erase(it);
                    ended = true;
                } else {
                    ++it;
                }
            }
            if (ended) saveRunningLocked();
            any = !recorders_.empty();
        }
        if (any) {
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
        wake_.wait_for(lock, any ? config_.titleEvery : std::chrono::seconds(1),
                       [this] { return ending_ || poked_; });
        poked_ = false;
    }
}

std::vector<RelayRecordings::Running> RelayRecordings::running() const {
    std::lock_guard lock(mutex_);
    std::vector<Running> running;
    for (const auto& [room, recorder] : recorders_) {
        if (!recorder->done()) running.push_back({room, recorder->recording().progress()});
    }
    return running;
}

std::vector<RecordingSummary> RelayRecordings::finished() const {
    std::vector<RecordingSummary> found;
    if (!enabled()) return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(config_.folder, error)) {
        if (entry.path().extension() != ".json") continue;
        const auto text = readRegularFile(entry.path(), 1 << 20);
        RecordingSummary summary;
        if (text && readSidecar(std::string(text->view()), summary) &&
            summary.endedBecause != "recording") {
            found.push_back(std::move(summary));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.started > b.started; });
    return found;
}
