// The relay as a small web app and a guide source: the room browser, the watch page, the
// XMLTV guide and the playlists that point at it, over real sockets against the fake.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "RelayFixture.h"
#include "support/ExternalTools.h"
#include "support/HookReceiver.h"
#include "support/TempDir.h"

namespace {

// A title and a streamer written to break whatever they are put into.
const std::string kHostileTitle =
    "<b>x</b> \"q\" 'a' & <script>alert(1)</script>, two\xE2\x80\xA8lines";
// The streamer is an HTML tag with an event handler, so any output that is not escaped shows up as
// a literal "<img" in the checks below.
const std::string kHostileStreamer = "<img src=x onerror=alert(1)>";

// Builds a category-page answer in the shape the relay reads, with data.data as a list. Each
// triple is room, title, streamer in that order and becomes sid, desc and name. For {"11","t","s"}
// the dump is {"data":{"data":[{"desc":"t","name":"s","sid":"11"}]}}, since the keys print sorted
// and sid stays a string.
std::string pageOf(const std::vector<std::array<std::string, 3>>& rooms) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [room, title, streamer] : rooms) {
        rows.push_back({{"name", streamer}, {"desc", title}, {"sid", room}});
    }
    return nlohmann::json{{"data", {{"data", rows}}}}.dump();
}

// Every test starts from the same fake pages. Page 1 holds rooms 11, 12 and 13, with the hostile
// title first. Page 2 holds only room 21, whose title contains an ASCII comma.
class WebPlayerTest : public RelayTest {
  protected:
    void SetUp() override {
        service.setPageAnswer(1, pageOf({{"11", kHostileTitle, kHostileStreamer},
                                         {"12", "雪山电影", "阿明"},
                                         {"13", "海边", "Lin"}}));
        service.setPageAnswer(2, pageOf({{"21", "夜航, 第二部", "Z"}}));
    }
};

