#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "watch/WatchRule.h"

// The rules' file in the state folder: JSON, written whole and renamed, editable by hand.
//   {"rules": [{"name": "...", "rooms": ["1"], "title": "re:...", "action": "notify"},
//              {"name": "...", "pages": "1-4", "title": "...", "action": "both"}]}
std::filesystem::path watchRuleFile(const std::filesystem::path& stateFolder);
std::string watchRulesJson(const std::vector<WatchRule>& rules);
// The rules of the text; a rule that does not read is left out and said in `problems`.
// Nothing when the text is no such document at all.
std::optional<std::vector<WatchRule>> readWatchRules(const std::string& text,
                                                     std::vector<std::string>& problems);

// The rules as the file has them now, read again whenever the file changes (by hand, from the
// shell, from the web page), and changed through here with the file written first.
class WatchRuleStore {
  public:
    explicit WatchRuleStore(std::filesystem::path stateFolder);

    // The rules now, re-read when the file changed since the last look.
    std::vector<WatchRule> rules();
    // What the last read left out, and why.
    std::vector<std::string> problems();
    // False with `why` when the file cannot be written, or (add) the name is taken.
    bool add(WatchRule rule, std::string& why);
    // False when no rule has the name.
    bool remove(const std::string& name, std::string& why);

  private:
    void reloadLocked();
    bool writeLocked(const std::vector<WatchRule>& rules, std::string& why);

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::vector<WatchRule> rules_;
    std::vector<std::string> problems_;
    struct Stamp {
        unsigned long long inode;
        long long size;
        long long seconds;
        long long nanoseconds;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> seenStamp_;
    std::string seenText_;
    bool seenMissing_ = false;
};
