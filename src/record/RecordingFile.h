#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/RecordingSummary.h"

// One file of a recording: written as MPEG-TS as the stream arrives to NAME.ts.part (so a
// killed recorder leaves a playable file), renamed to NAME.ts when closed, with NAME.json
// beside it. Nothing is created until the first bytes come: no empty files. The writer holds
// a lock on its .part, so that another process's recovery leaves it alone.
class RecordingFile {
  public:
    // `stem` is a safe file name; another file's name is never taken (" (2)" is added).
    RecordingFile(std::filesystem::path folder, std::string stem, RecordingSummary summary,
                  std::chrono::milliseconds sidecarEvery = std::chrono::milliseconds(0));
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Appends a segment's bytes; false with `error` (an errno) when they could not be written.
    bool write(std::string_view bytes, int& error);
    RecordingSummary& summary() { return summary_; }
    // Gives the file (and its sidecar) a new name while it is written, e.g. once its
    // programme's title is known; another file's name is never taken.
    void rename(const std::string& stem);
    // After the summary took in a segment: at most every `sidecarEvery` (by default after
    // each segment) the data is pushed to the disk and the sidecar rewritten, so what a crash
    // leaves behind says what it holds.
    void keepSidecarCurrent();
    bool opened() const { return fd_ >= 0; }
    // Flushes, renames and writes the sidecar. The summary written.
    RecordingSummary close(const std::string& endedBecause);

  private:
    bool open(int& error);

    const std::filesystem::path folder_;
    std::string stem_;
    RecordingSummary summary_;
    int fd_ = -1;
    std::uint64_t unsynced_ = 0;
    const std::chrono::milliseconds sidecarEvery_;
    std::chrono::steady_clock::time_point sidecarWritten_;
    bool closed_ = false;
};

// Remuxes `from` into `to` with the ffmpeg program, streams copied as they are; false when
// it could not.
bool remuxWithFfmpeg(const std::filesystem::path& from, const std::filesystem::path& to);

// Remuxes a closed recording's .ts to `format` (mkv, mp4) without re-encoding, its sidecar
// following; the .ts stays when that fails. Slow for a long file: never under a lock.
void remuxClosedFile(const std::filesystem::path& folder, RecordingSummary& summary,
                     const std::string& format);

// Closes what a recorder killed mid-file left in the folder: every NAME.ts.part that no live
// writer holds becomes NAME.ts with a sidecar ending in "error" that counts what the file
// holds. The summaries written.
std::vector<RecordingSummary> recoverPartFiles(const std::filesystem::path& folder);
