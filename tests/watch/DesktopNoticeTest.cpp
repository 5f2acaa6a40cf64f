// Desktop notices on a private session bus (CTest runs this suite under dbus-run-session),
// against a small notification server of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QVariantMap>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/ExternalTools.h"
#include "support/TempDir.h"
#include "watch/DesktopDelivery.h"
#include "watch/WatchEvent.h"

namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Keeps each Notify it is sent and answers with a fresh id, as a desktop's server does.
class NoticeServer : public QDBusVirtualObject {
  public:
    struct Notice {
        QString app;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        const QList<QVariant> args = message.arguments();
        notices.push_back({args[0].toString(), args[3].toString(), args[4].toString(),
                           args[5].toStringList(), ++lastId});
        connection.send(message.createReply(QVariant::fromValue(lastId)));
        return true;
    }
    std::vector<Notice> notices;
    uint lastId = 0;
};

class DesktopNoticeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerService(kService));
        ASSERT_TRUE(bus.registerVirtualObject(kPath, &server));
    }
    void TearDown() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
    }
    // Runs `work` on a thread of its own while this one serves the bus, up to 30 s.
    template <typename Work>
    void whileServing(Work work) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done.store(true);
        });
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done.load() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        thread.join();
    }

    NoticeServer server;
};

// The shell tool's test notice reaches the desktop's notification server.
TEST_F(DesktopNoticeTest, TheShellToolsTestNoticeReachesTheDesktop) {
    TempDir state;
    CommandRun run;
    whileServing([&] {
        run = runCommand(std::string(TROVELIN_CLI_PATH) + " watch --state-dir '" +
                         state.path().string() + "' test");
    });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("desktop\tdelivered"), std::string::npos) << run.output;
    ASSERT_EQ(server.notices.size(), 1u);
    EXPECT_EQ(server.notices[0].app, "Trovelin");
    EXPECT_EQ(server.notices[0].summary, "Trovelin test notice");
}

// A programme's notice names the room and has an "Open" action; choosing it opens the watch
// address with the desktop's opener.
TEST_F(DesktopNoticeTest, AProgrammeNoticeOpensWhereToWatch) {
    TempDir bin;
    const std::string opened = (bin.path() / "opened").string();
    // Written aside and renamed, so the file appears whole: the test reads it once it exists.
    bin.write("xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened + ".part' && mv '" + opened +
                              ".part' '" + opened + "'\n");
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = bin.path().string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    ASSERT_TRUE(DesktopDelivery::available());
    DesktopDelivery desktop;
    WatchEvent event = newWatchEvent("programme-started");
    event.room = "1000";
    event.title = "决赛";
    event.streamer = "主播";
    event.link = "http://relay.lan:8866/watch/1000";
    EventDelivery::Attempt attempt;
    whileServing([&] { attempt = desktop.deliver(event); });
    EXPECT_TRUE(attempt.delivered) << attempt.detail;
    ASSERT_EQ(server.notices.size(), 1u);
    EXPECT_EQ(server.notices[0].summary, "决赛 is on in room 1000");
    EXPECT_EQ(server.notices[0].body, "Room 1000 · 主播");
    EXPECT_EQ(server.notices[0].actions, (QStringList{"default", "Open"}));

    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    signal << server.notices[0].id << QStringLiteral("default");
    ASSERT_TRUE(QDBusConnection::sessionBus().send(signal));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, event.link);
}

}  // namespace
