// The real window, offscreen: the created sequence and the event table's wiring.
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "http/HttpRequest.h"
#include "support/FakeService.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::steady_clock;

QString name(const char* utf8) { return QString::fromUtf8(utf8); }

class MainWindowTest : public ::testing::Test {
  protected:
    // Gives page 1 of the fake two rooms, sids 101 and 202, points the HLS and page hosts at the
    // fake and fixes the relay host. It then opens a window with default options, so every test
    // starts with page 1 already in the streamer list.
    MainWindowTest() {
        service.setPageAnswer(
            1,
            "{\"data\":{\"data\":[{\"name\":\"n1\",\"desc\":\"d1\",\"sid\":101},"
            "{\"name\":\"n2\",\"desc\":\"\xE6\xA0\x87\xE9\xA2\x98\",\"sid\":202}]}}");
        endpoints.hlsHost = service.hostPort();
        endpoints.pageHost = service.hostPort();
        endpoints.relayHost = "relay.test";
        open({});
    }
    // Replaces whatever window is open with a new one built on the fixture's run directory,
    // endpoints, config and recording services.
    void open(WindowOptions options) {
        // The old window is destroyed before the flag is cleared. In the other order, its close
        // would set the flag again and end the new window's requests.
        window.reset();
        setRequestsAborted(false);  // a window that closes ends every request of the process
        window = std::make_unique<MainWindow>(
            RunDirectory(dir.path()), endpoints, config,
            WindowServices{&messages, &files, &clipboard, &notices, &processes}, options);
        window->show();
        // The created handler is run by hand after show(). CreatedSequence reads the page labels
        // and the two rows straight after the fixture returns, so this call has done its page
        // fetch by then.
        window->onWindowCreated();
    }
    // Counts the paint events a widget receives.
    struct PaintCounter : QObject {
        int paints = 0;
        // Counts the event and lets it through: returning false leaves the window's own paint
        // handling untouched.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    // Starts `trigger`, whose handler waits on a service that never answers; meanwhile the
    // window must repaint, and a close must end the wait. Returns how long the handler took
    // to let go after the close.
    std::chrono::milliseconds closeWhileStalled(const std::function<void()>& trigger) {
        // A 60 s delay is far beyond both timers, so the handler is still waiting when the close
        // comes.
        service.setAnswerDelayMs(60000);
        PaintCounter counter;
        window->installEventFilter(&counter);
        // Stays default-constructed unless the 600 ms timer fires; the check after trigger()
        // relies on that.
        Clock::time_point closed{};
        int paintsBefore = -1;
        // At 200 ms, while trigger() is still inside its handler, notes the paint count and asks
        // for a repaint. The paint can only arrive if the handler keeps an event loop running
        // while it waits.
        QTimer::singleShot(200, window.get(), [&] {
            paintsBefore = counter.paints;
            window->update();
        });
        // At 600 ms, checks that the repaint arrived, then closes the window. The close has to end
        // the stalled request so that trigger() can return.
        QTimer::singleShot(600, window.get(), [&] {
            EXPECT_GT(counter.paints, paintsBefore) << "the window did not repaint";
            closed = Clock::now();
            window->close();
        });
        // The mouse call is synchronous, so both timers fire inside it or not at all.
        trigger();  // returns once the handler has let go
        window->removeEventFilter(&counter);
        EXPECT_NE(closed, Clock::time_point{});
        // Time from the close to the handler's return; both stalled tests require less than 1000
        // ms.
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
    }
    ~MainWindowTest() override {
        // Same order as open(): the window goes first, then the abort flag its close set is
        // cleared, so the next test's requests are not ended.
        window.reset();
        setRequestsAborted(false);
    }

    template <typename Widget>
    Widget* find(const char* objectName) {
        // Looks a widget up by object name with findChild. The result is null if there is none,
        // and the tests dereference it without a check.
        return window->findChild<Widget*>(name(objectName));
    }
    QTreeWidget* streamers() { return find<QTreeWidget>("主播列表"); }
    QTreeWidget* sources() { return find<QTreeWidget>("源地址"); }
    QPoint rowCentre(QTreeWidget* list, int row) {
        // Centre of the row's visual rectangle, in viewport coordinates, which is what the QTest
        // mouse calls on the viewport expect.
        return list->visualItemRect(list->topLevelItem(row)).center();
    }

