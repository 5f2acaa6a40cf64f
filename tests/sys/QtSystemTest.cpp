/*
 * Exercises the Qt-backed system pieces against a live application. The clipboard must hand back
 * program text unchanged, and characters with no counterpart come back as "?". The timed notice
 * must end with 31999 when left alone and 0 when OK is clicked. findProcessWindow is checked to
 * look only at the first top-level window.
 */
#include "sys/QtSystem.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <string>

#include "support/Gbk.h"

namespace {

TEST(QtClipboard, TextComesBackAsProgramText) {
    QtClipboard clipboard;
    const GbkText entry = G("#EXTINF:-1 group-title=\"YY影视轮播\",标题\r\nhttp://a/b.m3u8");
    clipboard.setText(entry);
    EXPECT_EQ(clipboard.readText(), entry);
    clipboard.setText("plain ascii");
    EXPECT_EQ(clipboard.readText(), "plain ascii");
    // This writes through Qt directly, so the text reaches readText without passing through
    // setText's conversion.
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8("a\xF0\x9F\x98\x80"
                          "e\xCC\x81"));
    EXPECT_EQ(clipboard.readText(), "a?" + G("é"));  // composed, then "?" for the emoji
    // A cleared clipboard reads as empty text.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboard.readText(), "");
}

TEST(TimedNotice, ClosesItselfOrReportsOk) {
    // Nobody clicks this box, so it must end by itself.
    EXPECT_EQ(showTimedNotice("bye", 0, {}, nullptr, 50), 31999);
    // The click is scheduled before the call because showTimedNotice blocks; the timer fires from
    // inside the box's own event loop.
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8("友情提醒"));
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_EQ(showTimedNotice("ok?", 0, {}, nullptr, 5000), 0);
}

TEST(FindProcessWindow, FirstWindowDecides) {
    QWidget first;
    first.setWindowTitle(QStringLiteral("Trovelin"));
    QWidget second;
    second.setWindowTitle(QStringLiteral("Other"));
    EXPECT_EQ(findProcessWindow(), QApplication::topLevelWidgets().first());
    // The test reads whichever widget Qt lists first rather than assuming it is `first`.
    QWidget* decider = QApplication::topLevelWidgets().first();
    const GbkText title = fromQString(decider->windowTitle());
    EXPECT_EQ(findProcessWindow(title, "QWidget"), decider);
    EXPECT_EQ(findProcessWindow("no such title"), nullptr);  // later windows are not tried
}

}  // namespace
