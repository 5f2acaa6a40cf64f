/*
 * Drives looks at the service's category pages as a resumable step machine. Each step call either
 * waits for the next look or reads pending pages in order, within a token bucket of page requests
 * per minute. Rows feed ProgrammeStarts, and each start that a rule covers and matches goes to the
 * starts callback. A refusal or an unreachable service ends the look early and doubles the
 * backoff, while a look read to the end clears it. backoff_ and trouble_ are shared under figures_
 * with state() and backoff().
 */
#include "watch/WatchPoller.h"

#include <algorithm>
#include <set>

#include "text/Charset.h"

namespace {

using std::chrono::milliseconds;

// Answers that mean "you ask too often" or "not you": wait longer before the next look.
bool refusal(int status) { return status == 403 || status == 412 || status == 429; }

std::string seconds(milliseconds span) {
    // Rounds up to whole seconds: 1500 ms gives "2 s".
    return std::to_string((span.count() + 999) / 1000) + " s";
}

}  // namespace

WatchPoller::WatchPoller(WatchConfig config, WatchPageSource& source, Rules rules, Starts starts,
                         Say say, std::uint32_t seed)
    : config_(config),
      source_(source),
      rules_(std::move(rules)),
      starts_(std::move(starts)),
      say_(std::move(say)),
      random_(seed),
      tokens_(std::max(1, config.pageRequestsPerMinute)) {}

std::vector<int> WatchPoller::pagesNeeded(const std::vector<WatchRule>& rules) const {
    std::set<int> pages;
    for (const WatchRule& rule : rules) {
        const int first = rule.pages ? rule.pages->first : 1;
        const int last = rule.pages ? rule.pages->last : config_.searchPages;
        // A rule without a range searches pages 1..searchPages; the set merges overlaps and sorts
        // them.
        for (int page = first; page <= last && page > 0; ++page) pages.insert(page);
    }
    return {pages.begin(), pages.end()};
}

std::chrono::milliseconds WatchPoller::jittered(milliseconds interval) {
    // With a jitter of 0.2 and an interval of 60000 ms, looks fall between 48000 and 72000 ms
    // apart.
    std::uniform_real_distribution<double> spread(1 - config_.jitter, 1 + config_.jitter);
    return milliseconds(
        static_cast<long long>(static_cast<double>(interval.count()) * spread(random_)));
}

void WatchPoller::refill(Clock::time_point now) {
    const double perMs = config_.pageRequestsPerMinute / 60000.0;
    const double capacity = std::max(1, config_.pageRequestsPerMinute);
    // The first call only records the time. After that, 30 requests a minute add 0.0005 tokens per
    // ms, so 2000 ms adds one, up to capacity.
    if (started_) {
        const double elapsed = static_cast<double>(
            std::chrono::duration_cast<milliseconds>(now - refilledAt_).count());
        tokens_ = std::min(capacity, tokens_ + elapsed * perMs);
    }
    started_ = true;
    refilledAt_ = now;
}

WatchPoller::Clock::time_point WatchPoller::nextToken(Clock::time_point now) const {
    const double perMs = std::max(1, config_.pageRequestsPerMinute) / 60000.0;
    // This is the time until the bucket reaches one token, plus 1 ms so the next refill finds it
    // whole: 0.4 tokens at 30 a minute gives 1201 ms.
    return now + milliseconds(static_cast<long long>((1 - tokens_) / perMs) + 1);
}

void WatchPoller::startLook(Clock::time_point) {
    // Rules are read once per look, so a change takes effect from the next look.
    lookRules_ = rules_();
    const std::vector<int> pages = pagesNeeded(lookRules_);
    pending_.assign(pages.begin(), pages.end());
    searchOnly_.clear();
    wantedRooms_.clear();
    for (const WatchRule& rule : lookRules_) {
        // Rules without a page range name rooms by number and search the default pages.
        if (!rule.pages) wantedRooms_.insert(rule.rooms.begin(), rule.rooms.end());
    }
    // searchOnly_ ends up as the pages no ranged rule needs, read only to find those rooms.
    searchOnly_.insert(pages.begin(), pages.end());
    for (const WatchRule& rule : lookRules_) {
        if (!rule.pages) continue;
        for (int page = rule.pages->first; page <= rule.pages->last && page > 0; ++page)
            searchOnly_.erase(page);
    }
    programmes_.beginLook();
    looking_ = true;
}

