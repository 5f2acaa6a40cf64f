/*
 * Tests the list actions on in-memory views and fakes. Opening a room's source resolves it through
 * a FakeService into a one-row source list. Copying builds an EXTINF entry under a fixed group
 * head and shows it as a notice. Playing copies the selected address and starts the player only
 * for an address that passes the checks in the table.
 */
#include "app/ListActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeService.h"
#include "support/Gbk.h"
#include "support/MemoryCaption.h"
#include "support/MemoryControls.h"
#include "support/MemoryListView.h"

namespace {

class ListActionsTest : public ::testing::Test {
  protected:
    // Every test starts with two rooms, the second with a GBK title.
    ListActionsTest() {
        endpoints.hlsHost = service.hostPort();
        addStreamer("111", "T1", "http://relay/dl/yy1.php?t=111");
        addStreamer("222", G("标题二"), "http://relay/dl/yy1.php?t=222");
    }
    void addStreamer(const GbkText& room, const GbkText& title, const GbkText& permanent) {
        const int row = streamers.appendRow();
        streamers.setCellText(row, 0, std::to_string(row + 1));
        streamers.setCellText(row, 1, room);
        streamers.setCellText(row, 2, title);
        streamers.setCellText(row, 4, permanent);
    }
    // Gathers the fixture's views and fakes in the order ListActionContext takes them.
    ListActionContext context() {
        return {streamers, sources, playerPath, autoPlay, clipboard, notices, processes, endpoints};
    }

    FakeService service;
    ServiceEndpoints endpoints;
    MemoryListView streamers{5};
    MemoryListView sources{2};
    MemoryCaption playerPath;
    MemoryCheckBox autoPlay;
    MemoryClipboard clipboard;
    RecordingNotices notices;
    RecordingProcessStarter processes;
};

// Every copied entry starts with this head, an EXTINF line ending in a comma before the title.
const GbkText kHead = "#EXTINF:-1 group-title=\"YY" + G("影视轮播") + "\",";

TEST_F(ListActionsTest, DoubleClickResolvesTheSelectedRoom) {
    streamers.selectRow(1);
    openRoomSource(context());
    EXPECT_EQ(sources.rows(),
              (std::vector<std::vector<GbkText>>{{G("标题二"), FakeService::addressOf("222")}}));
    streamers.selectRow(0);
    openRoomSource(context());  // the source list holds one row only
    EXPECT_EQ(sources.rowCount(), 1);
    EXPECT_EQ(sources.cellText(0, 0), "T1");
}

TEST_F(ListActionsTest, DoubleClickOnEmptySpaceAsksForTheEmptyRoom) {
    // No row is selected, so the room asked for is empty.
    service.setRoomAnswer("", R"({"hls":"","a":1})");
    openRoomSource(context());
    EXPECT_EQ(sources.rows(), (std::vector<std::vector<GbkText>>{{"", ""}}));
    // The empty room leaves an empty path segment in the request target.
    EXPECT_EQ(service.requests().back().target, "/hls/new/get///1200?source=wapyy&callback=jsonp3");
}

TEST_F(ListActionsTest, RightButtonCopiesTheSelectedEntry) {
    streamers.selectRow(0);
    copyRoomEntry(context());
    // The entry is the title, the room in 【】, CRLF, then the permanent address.
    const GbkText entry =
        kHead + "T1" + G("【") + "111" + G("】") + "\r\nhttp://relay/dl/yy1.php?t=111";
    EXPECT_EQ(clipboard.readText(), entry);
    EXPECT_EQ(notices.shown, (std::vector<GbkText>{entry}));
    streamers.selectRow(-1);
    copyRoomEntry(context());
    // With no selection the entry keeps its frame, with an empty title, room and address.
    EXPECT_EQ(notices.shown.back(), kHead + G("【】") + "\r\n");
}

TEST_F(ListActionsTest, RightButtonOnSources) {
    copySourceEntry(context());  // nothing resolved yet
    EXPECT_EQ(notices.shown.back(), kHead + "\r\n");
    streamers.selectRow(0);
    openRoomSource(context());
    copySourceEntry(context());
    EXPECT_EQ(notices.shown.back(), kHead + "T1\r\n" + FakeService::addressOf("111"));
}

TEST_F(ListActionsTest, PlaySourceTable) {
    using Start = RecordingProcessStarter::Start;
    struct Case {
        const char* name;
        bool checked;
        GbkText path;
        int selected;
        GbkText address;
        std::vector<Start> started;
    };
    const GbkText address = FakeService::addressOf("111");
    const GbkText mpv = "/usr/bin/mpv";
    // Each case sets the address, the checkbox, the player path and the selection, then checks the
    // clipboard and which process started with which arguments. The NUL cases give their lengths
    // so the bytes after the NUL stay: 12 + 1 + 7 = 20, and 1 + 12 = 13.
    const std::vector<Case> cases = {
        {"unchecked copies only", false, mpv, 0, address, {}},
        {"checked with a player plays", true, mpv, 0, address, {{mpv, {address}}}},
        {"checked with an empty path copies only", true, "", 0, address, {}},
        {"empty space starts the player alone", true, mpv, -1, address, {{mpv, {}}}},
        {"the user's options stay in the command",
         true,
         mpv + " --fs",
         0,
         address,
         {{mpv + " --fs", {address}}}},
        {"NUL ends the path",
         true,
         std::string("/usr/bin/mpv\0 --evil", 20),
         0,
         address,
         {{mpv, {address}}}},
        {"NUL first: no player", true, std::string("\0/usr/bin/mpv", 13), 0, address, {}},
        {"scheme in any case", true, mpv, 0, "HTTPS://x/a.m3u8", {{mpv, {"HTTPS://x/a.m3u8"}}}},
        {"address with blanks and options is only copied",
         true,
         mpv,
         0,
         "http://x/a.m3u8 --script=/tmp/x.lua",
         {}},
        {"address starting with a dash is only copied", true, mpv, 0, "--script=/tmp/x.lua", {}},
        {"address with a line break is only copied", true, mpv, 0, "http://x/a\r\n--x", {}},
        {"not http is only copied", true, mpv, 0, "file:///etc/passwd", {}},
        {"shell characters are no concern without a shell",
         true,
         mpv,
         0,
         "http://x/a;$(id)`id`",
         {{mpv, {"http://x/a;$(id)`id`"}}}},
    };
    // Resolves row 0 once, so the source list has a row whose address each case overwrites.
    streamers.selectRow(0);
    openRoomSource(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The process records and the clipboard are reset, so each case is judged alone.
        processes.started.clear();
        clipboard.setText("old");
        sources.setCellText(0, 1, c.address);
        autoPlay.setChecked(c.checked);
        playerPath.setText(c.path);
        sources.selectRow(c.selected);
        playSource(context());
        // The address is copied whenever a row is selected, whether or not it plays. With no
        // selection the clipboard ends empty; "old" is not kept.
        EXPECT_EQ(clipboard.readText(), c.selected < 0 ? GbkText() : c.address);
        EXPECT_EQ(processes.started, c.started);
    }
}

}  // namespace