TEST_F(WebPlayerTest, HostileTitlesAreEscapedInHtmlXmlAndM3u) {
    startRelay();
    // The room browser and room 11's watch page must both carry the escaped text and a policy that
    // lets scripts load only from the relay itself.
    for (const std::string path : {"/", "/watch/11"}) {
        SCOPED_TRACE(path);
        const auto page = get(path);
        ASSERT_EQ(page->status, 200) << page->body;
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
                  std::string::npos);
        // All five HTML-special characters are escaped, the single quote as a numeric entity, so
        // the text can sit in quoted attributes as well as in element content.
        EXPECT_NE(page->body.find("&lt;b&gt;x&lt;/b&gt; &quot;q&quot; &#39;a&#39; &amp; "
                                  "&lt;script&gt;alert(1)&lt;/script&gt;"),
                  std::string::npos)
            << page->body;
        EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
        // The raw forms must be absent from the whole body, not merely escaped in one place.
        EXPECT_EQ(page->body.find("<b>x"), std::string::npos);
        EXPECT_EQ(page->body.find("<img"), std::string::npos);
        EXPECT_EQ(page->body.find("alert(1)</script>"), std::string::npos);
        EXPECT_EQ(page->body.find('\r'), std::string::npos);
    }

    // pages=1-2 asks for both pages at once, so the guide's channels cover rooms 11, 12, 13 and
    // 21.
    const auto guide = get("/epg.xml?pages=1-2");
    ASSERT_EQ(guide->status, 200) << guide->body;
    EXPECT_EQ(guide->get_header_value("Content-Type"), "application/xml");
    EXPECT_NE(guide->body.find("<title>&lt;b&gt;x&lt;/b&gt; &quot;q&quot; &#39;a&#39; &amp; "
                               "&lt;script&gt;"),
              std::string::npos)
        << guide->body;
    // The schema check runs only where the external validator is installed; elsewhere only the
    // substring checks apply.
    if (haveXmltvValidator()) {
        std::string report;
        EXPECT_TRUE(xmltvValidates(guide->body, report)) << report << guide->body;
    }

    // The playlist lists the same four rooms as the guide, each as an #EXTINF line followed by its
    // address line.
    const auto playlist = get("/playlist.m3u?pages=1-2");
    ASSERT_EQ(playlist->status, 200);
    std::set<std::string> lines;
    std::size_t count = 0;
    // Each pass takes the text up to the next line feed, stores it and moves at just past that
    // newline; count ends as the number of lines.
    for (std::size_t at = 0; at < playlist->body.size(); ++count) {
        const std::size_t end = playlist->body.find('\n', at);
        lines.insert(playlist->body.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(count, 1u + 2 * 4) << playlist->body;  // the header, then two lines a room
    // U+2028 has no place in code page 936: it arrives as "?" and can split no line.
    EXPECT_EQ(playlist->body.find("\xE2\x80\xA8"), std::string::npos) << "U+2028 splits lines";
    // Room 21's ASCII comma comes out as a full-width comma. The last comma on the line therefore
    // still separates the attributes from the display name, which ends with the room number in
    // brackets.
    EXPECT_NE(playlist->body.find(",夜航， 第二部【21】\n"), std::string::npos) << playlist->body;
    // Inside tvg-name, double quotes become full-width quotes so the quoted value cannot end
    // early. Angle brackets, ampersands and single quotes stay as they are, since M3U has no
    // markup, and the U+2028 shows as "?".
    EXPECT_NE(playlist->body.find("tvg-name=\"<b>x</b> ＂q＂ 'a' & <script>alert(1)</script>， "
                                  "two?lines\""),
              std::string::npos)
        << playlist->body;
}

// The playlist's entries, read back by a parser of their own: attributes and display name.
struct M3uEntry {
    // Attribute name to value, from the name="value" pairs before the last comma; a repeated name
    // keeps its last value.
    std::map<std::string, std::string> attributes;
    // Everything after the last comma of the #EXTINF line.
    std::string name;
    // The line right after the #EXTINF line, taken as it is.
    std::string address;
};

// Reads the first line into header. Each #EXTINF line then yields its attributes and display name
// and consumes the next line as the address; other lines are skipped. For #EXTINF:-1
// tvg-id="12.yy",雪山电影【12】 the attributes hold tvg-id=12.yy and the name is 雪山电影【12】. A line
// without a comma gives the whole line as both head and name.
std::vector<M3uEntry> parseM3u(const std::string& text, std::string& header) {
    std::vector<M3uEntry> entries;
    std::istringstream in(text);
    std::string line;
    std::getline(in, header);
    // Names are lower-case letters and hyphens; a value runs to the next double quote, so values
    // can hold none.
    static const std::regex attribute(R"re(([a-z-]+)="([^"]*)")re");
    while (std::getline(in, line)) {
        if (!line.starts_with("#EXTINF:")) continue;
        M3uEntry entry;
        const std::string head = line.substr(0, line.rfind(','));
        for (std::sregex_iterator it(head.begin(), head.end(), attribute), end; it != end; ++it) {
            entry.attributes[(*it)[1]] = (*it)[2];
        }
        entry.name = line.substr(line.rfind(',') + 1);  // as Kodi and Jellyfin read it
        std::getline(in, entry.address);
        entries.push_back(entry);
    }
    return entries;
}

TEST_F(WebPlayerTest, PlaylistChannelsMatchTheGuide) {
    startRelay();
    std::string header;
    // In proxy mode the address checks below expect /live/<room>.m3u8 on each entry.
    const auto entries = parseM3u(get("/playlist.m3u?pages=1-2&mode=proxy")->body, header);
    // x-tvg-url sends the player to the guide for the same pages, on the relay's own address and
    // port.
    EXPECT_EQ(header, "#EXTM3U x-tvg-url=\"" + std::string("http://127.0.0.1:") +
                          std::to_string(server->port()) + "/epg.xml?pages=1-2\"");
    ASSERT_EQ(entries.size(), 4u);
    const auto guide = get("/epg.xml?pages=1-2")->body;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const M3uEntry& entry = entries[i];
        SCOPED_TRACE(entry.name);
        // Channel numbers follow playlist order from 1, running on across the page boundary.
        EXPECT_EQ(entry.attributes.at("tvg-chno"), std::to_string(i + 1));
        EXPECT_EQ(entry.attributes.at("group-title"), "YY影视轮播");
        // Each guide id is the room number with ".yy" added; each must appear as a channel and in
        // at least one programme.
        const std::string id = entry.attributes.at("tvg-id");
        EXPECT_TRUE(std::regex_match(id, std::regex(R"(\d+\.yy)"))) << id;
        EXPECT_NE(guide.find("<channel id=\"" + id + "\">"), std::string::npos);
        EXPECT_NE(guide.find("channel=\"" + id + "\""), std::string::npos) << "a programme";
        // Dropping the three characters of ".yy" gives the room: "12.yy" becomes "12", which the
        // name shows in brackets and the address uses for its stream.
        EXPECT_TRUE(entry.name.ends_with("【" + id.substr(0, id.size() - 3) + "】"));
        EXPECT_TRUE(entry.address.ends_with("/live/" + id.substr(0, id.size() - 3) + ".m3u8"));
    }
    // Room 12 is the second entry, after room 11 on page 1.
    EXPECT_EQ(entries[1].name, "雪山电影【12】");
}

TEST_F(WebPlayerTest, ATitleChangeIsANewProgramme) {
    RelayConfig config;
    config.playlistLifetime = 0ms;  // every guide asks the service again
    startRelay(config);
    const auto first = get("/epg.xml?pages=1");
    ASSERT_EQ(first->status, 200);
    // The guide counts whole seconds: the change comes in the next one.
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Spins until the wall clock reaches the next whole second, so the new title cannot share the
    // old one's start stamp.
    while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == second) {
        std::this_thread::yield();
    }
    // Page 1 now lists only room 12, under a new title; room 11 is no longer on it.
    service.setPageAnswer(1, pageOf({{"12", "海上钢琴师", "阿明"}}));
    const auto after = get("/epg.xml?pages=1");
    ASSERT_EQ(after->status, 200);
    // Captures start, stop and title of each programme on channel 12.yy, with the times as
    // fourteen digits in UTC.
    static const std::regex programme(
        R"re(<programme start="(\d{14}) \+0000" stop="(\d{14}) \+0000" channel="12\.yy">\s*<title>([^<]*)</title>)re");
    std::vector<std::array<std::string, 3>> found;
    for (std::sregex_iterator it(after->body.begin(), after->body.end(), programme), end; it != end;
         ++it) {
        found.push_back({(*it)[1], (*it)[2], (*it)[3]});
    }
    ASSERT_EQ(found.size(), 2u) << after->body;
    EXPECT_EQ(found[0][2], "雪山电影");
    EXPECT_EQ(found[1][2], "海上钢琴师");
    EXPECT_EQ(found[0][1], found[1][0]) << "the old title ran until the new one was seen";
    // The stamps compare as plain numbers. Two hours add 20000 when the clock does not pass
    // midnight, and crossing into the next day only makes the difference larger, hence at least
    // rather than equal.
    EXPECT_GE(std::stoll(found[1][1]) - std::stoll(found[1][0]), 20000) << "two hours ahead";
    // Channels come only from the rooms the page lists now.
    EXPECT_EQ(after->body.find("<channel id=\"11.yy\">"), std::string::npos) << "gone from page 1";
    if (haveXmltvValidator()) {
        std::string report;
        EXPECT_TRUE(xmltvValidates(after->body, report)) << report;
    }
}

TEST_F(WebPlayerTest, FilesPathsAndHead) {
    startRelay();
    const auto script = get("/web/watch.js");
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // Each stays 404: a parent-directory step, a dot file, a bare directory and a nested path
    // under /web. The same holds for watch paths whose room is not a single all-digit segment.
    for (const std::string path : {"/web/../CMakeLists.txt", "/web/.hidden", "/web/", "/web/a/b.js",
                                   "/watch/abc", "/watch/1/2", "/watch/"}) {
        EXPECT_EQ(get(path)->status, 404) << path;
    }
    // page takes one whole number; zero, text, a range and 65 are all refused with 400.
    for (const std::string path : {"/?page=0", "/?page=x", "/?page=1-2", "/?page=65"}) {
        EXPECT_EQ(get(path)->status, 400) << path;
    }
    // Marks room 12 live so /live/12.m3u8 has an answer and the HEAD comparison covers the stream
    // playlist too.
    service.setRoomLive("12");
    httplib::Client c = client();
    for (const std::string path :
         {"/epg.xml?pages=1", "/playlist.m3u?pages=1", "/live/12.m3u8", "/watch/12", "/"}) {
        SCOPED_TRACE(path);
        // HEAD must match GET's status and type, give a Content-Length equal to GET's body size,
        // and send no body.
        const auto whole = get(path);
        const auto head = c.Head(path.c_str());
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, whole->status);
        EXPECT_EQ(head->get_header_value("Content-Type"), whole->get_header_value("Content-Type"));
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(whole->body.size()));
        EXPECT_TRUE(head->body.empty());
    }
    // Search looks through the pages the relay has, without asking for more.
    get("/?page=2");
    const auto found = get("/?q=%E5%A4%9C%E8%88%AA");  // 夜航
    EXPECT_NE(found->body.find("/watch/21"), std::string::npos);
    EXPECT_EQ(found->body.find("/watch/12"), std::string::npos);
}

