#include "relay/access/AccessKeys.h"

#include <array>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "files/EditedFile.h"
#include "files/FileBytes.h"
#include "files/RecordingSummary.h"

std::atomic<bool> AccessKeys::reloadWanted_{false};

namespace {

constexpr long long kMaxFileBytes = 4 << 20;

// Looked at on every check (one stat): a revoked key is refused at once.
AccessKeys::FileStamp stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string newAccessKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string key;
    unsigned bits = 0;
    int held = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            key += alphabet[(bits >> (held - 6)) & 63];
            held -= 6;
        }
    }
    if (held > 0) key += alphabet[(bits << (6 - held)) & 63];
    return key;
}

std::optional<std::chrono::system_clock::time_point> parseExpiry(const std::string& text) {
    std::tm parts{};
    const char* end = nullptr;
    if (text.size() == 10) {
        end = ::strptime(text.c_str(), "%Y-%m-%d", &parts);
        parts.tm_hour = 23;
        parts.tm_min = 59;
        parts.tm_sec = 59;
    } else {
        end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    if (end == nullptr || *end != '\0') return std::nullopt;
    const std::time_t when = ::timegm(&parts);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(when);
}

AccessKeys::AccessKeys(std::filesystem::path file)
    : file_(std::move(file)), changes_(file_), count_(file_), id_(nextId_.fetch_add(1) + 1) {
    std::lock_guard lock(mutex_);
    reloadLocked(true, stampOf(file_));
}

AccessKeys::KeyList AccessKeys::current() {
    // Looked at before it is taken: the event loops share no cache line while nothing changed.
    const bool wanted =
        reloadWanted_.load(std::memory_order_relaxed) && reloadWanted_.exchange(false);
    const std::uint64_t count = count_.value();
    if (!count_.mapped() || count != seenCount_.load(std::memory_order_acquire) ||
        changes_.changed() || wanted) {
        const FileStamp stamp = stampOf(file_);
        std::lock_guard lock(mutex_);
        seenCount_.store(count, std::memory_order_release);
        reloadLocked(wanted, stamp);
    }
    // Each thread keeps its own copy of the keys in force, taken again once they change: no
    // lock, and no count shared between threads, on every request.
    struct Kept {
        std::uint64_t owner = 0;
        std::uint64_t generation = 0;
        KeyList keys;
    };
    thread_local Kept kept;
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (kept.owner != id_ || kept.generation != generation || !kept.keys) {
        std::lock_guard lock(mutex_);
        kept.owner = id_;
        kept.generation = generation_.load(std::memory_order_acquire);
        kept.keys = std::make_shared<const std::vector<ViewerKey>>(*keys_);
    }
    return kept.keys;
}

void AccessKeys::requestReload() { reloadWanted_.store(true); }

namespace {

// The keys of the file as it is now; nothing, with `problem` (file, line and column where it
// can be said), when it does not read as a keys file. A missing file holds no key.
std::optional<std::vector<ViewerKey>> readKeys(const std::filesystem::path& file,
                                               std::string& problem) {
    const EditedFileText read = readEditedFile(file, kMaxFileBytes);
    if (read.missing) return std::vector<ViewerKey>();
    if (!read.text) {
        problem = read.problem;
        return std::nullopt;
    }
    problem = jsonProblem(file, *read.text);
    if (!problem.empty()) return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(*read.text, nullptr, false);
    if (!document.is_object() || !document.contains("keys") || !document["keys"].is_array()) {
        problem = file.string() + ": not a keys file (it holds {\"keys\": [...]})";
        return std::nullopt;
    }
    std::vector<ViewerKey> keys;
    for (const auto& entry : document["keys"]) {
        if (!entry.is_object() || !entry.value("name", nlohmann::json()).is_string() ||
            !entry.value("hash", nlohmann::json()).is_string()) {
            problem = file.string() + ": key " + std::to_string(keys.size() + 1) +
                      " needs a \"name\" and a \"hash\"";
            return std::nullopt;
        }
        ViewerKey key;
        key.name = entry["name"];
        key.hash = entry["hash"];
        if (const auto rooms = entry.find("rooms"); rooms != entry.end() && rooms->is_array()) {
            for (const auto& room : *rooms)
                if (room.is_string()) key.rooms.push_back(room);
        }
        if (entry.value("pages", nlohmann::json()).is_string())
            key.pages = parsePageRange(entry["pages"].get<std::string>());
        if (entry.value("expires", nlohmann::json()).is_string())
            key.expires = parseExpiry(entry["expires"].get<std::string>());
        if (entry.value("key", nlohmann::json()).is_string()) key.secret = entry["key"];
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace

void AccessKeys::reloadLocked(bool force, const FileStamp& stamp) {
    if (!force && stamp == seenStamp_) return;
    seenStamp_ = stamp;
    std::string problem;
    std::optional<std::vector<ViewerKey>> keys = readKeys(file_, problem);
    if (!keys) {
        // A typo must not lock every viewer out, nor let anyone in: the keys read before stay
        // in force until the file reads again, and whoever runs the relay is told.
        if (problem != problem_ && say_) say_(problem + "; the keys read before stay in force");
        problem_ = problem;
        return;
    }
    if (!problem_.empty() && say_) say_(file_.string() + " reads again");
    problem_.clear();
    keys_ = std::make_shared<const std::vector<ViewerKey>>(std::move(*keys));
    generation_.fetch_add(1);
}

std::string AccessKeys::problem() {
    // Asked rarely (the status): the file itself is looked at, so a hand edit made a moment
    // ago is already said.
    const FileStamp stamp = stampOf(file_);
    std::lock_guard lock(mutex_);
    reloadLocked(false, stamp);
    return problem_;
}

void AccessKeys::onProblem(std::function<void(const std::string&)> say) {
    std::lock_guard lock(mutex_);
    say_ = std::move(say);
    if (!problem_.empty() && say_) say_(problem_ + "; no key is in force until it reads");
}

namespace {

// The hash of a key presented lately on this thread: a viewer's every request presents the
// same key, and its hash need not be worked out again. Looked up in constant time per entry,
// so the time says nothing of which keys were presented.
const std::string& hashOfPresented(const std::string& key) {
    struct Seen {
        std::string key;
        std::string hash;
    };
    constexpr std::size_t kSeen = 8;
    thread_local std::array<Seen, kSeen> seen;
    thread_local std::size_t next = 0;
    const Seen* found = nullptr;
    for (const Seen& entry : seen) {
        if (!entry.key.empty() && sameSecret(entry.key, key)) found = &entry;
    }
    if (found != nullptr) return found->hash;
    Seen& slot = seen[next++ % kSeen];
    slot.key = key;
    slot.hash = sha256Hex(key);
    return slot.hash;
}

}  // namespace

std::shared_ptr<const ViewerKey> AccessKeys::lookup(const std::string& key) {
    const std::string& hash = hashOfPresented(key);
    const KeyList keys = current();
    // Every hash is compared, whatever matched, so the time says nothing of which did.
    const ViewerKey* found = nullptr;
    for (const ViewerKey& known : *keys) {
        if (sameSecret(known.hash, hash)) found = &known;
    }
    if (found == nullptr) return nullptr;
    if (found->expires && std::chrono::system_clock::now() > *found->expires) return nullptr;
    // Shares the list's ownership: the key lives as long as this answer needs it.
    return std::shared_ptr<const ViewerKey>(keys, found);
}

std::optional<ViewerKey> AccessKeys::named(const std::string& name) {
    const KeyList keys = current();
    for (const ViewerKey& known : *keys) {
        if (known.name == name) return known;
    }
    return std::nullopt;
}

std::uint64_t AccessKeys::generation() {
    current();
    return generation_.load();
}

std::optional<std::vector<ViewerKey>> AccessKeys::list(std::string& why) {
    return readKeys(file_, why);
}

bool AccessKeys::writeLocked(const std::vector<ViewerKey>& keys, std::string& why) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ViewerKey& key : keys) {
        nlohmann::ordered_json entry{{"name", key.name}, {"hash", key.hash}};
        if (!key.rooms.empty()) entry["rooms"] = key.rooms;
        if (key.pages) entry["pages"] = pageRangeText(*key.pages);
        if (key.expires) entry["expires"] = rfc3339(*key.expires);
        if (!key.secret.empty()) entry["key"] = key.secret;
        list.push_back(std::move(entry));
    }
    const std::string text = nlohmann::ordered_json{{"keys", std::move(list)}}.dump(2) + "\n";
    std::error_code error;
    if (!file_.parent_path().empty())
        std::filesystem::create_directories(file_.parent_path(), error);
    // Owner-only from the first byte: hashes and a tuner's key are nobody else's. (The
    // process's umask is left alone: the relay's other threads write files meanwhile.)
    if (!replaceFileBytes(file_, text, 0600)) {
        why = "cannot write " + file_.string();
        return false;
    }
    ::chmod(file_.c_str(), 0600);
    count_.bump();  // every reader sees the change from its next look on
    reloadLocked(true, stampOf(file_));
    return true;
}

std::optional<std::vector<ViewerKey>> AccessKeys::readForChange(std::string& why) {
    std::string problem;
    std::optional<std::vector<ViewerKey>> keys = readKeys(file_, problem);
    // Never rewritten from a copy that did not read: that would drop every key it holds.
    if (!keys) why = problem + "; fix it by hand first (nothing was changed)";
    return keys;
}

std::optional<std::string> AccessKeys::add(ViewerKey key, bool keepForTuner, std::string& why) {
    const EditLock edit(file_);
    if (!edit.held()) {
        why = edit.problem();
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    std::optional<std::vector<ViewerKey>> keys = readForChange(why);
    if (!keys) return std::nullopt;
    for (const ViewerKey& known : *keys) {
        if (known.name == key.name) {
            why = "a key named \"" + key.name + "\" exists already";
            return std::nullopt;
        }
    }
    const std::string secret = newAccessKey();
    if (secret.empty()) {
        why = "no random bytes to make a key from";
        return std::nullopt;
    }
    key.hash = sha256Hex(secret);
    if (keepForTuner) key.secret = secret;
    keys->push_back(std::move(key));
    if (!writeLocked(*keys, why)) return std::nullopt;
    return secret;
}

bool AccessKeys::revoke(const std::string& name, std::string& why) {
    const EditLock edit(file_);
    if (!edit.held()) {
        why = edit.problem();
        return false;
    }
    std::lock_guard lock(mutex_);
    std::optional<std::vector<ViewerKey>> keys = readForChange(why);
    if (!keys) return false;
    const auto gone = std::remove_if(keys->begin(), keys->end(),
                                     [&](const ViewerKey& k) { return k.name == name; });
    if (gone == keys->end()) {
        why = "no key is named \"" + name + "\"";
        return false;
    }
    keys->erase(gone, keys->end());
    return writeLocked(*keys, why);
}
