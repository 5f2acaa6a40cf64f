#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

// Tells whether a file may have changed since the last look, without a look at the file on
// every call: a thread of its own reads the kernel's notes (inotify) of the file's folder as
// they come, a moment after the change (a hand edit; changes made through the file's edit
// lock are counted at once, see ChangeCount). Where the folder cannot be watched every call
// says changed, and the caller looks at the file itself.
class FileChanges {
  public:
    explicit FileChanges(const std::filesystem::path& file);
    ~FileChanges();
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;

    // Whether the file may have changed since the last call that said so.
    bool changed() {
        return blind_.load(std::memory_order_acquire) ||
               (dirty_.load(std::memory_order_relaxed) && dirty_.exchange(false));
    }

  private:
    void watch();

    int fd_ = -1;    // the kernel's notes; -1: not watching
    int stop_ = -1;  // an eventfd that ends the thread
    std::string name_;
    std::atomic<bool> dirty_{false};
    std::atomic<bool> blind_{true};
    std::thread thread_;
};
