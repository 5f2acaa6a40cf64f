/*
 * Moves the object onto its own QThread so that the bus's ActionInvoked signal runs invoked there.
 * remember, called from delivery threads, and invoked share the map of notice ids to links under a
 * mutex. Destruction disconnects on that thread, then quits and joins it.
 */
#include "watch/NoticeActions.h"

#include <QDBusConnection>
#include <QProcess>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr qsizetype kMaxRemembered = 500;

}  // namespace

NoticeActions::NoticeActions() {
    thread_.setObjectName(QStringLiteral("notices"));
    moveToThread(&thread_);
    thread_.start();
    // The blocking queued call runs connect on the object's thread and returns only once it is
    // done, so clicks are heard before the constructor returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QDBusConnection::sessionBus().connect(kService, kPath, kService,
                                                  QStringLiteral("ActionInvoked"), this,
                                                  SLOT(invoked(uint, QString)));
        },
        Qt::BlockingQueuedConnection);
}

NoticeActions::~NoticeActions() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            QDBusConnection::sessionBus().disconnect(kService, kPath, kService,
                                                     QStringLiteral("ActionInvoked"), this,
                                                     SLOT(invoked(uint, QString)));
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void NoticeActions::remember(uint id, const QString& link) {
    QMutexLocker lock(&mutex_);
    // At 500 entries the whole map is emptied before the insert.
    if (links_.size() >= kMaxRemembered) links_.clear();
    links_.insert(id, link);
}

void NoticeActions::invoked(uint id, const QString& action) {
    QString link;
    {
        QMutexLocker lock(&mutex_);
        // take removes the id whatever the action, so each notice opens at most once.
        link = links_.take(id);
    }
    if (link.isEmpty() || (action != QLatin1String("default") && action != QLatin1String("open")))
        return;
    // The opener runs detached and is not waited for.
    QProcess::startDetached(QStringLiteral("xdg-open"), {link});
}
