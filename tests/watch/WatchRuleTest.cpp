// Title patterns and the rules' file.
#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"
#include "watch/WatchRuleFile.h"

namespace {

TEST(TitlePattern, MatchesAsPeopleMeanIt) {
    struct Case {
        const char* pattern;
        const char* title;
        bool matches;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"final", "The FINAL round", true},
             {"ÉTÉ", "l'été indien", true},  // case folded beyond ASCII
             {"电影", "今晚 电影 一", true},
             {"电影", "今晚 音乐", false},
             {"a.b", "axb", false},  // plain text is taken literally
             {"a.b", "a.b", true},
             {"re:^第\\d+集$", "第12集", true},
             {"re:^第\\d+集$", "预告 第12集", false},
             {"re:final|semi", "SEMI final", true},
         }) {
        std::string why;
        const auto pattern = TitlePattern::compile(c.pattern, why);
        ASSERT_TRUE(pattern) << c.pattern << ": " << why;
        EXPECT_EQ(pattern->matches(c.title), c.matches) << c.pattern << " / " << c.title;
    }
}

TEST(TitlePattern, RefusesWhatCannotWorkAndBoundsWhatCouldRunAway) {
    std::string why;
    for (const std::string& bad : {std::string(""), std::string("re:"), std::string("re:(unclosed"),
                                   std::string(300, 'x'), std::string("two\nlines")}) {
        EXPECT_FALSE(TitlePattern::compile(bad, why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    // Catastrophic backtracking on a long title: PCRE2's match limit ends it with no match.
    const auto runaway = TitlePattern::compile("re:(a+)+$", why);
    ASSERT_TRUE(runaway);
    EXPECT_FALSE(runaway->matches(std::string(900, 'a') + "!"));
    EXPECT_TRUE(runaway->matches("aaa"));
}

TEST(WatchRules, AreCheckedAsTheyAreMade) {
    std::string why;
    EXPECT_TRUE(makeWatchRule("r", {"1000"}, "", "x", "", why));
    EXPECT_TRUE(makeWatchRule("r", {}, "2-4", "x", "both", why));
    EXPECT_FALSE(makeWatchRule("r", {"1000"}, "2-4", "x", "notify", why));  // both kinds
    EXPECT_FALSE(makeWatchRule("r", {}, "", "x", "notify", why));           // neither
    EXPECT_FALSE(makeWatchRule("r", {"12a"}, "", "x", "notify", why));
    EXPECT_FALSE(makeWatchRule("r", {}, "0-3", "x", "notify", why));
    EXPECT_FALSE(makeWatchRule("", {"1"}, "", "x", "notify", why));
    EXPECT_FALSE(makeWatchRule("r", {"1"}, "", "x", "shout", why));
    const auto rule = makeWatchRule("r", {}, "2-4", "x", "record", why);
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->covers("9", 3));
    EXPECT_FALSE(rule->covers("9", 5));
    EXPECT_TRUE(rule->records());
    EXPECT_FALSE(rule->notifies());
}

TEST(WatchRuleStore, KeepsRulesInAFileReadAgainWhenItChanges) {
    TempDir state;
    WatchRuleStore store(state.path());
    std::string why;
    EXPECT_TRUE(store.rules().empty());
    using Change = WatchRuleStore::Change;
    ASSERT_EQ(store.add(*makeWatchRule("films", {}, "1-2", "电影", "notify", why), why),
              Change::Done)
        << why;
    ASSERT_EQ(store.add(*makeWatchRule("final", {"1000"}, "", "re:final", "both", why), why),
              Change::Done);
    EXPECT_EQ(store.add(*makeWatchRule("films", {"1"}, "", "x", "", why), why), Change::NameTaken);
    EXPECT_NE(why.find("exists"), std::string::npos);

    // Another store on the same folder (the shell tool beside the relay) sees them.
    WatchRuleStore other(state.path());
    ASSERT_EQ(other.rules().size(), 2u);
    EXPECT_EQ(other.rules()[1].rooms, std::vector<std::string>{"1000"});
    EXPECT_EQ(other.rules()[1].action, WatchAction::Both);

    // Edited by hand: one good rule, one that does not read.
    {
        std::ofstream file(watchRuleFile(state.path()), std::ios::trunc);
        file << R"({"rules":[{"name":"a","rooms":["7"],"title":"x"},)"
             << R"({"name":"b","pages":"9-1","title":"y"}]})";
    }
    ASSERT_EQ(store.rules().size(), 1u);
    EXPECT_EQ(store.rules()[0].name, "a");
    ASSERT_EQ(store.problems().size(), 1u);
    EXPECT_NE(store.problems()[0].find("\"b\""), std::string::npos);

    // A rule that did not read would be lost by a rewrite: no change is made until it reads.
    EXPECT_EQ(store.remove("a", why), Change::FileUnreadable);
    EXPECT_NE(why.find("\"b\""), std::string::npos) << why;

    // Half-written by an editor: the rules in force stay, the file is never rewritten, and
    // the problem names the file, line and column.
    const std::string half = "{\"rules\":[\n  {\"na";
    { std::ofstream(watchRuleFile(state.path()), std::ios::trunc) << half; }
    EXPECT_EQ(store.rules().size(), 1u);
    EXPECT_NE(store.fileProblem().find("watch-rules.json: line 2, column"), std::string::npos)
        << store.fileProblem();
    EXPECT_EQ(store.add(*makeWatchRule("new", {"1"}, "", "x", "", why), why),
              Change::FileUnreadable);
    EXPECT_NE(why.find("line 2"), std::string::npos) << why;
    EXPECT_EQ(store.remove("a", why), Change::FileUnreadable);
    EXPECT_EQ(state.read("watch-rules.json"), half);

    {
        std::ofstream(watchRuleFile(state.path()), std::ios::trunc)
            << R"({"rules":[{"name":"a","rooms":["7"],"title":"x"}]})";
    }
    EXPECT_EQ(store.remove("a", why), Change::Done) << why;
    EXPECT_EQ(store.remove("a", why), Change::NoSuchRule);
    EXPECT_TRUE(other.rules().empty());
}

}  // namespace
