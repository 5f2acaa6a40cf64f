#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/ChangeCount.h"
#include "files/FileChanges.h"

#include "service/PageRange.h"

// One viewer key as the keys file keeps it: never the key itself, only its SHA-256.
struct ViewerKey {
    std::string name;
    std::string hash;                // hex SHA-256 of the key
    std::vector<std::string> rooms;  // empty: not limited by room
    std::optional<PageRange> pages;  // the pages it may see; none: not limited by page
    std::optional<std::chrono::system_clock::time_point> expires;
    std::string secret;  // the key itself, kept only for the tuner's key (see forTuner)
    bool limited() const { return !rooms.empty() || pages.has_value(); }
};

// The viewer keys of a keys file (JSON, mode 0600, written whole and renamed), read again
// when the file changes or after requestReload() (SIGHUP). A key is checked in constant time
// against every key's hash.
class AccessKeys {
  public:
    explicit AccessKeys(std::filesystem::path file);

    // The key named by this text, if it is one now (not revoked, not expired), as the list in
    // force holds it; null when none.
    std::shared_ptr<const ViewerKey> lookup(const std::string& key);
    // The key of this name, if it is one now.
    std::optional<ViewerKey> named(const std::string& name);
    // Grows whenever the keys changed: a holder of a key checks it again.
    std::uint64_t generation();

    // From a signal handler: read the file again at the next look.
    static void requestReload();

    // Why the file does not read now (file, line, column), the keys read before staying in
    // force; empty when it reads.
    std::string problem();
    // Told, once per change, when the file stops or starts reading again.
    void onProblem(std::function<void(const std::string&)> say);

    // The shell's side, each a read, change and write under a lock other processes honour;
    // a file that does not read is never rewritten. add() returns the new key (128 random
    // bits, URL-safe), shown once; nothing with `why` when the name is taken or the file cannot
    // be read or written.
    std::optional<std::string> add(ViewerKey key, bool keepForTuner, std::string& why);
    bool revoke(const std::string& name, std::string& why);
    // The keys of the file as it is; nothing, with `why`, when it does not read.
    std::optional<std::vector<ViewerKey>> list(std::string& why);
    const std::filesystem::path& file() const { return file_; }

    // What identifies one version of the file: a change of any of these is a new version.
    struct FileStamp {
        bool exists = false;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

  private:
    using KeyList = std::shared_ptr<const std::vector<ViewerKey>>;
    // The keys in force, read again first when the file changed: at once for a change made
    // through the edit lock (its count), a moment after a hand edit (the kernel's notes of
    // the folder); without either, one stat per look.
    KeyList current();
    void reloadLocked(bool force, const FileStamp& stamp);
    bool writeLocked(const std::vector<ViewerKey>& keys, std::string& why);
    std::optional<std::vector<ViewerKey>> readForChange(std::string& why);

    const std::filesystem::path file_;
    std::mutex mutex_;
    FileChanges changes_;
    ChangeCount count_;
    std::atomic<std::uint64_t> seenCount_{0};
    KeyList keys_ = std::make_shared<const std::vector<ViewerKey>>();
    FileStamp seenStamp_;
    std::string problem_;
    std::function<void(const std::string&)> say_;
    std::atomic<std::uint64_t> generation_{0};
    // Tells this object's keys from another's in a thread's copy (an address may be reused).
    const std::uint64_t id_;
    static inline std::atomic<std::uint64_t> nextId_{0};
    static std::atomic<bool> reloadWanted_;
};

// Hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);
// Whether two texts are equal, in time that depends on their lengths only.
bool sameSecret(const std::string& a, const std::string& b);
// 128 random bits, URL-safe base64 without padding (22 characters).
std::string newAccessKey();
// "2027-01-31" (the end of that day, UTC) or RFC 3339 "2027-01-31T12:00:00Z".
std::optional<std::chrono::system_clock::time_point> parseExpiry(const std::string& text);
