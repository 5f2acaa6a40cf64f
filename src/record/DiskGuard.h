#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// The free-space floor every recording of a folder shares. Free space is looked at each time:
// a recording that finds the floor crossed (or the disk full) closes its file, and one started
// after space was freed records again.
class DiskGuard {
  public:
    using FreeSpace = std::function<std::uint64_t(const std::filesystem::path&)>;

    DiskGuard(std::filesystem::path folder, std::uint64_t minFreeBytes, FreeSpace freeSpace = {});

    // Whether `bytes` more may be written now.
    bool allows(std::uint64_t bytes);
    // A write found the disk full: so it is until a look says otherwise.
    void trip() { full_.store(true); }
    // What the last look found.
    bool tripped() const { return full_.load(); }
    // Why a recording may not start now, as a sentence; empty when it may.
    std::string refusal();
    std::uint64_t minFreeBytes() const { return minFreeBytes_; }

  private:
    const std::filesystem::path folder_;
    const std::uint64_t minFreeBytes_;
    FreeSpace freeSpace_;
    std::atomic<bool> full_{false};
};

// The bytes free to an unprivileged writer in the folder's file system (statvfs).
std::uint64_t freeBytesIn(const std::filesystem::path& folder);
