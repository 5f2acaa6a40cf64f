/*
 * Watches a file's folder through inotify on a thread of its own. The thread raises dirty when a
 * note names the file, and raises blind when the watch can no longer be trusted; changed() reads
 * both flags. The constructor starts the thread only when the inotify descriptor, the stop eventfd
 * and the folder watch all exist, so otherwise blind stays true. The destructor writes to the
 * eventfd to end the thread's poll, joins the thread, and only then closes both descriptors.
 */
#include "files/FileChanges.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

FileChanges::FileChanges(const std::filesystem::path& file) : name_(file.filename().string()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A bare file name is watched in the current folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF;
    if (fd_ < 0 || stop_ < 0 || inotify_add_watch(fd_, folder.c_str(), kEvents) < 0) return;
    // Cleared before the thread starts, so a later store of true by the thread is never
    // overwritten.
    blind_.store(false);
    thread_ = std::thread([this] { watch(); });
}

FileChanges::~FileChanges() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) < 0) {
            // Nothing else would end the thread; the watch is closed under it instead.
        }
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (stop_ >= 0) ::close(stop_);
}

void FileChanges::watch() {
    alignas(inotify_event) char buffer[4096];
    while (true) {
        pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0) return;
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        // Notes are packed back to back, each a header followed by `len` name bytes; the loop
        // stops at a partial header.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The folder itself gone or moved, or notes lost: the watch can no longer tell.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                blind_.store(true, std::memory_order_release);
                return;
            }
            // Only notes that name the file mark it dirty; changes to other names in the folder
            // are ignored.
            if (event->len > 0 && std::strcmp(event->name, name_.c_str()) == 0)
                dirty_.store(true, std::memory_order_release);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // A poll or read that fails leaves the watch blind for good, so every later call says changed.
    blind_.store(true, std::memory_order_release);
}
