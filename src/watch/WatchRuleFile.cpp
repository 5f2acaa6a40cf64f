/*
 * Keeps watch rules in a JSON file in the state folder. readWatchRules turns the text into checked
 * rules, and watchRulesObject and watchRulesJson turn rules back into text. WatchRuleStore caches
 * the last rules that read: every getter takes the mutex and calls reloadLocked, which stats the
 * file and parses it again only when its stamp or text changed, keeping the old rules while the
 * file does not read. add and remove take an EditLock and then the mutex, read the file strictly
 * through readForChange, and write the whole list back with writeLocked.
 */
#include "watch/WatchRuleFile.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "files/EditedFile.h"
#include "files/FileBytes.h"

namespace {

// 4 << 20 is 4194304 bytes, the limit passed to readEditedFile.
constexpr long long kMaxFileBytes = 4 << 20;
constexpr std::size_t kMaxRules = 10000;

// A missing key, or a value of another type, reads as empty text for makeWatchRule to judge. For
// example, a number under "name" becomes "" and is refused as a name.
std::string textOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

namespace {

// The rules of a file as it was read; nothing, with `problem` (file, line, column where it can
// be said), when it is no rules file at all. Rules that do not read go to `ruleProblems`.
std::optional<std::vector<WatchRule>> rulesIn(const std::filesystem::path& file,
                                              const EditedFileText& read, std::string& problem,
                                              std::vector<std::string>& ruleProblems) {
    // A file that was read is checked by jsonProblem first. A file that could not be read carries
    // the reader's own problem instead.
    problem = read.text ? jsonProblem(file, *read.text) : read.problem;
    if (!problem.empty()) return std::nullopt;
    std::optional<std::vector<WatchRule>> rules = readWatchRules(*read.text, ruleProblems);
    // Valid JSON without a "rules" array is told apart from a syntax error by this message.
    if (!rules) problem = file.string() + ": not a rules file (it holds {\"rules\": [...]})";
    return rules;
}

}  // namespace

std::filesystem::path watchRuleFile(const std::filesystem::path& stateFolder) {
    return stateFolder / "watch-rules.json";
}

nlohmann::ordered_json watchRulesObject(const std::vector<WatchRule>& rules) {
    // Each entry is written as name, then pages or rooms, then title, then action, because
    // ordered_json keeps insertion order. A rule writes pages or rooms, never both.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const WatchRule& rule : rules) {
        nlohmann::ordered_json entry{{"name", rule.name}};
        if (rule.pages) {
            entry["pages"] = pageRangeText(*rule.pages);
        } else {
            entry["rooms"] = rule.rooms;
        }
        entry["title"] = rule.pattern.text();
        entry["action"] = watchActionName(rule.action);
        list.push_back(std::move(entry));
    }
    return nlohmann::ordered_json{{"rules", std::move(list)}};
}