TEST_F(WebPlayerTest, WithoutItsFilesTheRelaySaysWhatIsMissing) {
    TempDir empty;
    RelayConfig config;
    // An empty web root lacks the page files and hls.min.js alike.
    config.webRoot = empty.path().string();
    startRelay(config);
    // Pages whose files are missing answer 500, while the missing script is a 404 whose body says
    // what is not installed.
    EXPECT_EQ(get("/")->status, 500);
    EXPECT_EQ(get("/watch/12")->status, 500);
    const auto hls = get("/web/hls.min.js");
    EXPECT_EQ(hls->status, 404);
    EXPECT_NE(hls->body.find("hls.js is not installed"), std::string::npos);
}

// In a real browser: Debian's Chromium, headless, driven over the DevTools protocol.
class BrowserTest : public WebPlayerTest {
  protected:
    void SetUp() override {
        WebPlayerTest::SetUp();
        // Without both programs on the PATH every browser test is skipped, not failed.
        if (std::system("command -v node >/dev/null && command -v chromium >/dev/null") != 0) {
            GTEST_SKIP() << "node or chromium is missing (scripts/install-deps web)";
        }
        // The browser modules come from TROVELIN_WEB_CACHE when it is set, otherwise from
        // .cache/trovelin/web in the home directory; an unset HOME makes that
        // /.cache/trovelin/web.
        const char* cache = std::getenv("TROVELIN_WEB_CACHE");
        const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
        const std::filesystem::path modules =
            std::filesystem::path(cache ? cache : home + "/.cache/trovelin/web") / "node_modules";
        if (!std::filesystem::exists(modules / "puppeteer-core")) {
            GTEST_SKIP() << "puppeteer-core is missing (scripts/install-deps web)";
        }
        // Writes a test stream into media and serves it from the fake under "real"; room 12's
        // stream address then points at its index playlist.
        ASSERT_TRUE(makeTestStream(media.path(), 8));
        serveFolder(service, media.path(), "real");
        service.setRoomAddress("12", service.baseUrl() + "/media/real/index.m3u8");
    }

