#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

// The free-space floor every recording of a folder shares: once it is crossed (or a write
// finds the disk full), every recording closes its file and none opens a new one.
class DiskGuard {
  public:
    using FreeSpace = std::function<std::uint64_t(const std::filesystem::path&)>;

    DiskGuard(std::filesystem::path folder, std::uint64_t minFreeBytes, FreeSpace freeSpace = {});

    // Whether `bytes` more may be written; false from the first time it may not.
    bool allows(std::uint64_t bytes);
    void trip() { tripped_.store(true); }
    bool tripped() const { return tripped_.load(); }

  private:
    const std::filesystem::path folder_;
    const std::uint64_t minFreeBytes_;
    FreeSpace freeSpace_;
    std::atomic<bool> tripped_{false};
};

// The bytes free to an unprivileged writer in the folder's file system (statvfs).
std::uint64_t freeBytesIn(const std::filesystem::path& folder);