std::string watchRulesJson(const std::vector<WatchRule>& rules) {
    // Uses a two-space indent. Invalid UTF-8 in a name or title is replaced rather than throwing,
    // and a newline ends the file.
    return watchRulesObject(rules).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

std::optional<std::vector<WatchRule>> readWatchRules(const std::string& text,
                                                     std::vector<std::string>& problems) {
    // With exceptions off, bad text parses to a discarded value, which fails is_object, so
    // unparsable text gives nothing.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("rules") || !document["rules"].is_array())
        return std::nullopt;
    std::vector<WatchRule> rules;
    for (const nlohmann::json& entry : document["rules"]) {
        // Rules past 10000 are not read; one problem line says so and the loop stops.
        if (rules.size() >= kMaxRules) {
            problems.push_back("more than " + std::to_string(kMaxRules) +
                               " rules: the rest left out");
            break;
        }
        if (!entry.is_object()) {
            problems.push_back("a rule that is not an object");
            continue;
        }
        std::vector<std::string> rooms;
        if (const auto found = entry.find("rooms"); found != entry.end() && found->is_array()) {
            for (const auto& room : *found) {
                // Unsigned numbers become their digits, so 123 becomes "123". Any other value
                // becomes "?", so the entry stays in the list for makeWatchRule to judge instead
                // of vanishing.
                rooms.push_back(room.is_string()            ? room.get<std::string>()
                                : room.is_number_unsigned() ? room.dump()
                                                            : "?");
            }
        }
        const std::string name = textOf(entry, "name");
        std::string why;
        std::optional<WatchRule> rule =
            makeWatchRule(name, std::move(rooms), textOf(entry, "pages"), textOf(entry, "title"),
                          textOf(entry, "action"), why);
        // The first rule with a name wins. A later rule with the same name is reported and left
        // out, even when it reads.
        const bool taken = rule && std::any_of(rules.begin(), rules.end(), [&](const WatchRule& r) {
                               return r.name == rule->name;
                           });
        // A repeated name is reported in place of `why`, which holds nothing for a rule that read.
        if (!rule || taken) {
            problems.push_back("rule \"" + name +
                               "\": " + (taken ? "the name is used twice" : why));
            continue;
        }
        rules.push_back(std::move(*rule));
    }
    // An empty rules array gives an empty list, not nothing.
    return rules;
}

WatchRuleStore::WatchRuleStore(std::filesystem::path stateFolder)
    : file_(watchRuleFile(stateFolder)) {}

void WatchRuleStore::reloadLocked() {
    struct stat info {};
    // Only a missing file counts as missing. Any other stat failure goes on to the read below,
    // whose reader reports the problem.
    if (::stat(file_.c_str(), &info) != 0 && errno == ENOENT) {
        // The rules are dropped the first time the file is found gone, and not cleared again while
        // it stays gone. Removing the file therefore leaves no rule in force.
        if (!seenMissing_) {
            rules_.clear();
            problems_.clear();
            fileProblem_.clear();
            seenText_.clear();
        }
        seenMissing_ = true;
        return;
    }
    // The same file, unchanged for a while: nothing to read. A file written within the last
    // second may have changed again within the clock's grain, so it is read and compared.
    const Stamp stamp{info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    // Counts whole seconds since the last write. A file written at 100 and checked at 101 gives 1,
    // which is not settled, so it is read and compared even with the same stamp.
    const bool settled = std::time(nullptr) - info.st_mtim.tv_sec > 1;
    if (!seenMissing_ && seenStamp_ && *seenStamp_ == stamp && settled) return;
    const EditedFileText read = readEditedFile(file_, kMaxFileBytes);
    const std::string text = read.text.value_or(std::string());
    // Text equal to the last text seen needs no parsing. After a missing spell, or on the first
    // read with no stamp yet, the text is parsed whatever it holds.
    const bool same = !seenMissing_ && seenStamp_ && read.text && text == seenText_;
    seenMissing_ = false;
    // The stamp is stored even when the text is the same, so next time the stamp test alone skips
    // a settled, unchanged file.
    seenStamp_ = stamp;
    if (same) return;
    // seenText_ is updated even when parsing fails below, so the same broken text is not parsed
    // and reported again.
    seenText_ = text;
    std::string problem;
    std::vector<std::string> problems;
    std::optional<std::vector<WatchRule>> rules = rulesIn(file_, read, problem, problems);
    if (!rules) {
        // A file being edited by hand may not read for a moment: the rules in force stay.
        if (problem != fileProblem_ && say_)
            say_(problem + "; the rules read before stay in force");
        // fileProblem_ keeps the last problem, so `say_` above speaks only when the problem
        // changes. problems_ is replaced by that one line either way.
        fileProblem_ = problem;
        problems_ = {problem + "; the rules read before stay in force"};
        return;
    }
    // This is said once when a file that did not read reads again, since fileProblem_ is set only
    // while it does not.
    if (!fileProblem_.empty() && say_) say_(file_.string() + " reads again");
    fileProblem_.clear();
    problems_ = std::move(problems);
    rules_ = std::move(*rules);
}

std::vector<WatchRule> WatchRuleStore::rules() {
    std::lock_guard lock(mutex_);
    // Each getter reads the file again if it changed, so a hand edit is seen on the next call.
    reloadLocked();
    return rules_;
}

std::vector<std::string> WatchRuleStore::problems() {
    std::lock_guard lock(mutex_);
    reloadLocked();
    return problems_;
}

std::string WatchRuleStore::fileProblem() {
    std::lock_guard lock(mutex_);
    reloadLocked();
    return fileProblem_;
}

void WatchRuleStore::onProblem(std::function<void(const std::string&)> say) {
    std::lock_guard lock(mutex_);
    say_ = std::move(say);
    reloadLocked();
    // Reloads with the callback in place, then says any file problem that stands.
    if (!fileProblem_.empty() && say_) say_(fileProblem_ + "; no rule is in force until it reads");
}

bool WatchRuleStore::writeLocked(const std::vector<WatchRule>& rules, std::string& why) {
    std::error_code error;
    // A missing state folder is created. Its error is ignored, because a failed write below
    // reports the file instead.
    std::filesystem::create_directories(file_.parent_path(), error);
    if (!replaceFileBytes(file_, watchRulesJson(rules))) {
        why = "cannot write " + file_.string();
        return false;
    }
    // The cache takes the written rules at once, so rules() returns them before the file is read
    // back.
    rules_ = rules;
    problems_.clear();
    fileProblem_.clear();
    seenStamp_.reset();  // read back at the next look, as any change is
    return true;
}

std::optional<std::vector<WatchRule>> WatchRuleStore::readForChange(std::string& why) {
    const EditedFileText read = readEditedFile(file_, kMaxFileBytes);
    // No file reads as no rules, so the first add creates the file.
    if (read.missing) return std::vector<WatchRule>();
    std::string problem;
    std::vector<std::string> problems;
    std::optional<std::vector<WatchRule>> rules = rulesIn(file_, read, problem, problems);
    // A rule left out now would be gone for good once the file is written without it.
    if (rules && !problems.empty()) problem = file_.string() + ": " + problems.front();
    // Both a file that does not read and a single rule in it that does not read stop the change.
    // Only the first rule problem is named.
    if (!problem.empty()) {
        why = problem + "; fix it by hand first (nothing was changed)";
        return std::nullopt;
    }
    return rules;
}

WatchRuleStore::Change WatchRuleStore::add(WatchRule rule, std::string& why) {
    // The edit lock is taken before the mutex, and both are held through the read and the write.
    // This stops another thread, or a process honouring the lock, from changing the file between
    // them.
    const EditLock edit(file_);
    if (!edit.held()) {
        why = edit.problem();
        return Change::NotWritten;
    }
    std::lock_guard lock(mutex_);
    std::optional<std::vector<WatchRule>> rules = readForChange(why);
    if (!rules) return Change::FileUnreadable;
    // Names are compared exactly, so "Evening" and "evening" are two different rules.
    for (const WatchRule& existing : *rules) {
        if (existing.name == rule.name) {
            why = "a rule named \"" + rule.name + "\" exists already";
            return Change::NameTaken;
        }
    }
    rules->push_back(std::move(rule));
    return writeLocked(*rules, why) ? Change::Done : Change::NotWritten;
}

WatchRuleStore::Change WatchRuleStore::remove(const std::string& name, std::string& why) {
    const EditLock edit(file_);
    if (!edit.held()) {
        why = edit.problem();
        return Change::NotWritten;
    }
    std::lock_guard lock(mutex_);
    std::optional<std::vector<WatchRule>> rules = readForChange(why);
    if (!rules) return Change::FileUnreadable;
    // Every rule with the name is removed, though readWatchRules leaves at most one rule per name.
    const auto gone = std::remove_if(rules->begin(), rules->end(),
                                     [&](const WatchRule& rule) { return rule.name == name; });
    // remove_if returns end when nothing matched.
    if (gone == rules->end()) {
        why = "no rule is named \"" + name + "\"";
        return Change::NoSuchRule;
    }
    rules->erase(gone, rules->end());
    return writeLocked(*rules, why) ? Change::Done : Change::NotWritten;
}
