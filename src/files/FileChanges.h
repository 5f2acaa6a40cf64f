#pragma once

#include <atomic>
#include <filesystem>
#include <string>

// Tells whether a file may have changed since the last look, without looking at the file: the
// kernel's notes (inotify) of its folder are read, never waited for. A change is noted as it
// is made, so a look after another process has changed the file always sees it. Where the
// folder cannot be watched every look says changed, and the caller reads the file itself.
class FileChanges {
  public:
    explicit FileChanges(const std::filesystem::path& file);
    ~FileChanges();
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;

    // Whether the file may have changed since the last look that said so. Safe from any
    // thread; a change is told to one look only.
    bool changed();

  private:
    int fd_ = -1;  // -1: not watching
    std::string name_;
    std::atomic<bool> blind_{true};  // the watch can no longer tell: always changed
};