    // Runs the browser-check script with a mode, the relay URL for path and one extra argument,
    // and returns the JSON the script prints last. That is the text from the last line starting
    // with "{", or the whole output if there is none. Output that does not parse gives an empty
    // object, so each value() read falls back to its default and fails with the output shown.
    nlohmann::json check(const std::string& mode, const std::string& path,
                         const std::string& extra = {}) {
        const CommandRun run = runCommand(
            std::string("node ") + TROVELIN_BROWSER_CHECK + " " + mode +
            " 'http://127.0.0.1:" + std::to_string(server->port()) + path + "' '" + extra + "'");
        const std::size_t json = run.output.rfind("\n{");
        const std::string last = run.output.substr(json == std::string::npos ? 0 : json + 1);
        nlohmann::json result = nlohmann::json::parse(last, nullptr, false);
        EXPECT_FALSE(result.is_discarded()) << run.output;
        EXPECT_TRUE(run.succeeded()) << run.output;
        return result.is_discarded() ? nlohmann::json::object() : result;
    }

    // Folder of the generated stream, kept for the fixture's lifetime.
    TempDir media;
};

TEST_F(BrowserTest, TheWatchPagePlaysNativelyAndWithHlsJs) {
    startRelay();
    // "native" means the page played the stream without hls.js; a currentTime above one second
    // shows playback went on.
    const nlohmann::json native = check("play", "/watch/12");
    EXPECT_EQ(native.value("player", ""), "native") << native.dump();
    EXPECT_GT(native.value("currentTime", 0.0), 1.0) << native.dump();
    const nlohmann::json hlsjs = check("play", "/watch/12?player=hlsjs");
    EXPECT_EQ(hlsjs.value("player", ""), "hls.js") << hlsjs.dump();
    EXPECT_GT(hlsjs.value("currentTime", 0.0), 1.0) << hlsjs.dump();
    // The default of "x" makes a missing message fail, so the hls.js run must report an empty
    // message.
    EXPECT_EQ(hlsjs.value("message", "x"), "") << hlsjs.dump();
}