    FakeService service;
    TempDir dir;
    ServiceEndpoints endpoints;
    AppConfig config;
    RecordingMessageBoxes messages;
    ScriptedFileChooser files;
    MemoryClipboard clipboard;
    RecordingNotices notices;
    RecordingProcessStarter processes;
    // Declared last, so it is destroyed before the service objects whose addresses it was given.
    // The destructor also resets it explicitly.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, CreatedSequence) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Trovelin"));
    EXPECT_EQ(find<QLabel>("标签4")->text(), name("陪你看"));
    EXPECT_EQ(find<QLabel>("当前页")->text(), QStringLiteral("1"));
    EXPECT_EQ(find<QLabel>("总页数")->text(), QStringLiteral("/16"));
    ASSERT_EQ(streamers()->topLevelItemCount(), 2);
    EXPECT_EQ(streamers()->topLevelItem(1)->text(2), name("标题"));
    // The permanent address is the relay host plus the row's sid, here 202.
    EXPECT_EQ(streamers()->topLevelItem(1)->text(4),
              QStringLiteral("http://relay.test/dl/yy1.php?t=202"));
    EXPECT_EQ(streamers()->headerItem()->text(4), name("永久直播源地址"));
    // The source list stays empty until a streamer row is resolved.
    EXPECT_EQ(sources()->topLevelItemCount(), 0);
    for (const char* button :
         {"按钮_提取直播源", "按钮_导出ID标题", "按钮_导出直播源", "按钮_导入房间号"}) {
        SCOPED_TRACE(button);
        EXPECT_FALSE(find<QPushButton>(button)->isEnabled());
    }
    EXPECT_TRUE(find<QPushButton>("按钮3")->isEnabled());
    EXPECT_EQ(find<QLineEdit>("播放器路径")->text(), name("请选择你的播放器路径"));
    // Written at creation: CRLF between lines and no line break after the last.
    EXPECT_EQ(dir.read("config.conf"), "[config]\r\nplayPath=null\r\nauto=false");
    // For looking at the window: TROVELIN_SCREENSHOT=/tmp/window.png
    if (const char* shot = std::getenv("TROVELIN_SCREENSHOT"))
        window->grab().save(QString::fromUtf8(shot));
}

TEST_F(MainWindowTest, DoubleClickOnARowResolvesIt) {
    QWidget* viewport = streamers()->viewport();
    // The single click selects row 0 first; the double-click then resolves the selected row
    // synchronously, adding one source row with its desc and the fake's address for room 101.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0));
    ASSERT_EQ(sources()->topLevelItemCount(), 1);
    EXPECT_EQ(sources()->topLevelItem(0)->text(0), QStringLiteral("d1"));
    EXPECT_EQ(sources()->topLevelItem(0)->text(1),
              QString::fromStdString(FakeService::addressOf("101")));

    // With auto-play and a player, a double-click on the source starts it.
    find<QLineEdit>("播放器路径")->setText(QStringLiteral("/usr/bin/mpv"));
    find<QCheckBox>("选择框1")->setChecked(true);
    QWidget* sourceViewport = sources()->viewport();
    QTest::mouseClick(sourceViewport, Qt::LeftButton, {}, rowCentre(sources(), 0));
    QTest::mouseDClick(sourceViewport, Qt::LeftButton, {}, rowCentre(sources(), 0));
    // Exactly one process is started, with the player path as the program and the address as its
    // only argument; the address is also put on the clipboard.
    EXPECT_EQ(processes.started, (std::vector<RecordingProcessStarter::Start>{
                                     {"/usr/bin/mpv", {FakeService::addressOf("101")}}}));
    EXPECT_EQ(clipboard.readText(), FakeService::addressOf("101"));
}

TEST_F(MainWindowTest, RightPressSeesTheEarlierSelection) {
    QWidget* viewport = streamers()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0));
    // The notice is shown during the press, before Qt moves the selection on release, so its text
    // names row 0's desc and room 101, not row 1.
    QTest::mousePress(viewport, Qt::RightButton, {}, rowCentre(streamers(), 1));
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_NE(notices.shown[0].find(G("d1【101】")), std::string::npos);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, rowCentre(streamers(), 1));
    EXPECT_TRUE(streamers()->topLevelItem(1)->isSelected());  // selected after the handler
}

TEST_F(MainWindowTest, PressOnEmptySpaceClearsTheSelection) {
    QWidget* viewport = streamers()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0));
    // A point 5 px above the viewport's bottom, below both rows, where a click clears the
    // selection.
    const QPoint below(20, viewport->height() - 5);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    ASSERT_EQ(sources()->topLevelItemCount(), 1);
    // The double-click on empty space still adds a source row, but with an empty desc.
    EXPECT_EQ(sources()->topLevelItem(0)->text(0), QString());  // no row was selected
}

