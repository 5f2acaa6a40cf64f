// trovelin-cli run as a user runs it, against the fake service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExternalTools.h"
#include "support/FakeService.h"

namespace {

struct RunResult {
    int status;
    std::string out;
};

RunResult runCli(const std::string& arguments) {
    // The arguments are joined onto the binary path as one command string. The tests below also
    // find standard-error lines in the captured output.
    const CommandRun run = runCommand(std::string(TROVELIN_CLI_PATH) + " " + arguments);
    return {run.status, run.output};
}

TEST(TrovelinCli, ResolvePrintsRoomTabAddress) {
    FakeService service;
    service.setRoomAnswer("9", "jsonp3({\"hls\":\"\xE4\xB8\xAD\\/x\",\"a\":1})");
    const RunResult all = runCli("resolve --hls-host " + service.hostPort() + " 123 9");
    EXPECT_EQ(all.status, 0);
    // One line per room, in argument order. For room 9, the escaped slash in the answer's hls
    // value comes out unescaped.
    EXPECT_EQ(all.out, "123\t" + FakeService::addressOf("123") + "\n9\t\xE4\xB8\xAD/x\n");

    service.setRoomAnswer("404", "not found");
    // Flags may follow the rooms.
    const RunResult some = runCli("resolve 404 5 --hls-host " + service.hostPort());
    EXPECT_EQ(some.status, 1);
    // A room with no address prints an empty address and makes the exit status 1, but the other
    // rooms are still printed.
    EXPECT_EQ(some.out, "404\t\n5\t" + FakeService::addressOf("5") + "\n");
}

TEST(TrovelinCli, PagePrintsTheRows) {
    FakeService service;
    service.setPageAnswer(
        2, "{\"data\":{\"data\":[{\"name\":\"n\",\"desc\":\"\xE4\xB8\xAD\",\"sid\":5}]}}");
    const RunResult page =
        runCli("page 2 --page-host " + service.hostPort() + " --relay-host relay.test");
    EXPECT_EQ(page.status, 0);
    // Fields are the row's number on the page, the sid, the desc, the name, and the permanent
    // relay link.
    EXPECT_EQ(page.out, "1\t5\t\xE4\xB8\xAD\tn\thttp://relay.test/dl/yy1.php?t=5\n");
    // A page with no answer set prints nothing.
    EXPECT_EQ(runCli("page --page-host " + service.hostPort() + " 3").out, "");
    EXPECT_EQ(runCli("page two").status, 2);
}

TEST(TrovelinCli, ControlBytesNeverSplitAField) {
    FakeService service;
    service.setRoomAnswer("7", "jsonp3({\"hls\":\"http:\\/\\/x\\/a\\r\\nb\\tc\",\"code\":0})");
    const RunResult resolved = runCli("resolve --hls-host " + service.hostPort() + " 7");
    // Each control byte becomes a space: "\r\n" turns into two spaces and "\t" into one, so
    // "a\r\nb\tc" prints as "a  b c" on one line.
    EXPECT_EQ(resolved.out, "7\thttp://x/a  b c\n");
    service.setPageAnswer(1,
                          "{\"data\":{\"data\":[{\"name\":\"a\\tb\",\"desc\":\"x\\r\\n"
                          "#EXTINF:-1,evil\",\"sid\":5}]}}");
    EXPECT_EQ(runCli("page 1 --page-host " + service.hostPort() + " --relay-host r").out,
              "1\t5\tx  #EXTINF:-1,evil\ta b\thttp://r/dl/yy1.php?t=5\n");
    const RunResult playlist =
        runCli("playlist --pages 1 --page-host " + service.hostPort() + " --relay-host r");
    // In the playlist, the comma in the title becomes a full-width comma, in both tvg-name and the
    // entry's display text.
    EXPECT_EQ(playlist.out,
              "#EXTM3U x-tvg-url=\"http://r/epg.xml?pages=1\"\n"
              "#EXTINF:-1 tvg-id=\"5.yy\" tvg-name=\"x  #EXTINF:-1，evil\" tvg-chno=\"1\" "
              "group-title=\"YY影视轮播\",x  #EXTINF:-1，evil【5】\nhttp://r/dl/yy1.php?t=5\n");
}

// Splits output into its lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // Splits on '\n' without a trailing empty line: "a\nb\n" gives {"a","b"}. Text without a final
    // break keeps its last piece, and empty text gives no lines.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        // When no break remains, end is npos, substr takes the rest, and at jumps to the end.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The fields of a tab-separated line, the milliseconds left out as they vary.
std::vector<std::string> checkFields(const std::string& line) {
    std::vector<std::string> fields;
    // Every tab starts a new field, so a line ending in a tab yields a final empty field.
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    // Only 5-field lines lose index 3: "1\talive\t200\t37\turl" becomes {"1","alive","200","url"}.
    if (fields.size() == 5) fields.erase(fields.begin() + 3);
    return fields;
}

TEST(TrovelinCli, CheckTellsAliveOfflineAndDeadInInputOrder) {
    FakeService service;
    for (const char* room : {"1", "2", "3", "4"}) service.setRoomLive(room);
    service.setRoomAnswer("5", "no address here");
    service.setStreamAnswer("2", 404, "not here");
    service.setStreamAnswer("3", 200, "<html>not a playlist</html>");
    service.setStreamAnswer("4", 200, "#EXTM3U\n", 3000);  // slow: answers after the others
    // --jobs 4 lets room 4's slow answer overlap the others.
    const RunResult run = runCli("check --jobs 4 --hls-host " + service.hostPort() + " 4 1 2 3 5");
    // Any room that is not alive makes the exit status 1.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    using F = std::vector<std::string>;
    // Room 4 answers last but is printed first, because the lines follow the input order.
    EXPECT_EQ(checkFields(lines[0]), (F{"4", "alive", "200", service.liveUrlOf("4")}));
    EXPECT_EQ(checkFields(lines[1]), (F{"1", "alive", "200", service.liveUrlOf("1")}));
    EXPECT_EQ(checkFields(lines[2]), (F{"2", "dead", "404", service.liveUrlOf("2")}));
    // An answer with status 200 that is not a playlist still counts as dead.
    EXPECT_EQ(checkFields(lines[3]), (F{"3", "dead", "200", service.liveUrlOf("3")}));
    EXPECT_EQ(checkFields(lines[4]), (F{"5", "offline", "no-address", ""}));

    const RunResult alive = runCli("check --json --hls-host " + service.hostPort() + " 1");
    EXPECT_EQ(alive.status, 0);
    // rfind from 0 checks a prefix; the ms value after it varies.
    EXPECT_EQ(alive.out.rfind("{\"room\":\"1\",\"state\":\"alive\",\"status\":\"200\",\"ms\":", 0),
              0u)
        << alive.out;
    EXPECT_NE(alive.out.find(",\"address\":\"" + service.liveUrlOf("1") + "\"}\n"),
              std::string::npos);

    // A stream slower than the timeout is dead, and the check does not wait for it.
    const RunResult slow = runCli("check --timeout 1 --hls-host " + service.hostPort() + " 4");
    // With --timeout 1, room 4's 3000 ms answer is given up on as "no-answer".
    EXPECT_EQ(checkFields(linesOf(slow.out)[0]),
              (F{"4", "dead", "no-answer", service.liveUrlOf("4")}));
}

// A stream behind a certificate nobody vouches for is an error of the path, not a dead room;
// --insecure checks it as before.
TEST(TrovelinCli, ARefusedCertificateIsAnErrorNotADeadRoom) {
    FakeService service;
    FakeService cdn(true);  // self-signed
    service.setRoomAddress("6", cdn.liveUrlOf("6"));
    using F = std::vector<std::string>;
    const RunResult refused = runCli("check --hls-host " + service.hostPort() + " 6");
    EXPECT_EQ(refused.status, 1);
    const std::vector<std::string> lines = linesOf(refused.out);
    ASSERT_EQ(lines.size(), 2u) << refused.out;
    // The standard-error line comes first, ahead of the room's row.
    EXPECT_EQ(lines[0],
              "trovelin-cli: the service at " + cdn.liveUrlOf("6") + " could not be reached: tls");
    // The row's state is "error" with reason "tls", not "dead".
    EXPECT_EQ(checkFields(lines[1]), (F{"6", "error", "tls", cdn.liveUrlOf("6")}));
    const RunResult insecure = runCli("check --insecure --hls-host " + service.hostPort() + " 6");
    EXPECT_EQ(insecure.status, 0);
    EXPECT_EQ(checkFields(linesOf(insecure.out).at(0)),
              (F{"6", "alive", "200", cdn.liveUrlOf("6")}));
}

TEST(TrovelinCli, JobsBoundTheRoomsCheckedAtOnce) {
    FakeService service;
    std::string rooms;
    for (int room = 1; room <= 12; ++room) {
        service.setRoomLive(std::to_string(room));
        rooms += " " + std::to_string(room);
    }
    // A 100 ms delay keeps each check open long enough for the checks to overlap.
    service.setAnswerDelayMs(100);
    const RunResult run = runCli("check --jobs 3 --hls-host " + service.hostPort() + rooms);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(linesOf(run.out).size(), 12u);
    // At least 2 shows the checks run in parallel; at most 3 shows --jobs holds them back.
    EXPECT_GE(service.maxConcurrentRequests(), 2);
    EXPECT_LE(service.maxConcurrentRequests(), 3);
}

TEST(TrovelinCli, PlaylistOfPagesPermanentResolvedOrAliveOnly) {
    FakeService service;
    service.setPageAnswer(
        1,
        R"({"data":{"data":[{"name":"a","desc":"A","sid":1},{"name":"b","desc":"B","sid":2}]}})");
    service.setPageAnswer(2, R"({"data":{"data":[{"name":"c","desc":"C","sid":3}]}})");
    for (const char* room : {"1", "2", "3"}) service.setRoomLive(room);
    service.setStreamAnswer("2", 500, "");
    const std::string hosts =
        " --page-host " + service.hostPort() + " --hls-host " + service.hostPort();
    int number = 0;
    // The entries of one playlist count from 1; each playlist below starts its own.
    auto entry = [&](const std::string& title, const std::string& room, const std::string& url) {
        return "#EXTINF:-1 tvg-id=\"" + room + ".yy\" tvg-name=\"" + title + "\" tvg-chno=\"" +
               std::to_string(++number) + "\" group-title=\"YY影视轮播\"," + title + "【" + room +
               "】\n" + url + "\n";
    };
    // Resets the numbering, so it must be called before each playlist's entries. The default relay
    // is used when no --relay-host is given.
    auto header = [&](const std::string& pages, const std::string& relay = "127.0.0.1:8866") {
        number = 0;
        return "#EXTM3U x-tvg-url=\"http://" + relay + "/epg.xml?pages=" + pages + "\"\n";
    };
    auto permanent = [](const std::string& room) {
        return "http://relay.lan:8866/dl/yy1.php?t=" + room;
    };
    std::string expected = header("1-2", "relay.lan:8866");
    expected += entry("A", "1", permanent("1"));
    expected += entry("B", "2", permanent("2"));
    expected += entry("C", "3", permanent("3"));
    EXPECT_EQ(runCli("playlist --pages 1-2 --relay-host relay.lan:8866" + hosts).out, expected);
    expected = header("1", "relay.lan:8866");
    // With --proxy, each entry points at the relay's /live/<room>.m3u8 instead of the permanent
    // link.
    expected += entry("A", "1", "http://relay.lan:8866/live/1.m3u8");
    expected += entry("B", "2", "http://relay.lan:8866/live/2.m3u8");
    EXPECT_EQ(runCli("playlist --pages 1 --proxy --relay-host relay.lan:8866" + hosts).out,
              expected);
    // --proxy and --resolve together are refused with status 2.
    EXPECT_EQ(runCli("playlist --pages 1 --proxy --resolve" + hosts).status, 2);
    expected = header("1-2");
    expected += entry("A", "1", service.liveUrlOf("1"));
    expected += entry("B", "2", service.liveUrlOf("2"));
    expected += entry("C", "3", service.liveUrlOf("3"));
    EXPECT_EQ(runCli("playlist --pages 1-2 --resolve" + hosts).out, expected);
    expected = header("1-2");
    expected += entry("A", "1", service.liveUrlOf("1"));
    expected += entry("C", "3", service.liveUrlOf("3"));
    // --alive-only drops room 2, whose stream answers 500.
    EXPECT_EQ(runCli("playlist --pages 1-2 --alive-only --resolve" + hosts).out, expected);
    // Page ranges starting at 0, running past the allowed end, or running backwards are refused
    // with status 2.
    EXPECT_EQ(runCli("playlist --pages 0-2" + hosts).status, 2);
    EXPECT_EQ(runCli("playlist --pages 1-65" + hosts).status, 2);
    EXPECT_EQ(runCli("playlist --pages 3-1" + hosts).status, 2);
}

// The guide of the pages from one fetch: each room a channel with its title now on.
TEST(TrovelinCli, GuideOfPages) {
    FakeService service;
    service.setPageAnswer(
        1,
        R"({"data":{"data":[{"name":"阿明","desc":"雪山 <1> & 2","sid":1},{"name":"b","desc":"B","sid":1}]}})");
    const RunResult run = runCli("epg --pages 1 --page-host " + service.hostPort());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << run.out;
    // The channel's first display name is the escaped desc, and the second is the streamer's name.
    EXPECT_NE(run.out.find(
                  "<channel id=\"1.yy\">\n    <display-name>雪山 &lt;1&gt; &amp; 2</display-name>\n"
                  "    <display-name>阿明</display-name>"),
              std::string::npos)
        << run.out;
    // Searches for a second channel element after the first "1.yy"; sid 1 appears twice on the
    // page.
    EXPECT_EQ(run.out.find("<channel id=\"1.yy\">", run.out.find("1.yy") + 1), std::string::npos)
        << "a room listed twice is one channel";
    EXPECT_NE(run.out.find("channel=\"1.yy\">\n    <title>雪山 &lt;1&gt; &amp; 2</title>"),
              std::string::npos);
    if (haveXmltvValidator()) {
        std::string report;
        EXPECT_TRUE(xmltvValidates(run.out, report)) << report;
    }
    EXPECT_EQ(runCli("epg --page-host " + service.hostPort()).status, 2) << "--pages is needed";
}

TEST(TrovelinCli, UsageErrors) {
    EXPECT_EQ(runCli("").status, 2);
    EXPECT_EQ(runCli("resolve").status, 2);
    EXPECT_EQ(runCli("frobnicate 1").status, 2);
    const RunResult wrong = runCli("resolve --no-such-flag 1");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_FALSE(wrong.out.empty());
    // --help is the one case here that exits 0.
    EXPECT_EQ(runCli("--help").status, 0);
}

}  // namespace

