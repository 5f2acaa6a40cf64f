#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PageRange.h"
#include "watch/TitlePattern.h"

enum class WatchAction { Notify, Record, Both };

std::optional<WatchAction> parseWatchAction(std::string_view text);
std::string_view watchActionName(WatchAction action);

// "Tell me (and maybe record) when a title matching this starts in these rooms, or in any
// room of these pages."
struct WatchRule {
    std::string name;
    std::vector<std::string> rooms;  // empty when the rule covers pages
    std::optional<PageRange> pages;
    TitlePattern pattern;
    WatchAction action = WatchAction::Notify;

    // Whether the rule covers the room, seen on `page`.
    bool covers(const std::string& room, int page) const;
    bool notifies() const { return action != WatchAction::Record; }
    bool records() const { return action != WatchAction::Notify; }
};

// Checks a rule's parts as a user gives them; nothing and `why` in one sentence otherwise.
// Names are 1-64 printable bytes; rooms 1-20 digits, at most 1000 of them.
std::optional<WatchRule> makeWatchRule(const std::string& name, std::vector<std::string> rooms,
                                       const std::string& pages, const std::string& title,
                                       const std::string& action, std::string& why);