TEST_F(BrowserTest, AnEndedRoomIsASentenceNotABlankBox) {
    // Room 13 points at a folder the fake never serves, since only "real" is served, so both
    // players meet a failed stream.
    service.setRoomAddress("13", service.baseUrl() + "/media/gone/index.m3u8");
    startRelay();
    for (const std::string path : {"/watch/13", "/watch/13?player=hlsjs"}) {
        const nlohmann::json result = check("message", path);
        EXPECT_NE(result.value("message", "").find("播放不了"), std::string::npos)
            << path << ": " << result.dump();
    }
}

TEST_F(BrowserTest, WithoutHlsJsThePageSaysWhatIsMissing) {
    TempDir web;
    // Copies every built web file except hls.min.js into a fresh web root.
    for (const auto& entry : std::filesystem::directory_iterator(TROVELIN_BUILD_WEB_DIR)) {
        if (entry.path().filename() != "hls.min.js") {
            std::filesystem::copy_file(entry.path(), web.path() / entry.path().filename());
        }
    }
    RelayConfig config;
    config.webRoot = web.path().string();
    startRelay(config);
    // Where the browser plays HLS itself, nothing is missing.
    EXPECT_EQ(check("play", "/watch/12").value("player", ""), "native");
    // With hls.js forced, the page reports no player and a message that names the missing library.
    const nlohmann::json result = check("message", "/watch/12?player=hlsjs");
    EXPECT_EQ(result.value("player", ""), "none");
    EXPECT_NE(result.value("message", "").find("hls.js"), std::string::npos) << result.dump();
}

// A recording refused for a room that is not live shows on the recordings page with its
// reason, not as nothing at all.
TEST_F(BrowserTest, TheRecordingsPageSaysWhatCouldNotBeRecorded) {
    TempDir files;
    // Room 14's answer carries code 1, which the relay takes as not live, so the POST is refused
    // with 404.
    service.setRoomAnswer("14", "jsonp3({\"code\":1})");
    RelayConfig config;
    config.recording.folder = files.path();
    config.recording.stateFolder = files.path() / "state";
    // A free-space minimum of zero keeps disk space out of the refusal's reasons.
    config.recording.minFreeBytes = 0;
    startRelay(config);
    ASSERT_EQ(client().Post("/record/14", "", "text/plain")->status, 404);
    const nlohmann::json result = check("failed", "/recordings");
    const auto failed = result.value("failed", std::vector<std::string>());
    ASSERT_EQ(failed.size(), 1u) << result.dump();
    EXPECT_NE(failed[0].find("房间 14"), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find("not live"), std::string::npos) << failed[0];
}

TEST_F(BrowserTest, TheRoomBrowserListsAPageAndFiltersIt) {
    startRelay();
    // The extra argument is the text typed into the filter.
    const nlohmann::json result = check("search", "/", "雪山");
    const auto before = result.value("before", std::vector<std::string>());
    ASSERT_EQ(before.size(), 3u) << result.dump();
    // The title is shown as text, and its U+2028 has become "?" on the way through the relay.
    EXPECT_EQ(before[0], "<b>x</b> \"q\" 'a' & <script>alert(1)</script>, two?lines")
        << "markup shows as text";
    EXPECT_EQ(result.value("after", std::vector<std::string>()),
              std::vector<std::string>{"雪山电影"});
    // noneShown is false while a row matches and true after the search with no match below.
    EXPECT_FALSE(result.value("noneShown", true));
    EXPECT_EQ(result.value("injected", -1), 0);
    EXPECT_LE(result.value("width", 10000), 390) << "one column on a phone, nothing wider";
    const nlohmann::json nothing = check("search", "/", "没有这个");
    EXPECT_TRUE(nothing.value("after", std::vector<std::string>{"x"}).empty());
    EXPECT_TRUE(nothing.value("noneShown", false));
}

