/*
 * Shows each event as a desktop notice through a blocking Notify call on the session bus. The body
 * is the room, followed by the streamer when there is one, and the notice gets an "Open" action
 * only when the event has a link. The id the server returns, paired with that link, is handed to a
 * NoticeActions so that a later click on the notice can open it. A call that gets no valid reply
 * is marked worth retrying.
 */
#include "watch/DesktopDelivery.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

#include "watch/HttpDeliveries.h"
#include "watch/NoticeActions.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

DesktopDelivery::DesktopDelivery() : actions_(std::make_unique<NoticeActions>()) {}
DesktopDelivery::~DesktopDelivery() = default;

bool DesktopDelivery::available() {
    // With no session bus address set, there is no bus to reach, so no connection is attempted.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    return QDBusConnection::sessionBus().isConnected();
}

EventDelivery::Attempt DesktopDelivery::deliver(const WatchEvent& event) {
    Attempt attempt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QString body = QStringLiteral("Room ") + QString::fromStdString(event.room);
    if (!event.streamer.empty())
        body += QStringLiteral(" · ") + QString::fromStdString(event.streamer);
    QStringList actions;
    if (!event.link.empty()) actions << QStringLiteral("default") << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("presence.online"));
    // Notify's arguments go in this order: application name, replaces-id 0 (a new notice), no
    // icon, summary, body, actions, hints, and an expiry of -1 (the server's default).
    call << QStringLiteral("Trovelin") << uint(0) << QString()
         << QString::fromStdString(eventHeadline(event)) << body << actions << hints << int(-1);
    // Waits up to 10000 ms for the answer, which carries the id the server gave the notice.
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (!reply.isValid()) {
        attempt.detail = reply.error().name().toStdString();
        // No notification service now may mean none yet: a desktop still starting.
        attempt.worthRetrying = true;
        return attempt;
    }
    // Only notices with a link carry the action, so only their ids are remembered; a reply of 42
    // gives the detail "notice 42".
    if (!event.link.empty()) actions_->remember(reply.value(), QString::fromStdString(event.link));
    attempt.delivered = true;
    attempt.detail = "notice " + std::to_string(reply.value());
    return attempt;
}