TEST_F(MainWindowTest, PageLinksAndPlayerControls) {
    QTest::mouseClick(find<QLabel>("下一页"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("当前页")->text(), QStringLiteral("2"));
    // Page 2 was never given an answer, so the refetch leaves the list empty.
    EXPECT_EQ(streamers()->topLevelItemCount(), 0);  // the fake's page 2 is empty
    QTest::mouseClick(find<QLabel>("上一页"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("当前页")->text(), QStringLiteral("1"));
    // Going back fetches page 1 again and restores its two rows.
    EXPECT_EQ(streamers()->topLevelItemCount(), 2);

    QTest::mouseClick(find<QCheckBox>("选择框1"), Qt::LeftButton);  // playPath is still null
    // The check box refuses to turn on while no player path is set, and shows exactly one message,
    // of type 48.
    EXPECT_FALSE(find<QCheckBox>("选择框1")->isChecked());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].type, 48);

    // The scripted chooser hands back this path for the next file dialog.
    files.answers = {"/usr/bin/vlc"};
    QTest::mouseClick(find<QPushButton>("按钮3"), Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>("播放器路径")->text(), QStringLiteral("/usr/bin/vlc"));
    // Choosing a player rewrites the config file at once, with the same layout as at creation.
    EXPECT_EQ(dir.read("config.conf"), "[config]\r\nplayPath=/usr/bin/vlc\r\nauto=false");
    QTest::mouseClick(find<QToolButton>("超级按钮1"), Qt::LeftButton);
    EXPECT_EQ(messages.shown.back().type, 64);
}

TEST_F(MainWindowTest, BatchRunThroughTheRealListFromAnotherThread) {
    QtListView list(streamers());
    BatchExtraction extraction(list, endpoints);
    extraction.startExtraction();
    // waitForRuns is handed processEvents to call while it waits, so the GUI thread keeps handling
    // events while the run on another thread writes into the list.
    extraction.waitForRuns([] { QCoreApplication::processEvents(); });
    // The run replaced both rows' permanent addresses with the addresses the fake resolves.
    EXPECT_EQ(streamers()->topLevelItem(0)->text(4),
              QString::fromStdString(FakeService::addressOf("101")));
    EXPECT_EQ(streamers()->topLevelItem(1)->text(4),
              QString::fromStdString(FakeService::addressOf("202")));
}

TEST_F(MainWindowTest, StalledPageLinkPaintsAndACloseEndsIt) {
    const auto afterClose =
        closeWhileStalled([&] { QTest::mouseClick(find<QLabel>("下一页"), Qt::LeftButton); });
    EXPECT_LT(afterClose, std::chrono::milliseconds(1000));
    // The page labels change before the fetch starts, so they read 2 even though the close ended
    // the fetch and no rows came.
    EXPECT_EQ(find<QLabel>("当前页")->text(), QStringLiteral("2"));  // the labels came first
    EXPECT_EQ(streamers()->topLevelItemCount(), 0);
}

TEST_F(MainWindowTest, StalledDoubleClickPaintsAndACloseEndsIt) {
    QWidget* viewport = streamers()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0));
    const auto afterClose = closeWhileStalled(
        [&] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(streamers(), 0)); });
    EXPECT_LT(afterClose, std::chrono::milliseconds(1000));
    ASSERT_EQ(sources()->topLevelItemCount(), 1);
    EXPECT_EQ(sources()->topLevelItem(0)->text(0), QStringLiteral("d1"));
    // The source row is added with its desc before resolution; the aborted request leaves its
    // address blank.
    EXPECT_EQ(sources()->topLevelItem(0)->text(1), QString());
}

TEST_F(MainWindowTest, InputDuringARequestIsHandledAfterIt) {
    service.setPageAnswer(3, R"({"data":{"data":[{"name":"n","desc":"three","sid":3}]}})");
    // A 400 ms delay keeps the first fetch running when the timer's click arrives at 100 ms.
    service.setAnswerDelayMs(400);
    // Drops the page-1 request made at creation, so the counts below cover only this test's
    // clicks.
    service.clearRequests();
    bool clickedDuringRequest = false;
    QTimer::singleShot(100, window.get(), [&] {
        clickedDuringRequest = true;
        QTest::mouseClick(find<QLabel>("下一页"), Qt::LeftButton);  // held, not lost
    });
    QTest::mouseClick(find<QLabel>("下一页"), Qt::LeftButton);
    ASSERT_TRUE(clickedDuringRequest);
    // The first handler ended before the held click was handled.
    EXPECT_EQ(find<QLabel>("当前页")->text(), QStringLiteral("2"));
    // Only the page-2 request had been made when the outer click returned, so the timer's click
    // was queued rather than handled inside the first handler.
    EXPECT_EQ(service.requests().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("当前页")->text() == "3"_L1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamers()->topLevelItemCount() == 1; }, 10000));
    EXPECT_EQ(streamers()->topLevelItem(0)->text(2), QStringLiteral("three"));
    const std::vector<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("page=2"), std::string::npos);
    // The requests are recorded in arrival order, so page 2 is fetched before page 3.
    EXPECT_NE(requests[1].target.find("page=3"), std::string::npos);
}

