#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "watch/WatchRule.h"

// The rules' file in the state folder: JSON, written whole and renamed, editable by hand.
//   {"rules": [{"name": "...", "rooms": ["1"], "title": "re:...", "action": "notify"},
//              {"name": "...", "pages": "1-4", "title": "...", "action": "both"}]}
std::filesystem::path watchRuleFile(const std::filesystem::path& stateFolder);
nlohmann::ordered_json watchRulesObject(const std::vector<WatchRule>& rules);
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
    // Each change is a read, change and write of the file under a lock other processes
    // honour; a file that does not read whole is never rewritten. `why` says what went wrong.
    enum class Change { Done, NameTaken, NoSuchRule, FileUnreadable, NotWritten };
    Change add(WatchRule rule, std::string& why);
    Change remove(const std::string& name, std::string& why);
    // Why the file does not read (file, line, column), the rules before staying in force;
    // empty when it reads.
    std::string fileProblem();
    // Told, once per change, when the file stops or starts reading.
    void onProblem(std::function<void(const std::string&)> say);

  private:
    void reloadLocked();
    // The file's rules as it is now, for a change; nothing, with `why`, when it does not read
    // whole.
    std::optional<std::vector<WatchRule>> readForChange(std::string& why);
    bool writeLocked(const std::vector<WatchRule>& rules, std::string& why);

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::vector<WatchRule> rules_;
    std::vector<std::string> problems_;
    std::string fileProblem_;
    std::function<void(const std::string&)> say_;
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
