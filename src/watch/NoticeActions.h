#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

// Listens for clicks on the notices' "Open" action, on a thread with an event loop of its own
// (the relay and the shell tool run none), and opens the notice's link with xdg-open.
class NoticeActions : public QObject {
    Q_OBJECT
  public:
    NoticeActions();
    ~NoticeActions() override;
    void remember(uint id, const QString& link);

  private slots:
    void invoked(uint id, const QString& action);

  private:
    QThread thread_;
    QMutex mutex_;
    QHash<uint, QString> links_;
};