TEST_F(MainWindowTest, ListButtonsStayEnabledWhenConfigured) {
    dir.write("config.conf",
              "[config]\r\nplayPath=null\r\nauto=false\r\n[window]\r\nlistButtons=enabled\r\n");
    // loadWindowOptions reads the [window] section, and the window is reopened with the options it
    // yields.
    open(loadWindowOptions(RunDirectory(dir.path())));
    for (const char* button :
         {"按钮_提取直播源", "按钮_导出ID标题", "按钮_导出直播源", "按钮_导入房间号"}) {
        SCOPED_TRACE(button);
        EXPECT_TRUE(find<QPushButton>(button)->isEnabled());
    }
    // The window rewrites the config at creation, and that rewrite keeps the [window] line.
    EXPECT_NE(dir.read("config.conf").find("listButtons=enabled"), std::string::npos);  // unwritten
}

TEST_F(MainWindowTest, BatchWritesNoAddressIntoARefilledList) {
    FakeService slowHls;  // resolutions take long, pages come at once
    // Only resolutions are slowed: pages still come from the undelayed main service.
    slowHls.setAnswerDelayMs(500);
    endpoints.hlsHost = slowHls.hostPort();
    open(WindowOptions{true});
    service.setPageAnswer(2, R"({"data":{"data":[{"name":"x","desc":"x","sid":303},)"
                             R"({"name":"y","desc":"y","sid":404}]}})");
    QTest::mouseClick(find<QPushButton>("按钮_提取直播源"), Qt::LeftButton);  // returns at once
    // Room 101 is being resolved; the list is refilled before its address arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slowHls.requests().empty(); }, 10000));
    // Refills the list from page 2, rooms 303 and 404, while room 101's address is still on its
    // way.
    QTest::mouseClick(find<QLabel>("下一页"), Qt::LeftButton);
    ASSERT_EQ(streamers()->topLevelItemCount(), 2);
    // The run goes on to row 1 only after its try at row 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowHls.requests().size() >= 2; }, 10000));
    window->shutDown();
    // Row 0 now holds room 303, so it keeps its own permanent address rather than room 101's.
    EXPECT_EQ(streamers()->topLevelItem(0)->text(4),
              QStringLiteral("http://relay.test/dl/yy1.php?t=303"));  // not room 101's address
}

TEST_F(MainWindowTest, LongCellsShowTheirStartAndKeepTheirWhole) {
    QtListView list(streamers());
    // 8 MiB of 'a': 8 << 20 is 8,388,608 bytes.
    const GbkText whole(8u << 20, 'a');
    list.setCellText(0, 2, whole);
    // The list view keeps the whole text, while the tree widget is given only a shortened copy.
    EXPECT_EQ(list.cellText(0, 2), whole);
    EXPECT_EQ(streamers()->topLevelItem(0)->text(2).size(), 4097);  // 4,096 and "…"
    // The guard on column 2 is compared with the whole stored text, not the shortened display, so
    // the write to column 4 goes ahead.
    EXPECT_TRUE(list.setCellTextIf(0, 4, "x", 2, whole));           // the guard sees the whole
    list.setCellText(0, 2, "short");
    EXPECT_EQ(list.cellText(0, 2), "short");
    // A short text replaces both the stored and the shown text unshortened.
    EXPECT_EQ(streamers()->topLevelItem(0)->text(2), QStringLiteral("short"));
}

TEST_F(MainWindowTest, ShutDownEndsARunThatWaitsOnTheList) {
    service.setAnswerDelayMs(200);
    // The button is enabled by hand, since with default options it starts disabled.
    find<QPushButton>("按钮_提取直播源")->setEnabled(true);
    QTest::mouseClick(find<QPushButton>("按钮_提取直播源"), Qt::LeftButton);
    ASSERT_EQ(window->runningExtractions(), 1u);
    // shutDown returns only after the run has stopped, which the zero count right after shows.
    window->shutDown();  // requests aborted, list calls refused
    EXPECT_EQ(window->runningExtractions(), 0u);
    // The address that came too late was never written.
    EXPECT_EQ(streamers()->topLevelItem(0)->text(4),
              QStringLiteral("http://relay.test/dl/yy1.php?t=101"));
}

}  // namespace
