#include "record/RecordingFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/FileBytes.h"

extern char** environ;

namespace {

// Data is pushed to the disk at least this often, so a crash loses at most about this much.
constexpr std::uint64_t kSyncBytes = 8u << 20;

bool nameTaken(const std::filesystem::path& folder, const std::string& stem) {
    for (const char* extension : {".ts", ".ts.part", ".json", ".mkv", ".mp4"}) {
        std::error_code error;
        if (std::filesystem::symlink_status(folder / (stem + extension), error).type() !=
            std::filesystem::file_type::not_found) {
            return true;
        }
    }
    return false;
}

// `stem`, or the first of "stem (2)", "stem (3)"... that names no file in the folder.
std::string freeStem(const std::filesystem::path& folder, const std::string& stem) {
    std::string free = stem;
    for (int n = 2; nameTaken(folder, free); ++n) free = stem + " (" + std::to_string(n) + ")";
    return free;
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

RecordingFile::RecordingFile(std::filesystem::path folder, std::string stem,
                             RecordingSummary summary, std::chrono::milliseconds sidecarEvery)
    : folder_(std::move(folder)),
      stem_(std::move(stem)),
      summary_(std::move(summary)),
      sidecarEvery_(sidecarEvery) {}

RecordingFile::~RecordingFile() {
    if (!closed_) close("error");
}

bool RecordingFile::open(int& error) {
    stem_ = freeStem(folder_, stem_);
    const std::filesystem::path part = folder_ / (stem_ + ".ts.part");
    fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = errno;
        return false;
    }
    // Held while written: a relay starting on this folder recovers only what no one writes.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    summary_.file = stem_ + ".ts";
    // Written now too, so that a file a crash leaves behind still says what it holds.
    summary_.endedBecause = "recording";
    summary_.ended = std::chrono::system_clock::now();  // so far
    replaceFileBytes(folder_ / (stem_ + ".json"), sidecarJson(summary_));
    sidecarWritten_ = std::chrono::steady_clock::now();
    return true;
}

void RecordingFile::rename(const std::string& stem) {
    if (closed_ || stem == stem_) return;
    if (fd_ < 0) {
        stem_ = stem;  // nothing on disk yet: open() takes the name
        return;
    }
    const std::string free = freeStem(folder_, stem);
    std::error_code error;
    std::filesystem::rename(folder_ / (stem_ + ".ts.part"), folder_ / (free + ".ts.part"), error);
    if (error) return;  // the old name stays, whole
    // The sidecar is written anew under the new name before the old one goes: the file is
    // never without one.
    const std::filesystem::path oldSidecar = folder_ / (stem_ + ".json");
    stem_ = free;
    summary_.file = stem_ + ".ts";
    replaceFileBytes(folder_ / (stem_ + ".json"), sidecarJson(summary_));
    std::filesystem::remove(oldSidecar, error);
}

void RecordingFile::keepSidecarCurrent() {
    if (fd_ < 0 || closed_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - sidecarWritten_ < sidecarEvery_) return;
    sidecarWritten_ = now;
    // The data first, so the sidecar never claims segments the disk does not hold.
    ::fdatasync(fd_);
    unsynced_ = 0;
    summary_.ended = std::chrono::system_clock::now();  // so far
    replaceFileBytes(folder_ / (stem_ + ".json"), sidecarJson(summary_));
}

bool RecordingFile::write(std::string_view bytes, int& error) {
    error = 0;
    if (fd_ < 0 && !open(error)) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        summary_.bytes += static_cast<std::uint64_t>(written);
        unsynced_ += static_cast<std::uint64_t>(written);
    }
    if (unsynced_ >= kSyncBytes) {
        ::fdatasync(fd_);
        unsynced_ = 0;
    }
    return true;
}

RecordingSummary RecordingFile::close(const std::string& endedBecause) {
    if (closed_) return summary_;
    closed_ = true;
    summary_.ended = std::chrono::system_clock::now();
    summary_.endedBecause = endedBecause;
    if (fd_ < 0) return summary_;  // nothing was written: nothing to leave behind
    ::fsync(fd_);
    const std::filesystem::path ts = folder_ / (stem_ + ".ts");
    std::error_code renameError;
    std::filesystem::rename(folder_ / (stem_ + ".ts.part"), ts, renameError);
    if (renameError) summary_.file = stem_ + ".ts.part";
    ::close(fd_);  // after the rename: the lock covers the .part until it is one no more
    fd_ = -1;
    syncFolder(folder_);
    replaceFileBytes(folder_ / (stem_ + ".json"), sidecarJson(summary_));
    return summary_;
}

void remuxClosedFile(const std::filesystem::path& folder, RecordingSummary& summary,
                     const std::string& format) {
    if ((format != "mkv" && format != "mp4") || !summary.file.ends_with(".ts")) return;
    const std::string stem = summary.file.substr(0, summary.file.size() - 3);
    const std::filesystem::path ts = folder / summary.file;
    const std::filesystem::path remuxed = folder / (stem + "." + format);
    if (!remuxWithFfmpeg(ts, remuxed)) return;
    summary.file = remuxed.filename().string();
    replaceFileBytes(folder / (stem + ".json"), sidecarJson(summary));
    std::error_code error;
    std::filesystem::remove(ts, error);
}

bool remuxWithFfmpeg(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string input = from.string();
    const std::string output = to.string();
    std::vector<const char*> argv = {"ffmpeg", "-nostdin",     "-v",   "error", "-y",
                                     "-i",     input.c_str(),  "-map", "0",     "-c",
                                     "copy",   output.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr,
                                     const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
    }
    return done;
}

std::vector<RecordingSummary> recoverPartFiles(const std::filesystem::path& folder) {
    std::vector<RecordingSummary> recovered;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".ts.part") || !entry.is_regular_file(error)) continue;
        // A .part some live writer (another relay, trovelin-cli record) holds is theirs.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!free) {
            ::close(fd);
            continue;
        }
        const std::string stem = name.substr(0, name.size() - 8);
        RecordingSummary summary;
        const std::filesystem::path sidecar = folder / (stem + ".json");
        if (const auto text = readRegularFile(sidecar, 1 << 20)) {
            readSidecar(std::string(text->view()), summary);
        }
        std::filesystem::rename(entry.path(), folder / (stem + ".ts"), error);
        ::close(fd);
        if (error) continue;
        summary.file = stem + ".ts";
        const std::uint64_t size = std::filesystem::file_size(folder / summary.file, error);
        // The sidecar was brought up to date after each segment: bytes past what it counted
        // are the segment being written when the recorder died, there in part.
        if (size > summary.bytes && summary.segments > 0) {
            ++summary.segments;
            ++summary.lastSequence;
        }
        summary.bytes = size;
        summary.ended = std::filesystem::file_time_type::clock::to_sys(
            std::filesystem::last_write_time(folder / summary.file, error));
        summary.endedBecause = "error";
        replaceFileBytes(sidecar, sidecarJson(summary));
        recovered.push_back(summary);
    }
    return recovered;
}
