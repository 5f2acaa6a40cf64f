/*
 * Decides from a fresh free-space reading each time whether a write or a recording may go ahead,
 * and records the outcome in full_ for tripped().
 */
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
    const std::uint64_t free = freeSpace_(folder_);
    // free >= bytes is checked first so that the subtraction cannot wrap. With 100 MB free, 10 MB
    // to write and a 95 MB floor, only 90 MB would remain, so the write is refused.
    const bool fits = free >= bytes && free - bytes >= minFreeBytes_;
    full_.store(!fits);
    return fits;
}

std::string DiskGuard::refusal() {
    const std::uint64_t free = freeSpace_(folder_);
    full_.store(free < minFreeBytes_);
    if (free >= minFreeBytes_) return {};
    return "only " + std::to_string(free >> 20) + " MB are free in " + folder_.string() +
           ", below the floor of " + std::to_string(minFreeBytes_ >> 20) +
           " MB: free some space (or lower --min-free-mb) and start the recording again";
}
