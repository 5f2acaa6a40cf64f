/*
 * Shares a 64-bit counter between processes through the edit lock file of an edited file, mapped
 * read-write and shared. value reads it and bump adds one, both atomically. When the file cannot
 * be opened, sized or mapped, count_ stays null, value reports 0 and bump does nothing.
 */
#include "files/ChangeCount.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "files/EditedFile.h"

ChangeCount::ChangeCount(const std::filesystem::path& file) {
    const std::string lock = editLockFile(file).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat info {};
    // Grown to hold the count, never shrunk: another process may have it mapped.
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       (info.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) ||
                        ::ftruncate(fd, sizeof(std::uint64_t)) == 0);
    if (sized) {
        void* mapped =
            ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid after the descriptor is closed below, so only the pointer is
        // kept.
        if (mapped != MAP_FAILED) count_ = static_cast<std::uint64_t*>(mapped);
    }
    ::close(fd);
}

ChangeCount::~ChangeCount() {
    if (count_ != nullptr) ::munmap(count_, sizeof(std::uint64_t));
}

std::uint64_t ChangeCount::value() const {
    if (count_ == nullptr) return 0;
    return std::atomic_ref<std::uint64_t>(*count_).load(std::memory_order_acquire);
}

void ChangeCount::bump() {
    if (count_ != nullptr)
        std::atomic_ref<std::uint64_t>(*count_).fetch_add(1, std::memory_order_acq_rel);
}
