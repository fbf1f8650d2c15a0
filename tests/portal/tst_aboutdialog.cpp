// The about dialog: its version line, its close (result 1, and the dialog frees itself), the drag
// rule that keeps it grabbable, and the main window's menu entry that opens it.

#include "portal/aboutdialog.h"
#include "portal/mainwidget.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

// Clicks the close button of the modal dialog once it runs; records the version line it showed.
struct CloseWhenOpen
{
    QString versionLine;
    QPointer<QDialog> dialog;

    void arm()
    {
        QTimer::singleShot(20, [this]() {
            auto *about = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
            if (!about) {
                arm();
                return;
            }
            dialog = about;
            versionLine = about->findChild<QLabel *>(QStringLiteral("labelVersion"))->text();
            about->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
        });
    }
};

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void versionLine_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("a version") << "3.0.0" << QString::fromUtf8("当前的版本为:V3.0.0");
        QTest::newRow("none") << "" << QString::fromUtf8("当前的版本为:V");
        // clang-format on
    }
    void versionLine()
    {
        QFETCH(QString, version);
        QFETCH(QString, line);
        AboutDialog dialog;
        dialog.setVersion(version);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("labelVersion"))->text(), line);
    }

    // The close button ends the modal run with 1, and the dialog frees itself.
    void closeReturnsOneAndFrees()
    {
        QPointer<AboutDialog> dialog = new AboutDialog;
        CloseWhenOpen closer;
        closer.arm();
        QCOMPARE(dialog->exec(), 1);
        QTRY_VERIFY(dialog.isNull());
    }

    // A drag follows the cursor; a cursor below the available area pins the dialog where the cursor
    // on that edge would put it; the release ends the drag.
    void dragStaysGrabbable()
    {
        AboutDialog dialog;
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
        const QPoint offset(30, 12);
        const QPoint press = dialog.frameGeometry().topLeft() + offset;

        sendMouse(&dialog, QEvent::MouseButtonPress, press, Qt::LeftButton);
        QVERIFY(dialog.property("isPressed").toBool());
        sendMouse(&dialog, QEvent::MouseMove, QPoint(300, 200), Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(300, 200) - offset);
        sendMouse(&dialog, QEvent::MouseMove, QPoint(320, available + 150), Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(320 - offset.x(), available - offset.y()));
        sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(320, available + 150), Qt::NoButton);
        QVERIFY(!dialog.property("isPressed").toBool());
        const QPoint stays = dialog.pos();
        sendMouse(&dialog, QEvent::MouseMove, QPoint(500, 500), Qt::LeftButton);
        QCOMPARE(dialog.pos(), stays);
    }

    // The main window's menu entry "关于" opens the dialog modally over the main window with the
    // running version.
    void mainWindowMenuOpensIt()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("3.4.5"));
        MainWidget main;
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *candidate = qobject_cast<QMenu *>(w);
            if (candidate && !candidate->actions().isEmpty() &&
                candidate->actions().first()->text() == QString::fromUtf8("关于"))
                menu = candidate;
        }
        QVERIFY(menu);
        CloseWhenOpen closer;
        closer.arm();
        emit menu->triggered(menu->actions().first());
        QCOMPARE(closer.versionLine, QString::fromUtf8("当前的版本为:V3.4.5"));
        QTRY_VERIFY(closer.dialog.isNull());
    }
};

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
