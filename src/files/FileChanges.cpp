#include "files/FileChanges.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

FileChanges::FileChanges(const std::filesystem::path& file) : name_(file.filename().string()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF;
    if (inotify_add_watch(fd_, folder.c_str(), kEvents) < 0) return;
    blind_.store(false);
}

FileChanges::~FileChanges() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileChanges::changed() {
    if (blind_.load(std::memory_order_acquire)) return true;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return changed;
        if (got <= 0) {
            blind_.store(true, std::memory_order_release);
            return true;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The folder itself gone or moved, or notes lost: the watch can no longer tell.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                blind_.store(true, std::memory_order_release);
                return true;
            }
            if (event->len > 0 && std::strcmp(event->name, name_.c_str()) == 0) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
