// The feedback panel and the item panel that no window creates yet: the feedback panel's close
// button, and screenshots of both (screenshots/portal-*.png) for a person to look at.

#include "portal/feedbackwidget.h"
#include "portal/itemwidget.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

bool saveShot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return widget->grab().save(folder + QStringLiteral("/portal-") + name + QStringLiteral(".png"));
}

} // namespace

class TestPortalPanels : public QObject
{
    Q_OBJECT

private slots:
    // The close button takes the panel off the screen but keeps it, to be shown again.
    void feedbackCloseButtonHidesAndKeeps()
    {
        QWidget host;
        host.resize(800, 600);
        QPointer<FeedbackWidget> panel = new FeedbackWidget(&host);
        host.show();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(panel->isVisible());
        QVERIFY(saveShot(panel, QStringLiteral("feedbackwidget")));

        auto *close = panel->findChild<QPushButton *>(QStringLiteral("pushButtonClose"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("x"));
        close->click();
        QVERIFY(!panel->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(panel);
        panel->show();
        QVERIFY(panel->isVisible());
    }

    void itemWidgetScreenshot()
    {
        ItemWidget item;
        item.show();
        QVERIFY(QTest::qWaitForWindowExposed(&item));
        QCOMPARE(item.size(), QSize(400, 200));
        QVERIFY(saveShot(&item, QStringLiteral("itemwidget")));
    }
};

QTEST_MAIN(TestPortalPanels)
#include "tst_portalpanels.moc"
