// The player's command line: how the path box is split, and what the player is given.
#include "sys/CommandLine.h"

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Gbk.h"
#include "support/TempDir.h"
#include "sys/QtSystem.h"

namespace {

// Each case lists which paths count as existing programs, so the split is tested without touching
// the file system.
TEST(CommandLine, SplitsAsThePlatformWould) {
    auto programs = [](std::initializer_list<const char*> names) {
        return [names](const std::filesystem::path& path) {
            for (const char* n : names) {
                if (path == n) return true;
            }
            return false;
        };
    };
    const CommandLine plain =
        splitCommandLine("/usr/bin/mpv http://a/b", programs({"/usr/bin/mpv"}));
    EXPECT_EQ(plain.program, "/usr/bin/mpv");
    EXPECT_EQ(plain.arguments, (std::vector<std::string>{"http://a/b"}));
    // Because the whole path with its blank is a known program, it is taken as the program rather
    // than being split at the blank.
    const CommandLine spaced =
        splitCommandLine("/opt/My Player/mpv http://a", programs({"/opt/My Player/mpv"}));
    EXPECT_EQ(spaced.program, "/opt/My Player/mpv");
    EXPECT_EQ(spaced.arguments, (std::vector<std::string>{"http://a"}));
    // A trailing blank gives no empty argument.
    const CommandLine emptyAddress = splitCommandLine("/usr/bin/mpv ", programs({"/usr/bin/mpv"}));
    EXPECT_TRUE(emptyAddress.arguments.empty());
    // With no known program the line splits at the first blank.
    const CommandLine unknown = splitCommandLine(G("请选择你的播放器路径 http://a"), programs({}));
    EXPECT_EQ(unknown.program, "请选择你的播放器路径");
    EXPECT_EQ(unknown.arguments, (std::vector<std::string>{"http://a"}));
    const CommandLine injected = splitCommandLine("mpv x;rm -rf /", programs({}));
    EXPECT_EQ(injected.program, "mpv");  // no shell: the rest are plain arguments
    EXPECT_EQ(injected.arguments, (std::vector<std::string>{"x;rm", "-rf", "/"}));
}

// A stand-in player that writes its arguments, each ended by a NUL, then renames the file
// into place, so that a reader sees all of them or nothing.
class StandInPlayer {
  public:
    // Each case builds its own player in a fresh TempDir, so an argv file left by one case cannot
    // satisfy the next.
    explicit StandInPlayer(const std::string& folder) {
        std::filesystem::create_directories(dir_.path() / folder);
        program_ = dir_.path() / folder / "player";
        // printf with a NUL after each word keeps blanks, quotes and leading dashes intact inside
        // arguments, and the rename from .tmp makes the file appear only once it is whole.
        dir_.write(folder + "/player",
                   "#!/bin/sh\nout=\"" + (dir_.path() / "argv").string() +
                       "\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                       "mv \"$out.tmp\" \"$out\"\n");
        // owner_all makes the script executable, which the starter needs to run it.
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& program() const { return program_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The arguments of the one run, once it has written them.
    std::vector<std::string> arguments() const {
        const std::filesystem::path argv = dir_.path() / "argv";
        std::vector<std::string> words;
        // A run that never writes within 10 s gives {"?"}, which differs from every expected list,
        // including an empty one.
        if (!QTest::qWaitFor([&] { return std::filesystem::exists(argv); }, 10000)) return {"?"};
        const std::string bytes = dir_.read("argv");
        // Each word ends with a NUL, so empty bytes give no words; "a\0b\0" gives {"a", "b"}.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            words.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        return words;
    }

  private:
    TempDir dir_;
    std::filesystem::path program_;
};

TEST(CommandLine, ThePlayerGetsTheAddressAsOneArgument) {
    struct Case {
        const char* name;
        const char* folder;
        bool quoted;
        std::string options;
        std::vector<GbkText> appended;
        std::vector<std::string> expected;
    };
    const std::string url = "http://x/a.m3u8";
    // Every case expects each appended entry to arrive as exactly one argument, unchanged, after
    // any options the user typed.
    const std::vector<Case> cases = {
        {"plain address", "bin", false, "", {url}, {url}},
        {"blanks and options stay in one argument",
         "bin",
         false,
         "",
         {url + " --script=/tmp/x.lua"},
         {url + " --script=/tmp/x.lua"}},
        {"a leading dash is no option of ours", "bin", false, "", {"-vf=x"}, {"-vf=x"}},
        {"no shell",
         "bin",
         false,
         "",
         {"http://x/;$(touch pwned)`touch pwned`"},
         {"http://x/;$(touch pwned)`touch pwned`"}},
        {"path with blanks", "My Player", false, "", {url}, {url}},
        {"quoted path with blanks", "My Player", true, "", {url}, {url}},
        {"the user's own option first", "My Player", false, " --fs", {url}, {"--fs", url}},
        {"no address", "bin", false, "", {}, {}},
    };
    QtProcessStarter starter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StandInPlayer player(c.folder);
        const std::string path = player.program().string();
        // For the option case the line is the path followed by " --fs", so the expected arguments
        // are {"--fs", url}.
        const std::string line = (c.quoted ? "\"" + path + "\"" : path) + c.options;
        starter.run(line, c.appended);
        EXPECT_EQ(player.arguments(), c.expected);
        // The shell case would have created pwned had its text been run.
        EXPECT_FALSE(std::filesystem::exists(player.folder() / "pwned"));
    }
    starter.run("/no/such/program x", {url});  // not reported
}

}  // namespace
