#include "record/DiskGuard.h"

#include <sys/statvfs.h>

std::uint64_t freeBytesIn(const std::filesystem::path& folder) {
    struct statvfs stats {};
    if (::statvfs(folder.c_str(), &stats) != 0) return 0;
    return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
}

DiskGuard::DiskGuard(std::filesystem::path folder, std::uint64_t minFreeBytes, FreeSpace freeSpace)
    : folder_(std::move(folder)),
      minFreeBytes_(minFreeBytes),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(freeBytesIn)) {}

bool DiskGuard::allows(std::uint64_t bytes) {
    if (tripped_.load()) return false;
    const std::uint64_t free = freeSpace_(folder_);
    if (free < bytes || free - bytes < minFreeBytes_) tripped_.store(true);
    return !tripped_.load();
}