void WatchPoller::endLook(Clock::time_point now, bool whole) {
    programmes_.endLook(whole);
    looking_ = false;
    pending_.clear();
    ++looks_;
    const milliseconds backoff = this->backoff();
    // The backoff, when set, replaces the jittered interval.
    nextLook_ = now + (backoff.count() > 0 ? backoff : jittered(config_.interval));
}

WatchPoller::Clock::time_point WatchPoller::step(Clock::time_point now) {
    if (!looking_) {
        if (now < nextLook_) return nextLook_;
        // pending_ keeps the pages still to read from one step call to the next.
        startLook(now);
    }
    while (!pending_.empty()) {
        const int number = pending_.front();
        // A page the cache has fresh costs nothing; one to fetch waits for the budget.
        const milliseconds maxAge = config_.interval / 2;
        refill(now);
        // The page stays pending, and the look resumes when a token is due.
        if (tokens_ < 1) return nextToken(now);
        WatchPage page = source_.page(number, maxAge);
        // Only a real request spends a token.
        if (page.fetched) {
            ++requests_;
            tokens_ -= 1;
        }
        pending_.pop_front();
        const std::string trouble = troubleOf(page.outcome);
        if (refusal(page.outcome.status) || !trouble.empty()) {
            const std::string why =
                refusal(page.outcome.status)
                    ? "the service refused (" + std::to_string(page.outcome.status) + ")"
                    : "the service could not be reached (" + trouble + ")";
            bool first = false;
            {
                std::lock_guard lock(figures_);
                // The backoff doubles from twice the interval up to longestBackoff: for a 60 s
                // interval, that is 120 s, then 240 s, and so on.
                backoff_ = std::min(config_.longestBackoff,
                                    backoff_.count() > 0 ? backoff_ * 2 : config_.interval * 2);
                // Only the first trouble after a good look is reported; later ones just replace
                // the text.
                first = trouble_.empty();
                trouble_ = why;
            }
            if (first) say_("watch: " + why + "; looking less often until it answers");
            // Ending the look as not whole keeps ProgrammeStarts from counting misses on a
            // cut-short look.
            endLook(now, false);
            return nextLook_;
        }
        for (const ProgrammeStarts::Start& start : programmes_.observe(number, page.rows)) {
            if (everyStart_) everyStart_(start);
            for (const WatchRule& rule : lookRules_) {
                if (rule.covers(start.room, start.page) && rule.pattern.matches(start.title))
                    starts_(rule, start);
            }
        }
        // Every room named by number found, the pages read only to find them are spared.
        const bool allFound =
            std::all_of(wantedRooms_.begin(), wantedRooms_.end(),
                        [&](const std::string& room) { return programmes_.seenThisLook(room); });
        if (allFound) {
            // The remaining search-only pages are dropped; pages a ranged rule needs are still
            // read.
            std::erase_if(pending_, [&](int page) { return searchOnly_.count(page) > 0; });
        }
    }
    // Every pending page was read without trouble, so the backoff resets.
    bool recovered = false;
    {
        std::lock_guard lock(figures_);
        recovered = !trouble_.empty();
        trouble_.clear();
        backoff_ = milliseconds(0);
    }
    if (recovered)
        say_("watch: the service answers again; looking every " + seconds(config_.interval));
    // A whole look lets rooms missing from pages that were read count towards off-air.
    endLook(now, true);
    return nextLook_;
}

std::string WatchPoller::state() const {
    std::lock_guard lock(figures_);
    // state() reports "ok" while no trouble is recorded.
    return trouble_.empty() ? "ok" : trouble_;
}

std::chrono::milliseconds WatchPoller::backoff() const {
    std::lock_guard lock(figures_);
    return backoff_;
}