namespace {

// With the service unreachable, no room passes for offline and the user is told why.
TEST(TrovelinCli, AnUnreachableServiceIsSaidOnStandardError) {
    // The fake is destroyed as the lambda returns, and only its port number is kept.
    const std::string nowhere = "127.0.0.1:" + std::to_string([] {
                                    FakeService gone;
                                    return gone.port();
                                }());
    const RunResult check = runCli("check --hls-host " + nowhere + " 5 6");
    EXPECT_EQ(check.status, 1);
    // No room passes for offline: both report "error" with reason "unreachable".
    EXPECT_NE(check.out.find("5\terror\tunreachable\t"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("6\terror\tunreachable\t"), std::string::npos) << check.out;
    const std::string said =
        "trovelin-cli: the service at " + nowhere + " could not be reached: unreachable\n";
    EXPECT_NE(check.out.find(said), std::string::npos) << check.out;
    // Equal first and last positions mean the message was printed exactly once.
    EXPECT_EQ(check.out.find(said), check.out.rfind(said));  // once, however many rooms

    FakeService down;
    // A service that is down answers every request with 503, reported as "http-503" for both
    // resolve and page.
    down.setServiceDown(true);
    const RunResult resolve = runCli("resolve --hls-host " + down.hostPort() + " 5");
    EXPECT_EQ(resolve.status, 1);
    EXPECT_NE(resolve.out.find("could not be reached: http-503\n"), std::string::npos)
        << resolve.out;
    const RunResult page = runCli("page 1 --page-host " + down.hostPort());
    EXPECT_NE(page.out.find("could not be reached: http-503\n"), std::string::npos) << page.out;
}

}  // namespace