// A person at phone size adds a rule on /watch-rules; the title changes on the service; the
// notice reaches a webhook receiver and shows in the page's history as delivered.
TEST_F(BrowserTest, ARuleAddedOnThePhonePageTellsWhenTheTitleChanges) {
    TempDir state;
    HookReceiver hook;
    // Page 1 holds one room, 1000, whose first title lacks the rule's words.
    service.setPageAnswer(1, R"({"data":{"data":[{"name":"主播","desc":"热身","sid":1000}]}})");
    RelayConfig config;
    config.stateFolder = state.path();
    // A short poll interval keeps the wait for two looks brief. Desktop notices are off, and the
    // one webhook points at the receiver.
    config.watchInterval = 300ms;
    config.desktopNotices = false;
    config.webhooks = {hook.url("/hook")};
    startRelay(config);
    // Once the rule is in and the poller has seen the title as it is, the title changes.
    std::thread changer([&] {
        // looks is the poller's pass count. Once a rule exists, the count is noted; two passes
        // later the title changes, so the poller has read the old title first. After 60 seconds
        // the loop gives up and changes the title anyway.
        const auto until = Clock::now() + 60s;
        long long looks = -1;
        while (Clock::now() < until) {
            const auto rules = nlohmann::json::parse(get("/watch-rules.json")->body);
            const long long now = rules["status"]["looks"];
            if (!rules["rules"].empty() && looks < 0) looks = now;
            if (looks >= 0 && now >= looks + 2) break;
            std::this_thread::sleep_for(50ms);
        }
        service.setPageAnswer(
            1, R"({"data":{"data":[{"name":"主播","desc":"决赛 The Final","sid":1000}]}})");
    });
    // The check adds the rule through the page at phone size and waits for the event text given as
    // expect; rooms and title are the rule's filters.
    const nlohmann::json result =
        check("watchrule", "/watch-rules",
              R"({"name":"决赛","rooms":"1000","title":"final","expect":"决赛 The Final"})");
    // The changer must finish before the fixture and the fake service are destroyed.
    changer.join();
    EXPECT_TRUE(result.value("added", false)) << result.dump();
    EXPECT_NE(result.value("event", std::string()).find("房间 1000"), std::string::npos)
        << result.dump();
    EXPECT_LE(result.value("width", 10000), 390) << "one column on a phone, nothing wider";
    // Exactly one webhook post, carrying the rule's name.
    const auto posts = hook.waitFor(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(posts[0].body)["rule"], "决赛");
}

// With keys on, a browser that opened the relay once with its key plays a room through the
// cookie it was given, with hls.js, no key in view.
TEST_F(BrowserTest, AKeysCookiePlaysTheRoomWithHlsJs) {
    TempDir state;
    AccessKeys keys(state.path() / "keys.json");
    std::string why;
    ViewerKey tv;
    tv.name = "tv";
    // The returned key is needed below to build the /k/ link.
    const std::string key = *keys.add(tv, false, why);
    RelayConfig config;
    config.keysFile = state.path() / "keys.json";
    config.adminKey = "admin-key-for-tests-0123456789";
    startRelay(config);
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    // Without a key or a cookie the watch page is refused with 401.
    EXPECT_EQ(get("/watch/12")->status, 401);
    // The extra URL carries the key and is opened first, so the browser already holds the cookie
    // when it loads the watch page, whose address has no key.
    const nlohmann::json played = check("play", "/watch/12?player=hlsjs", base + "/k/" + key + "/");
    EXPECT_EQ(played.value("player", ""), "hls.js") << played.dump();
    EXPECT_GT(played.value("currentTime", 0.0), 1.0) << played.dump();
}

}  // namespace
