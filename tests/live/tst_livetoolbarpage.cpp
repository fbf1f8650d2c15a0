/*
 * Checks that each live window's tool bar reloads only the class page it was given. Two host
 * widgets each get a web view with a small page, and both loads finish before the bars are built.
 * The second bar is built with the extra true argument, and its refresh button is clicked. Its
 * page must load again while the other page's spy stays empty.
 */
#include "live/threesplitscreentoolbarwidget.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

// Each live window's tool bar reloads that window's own class page, never the other window's.
class TestLiveToolBarPage : public QObject
{
    Q_OBJECT

private slots:
    void refreshReloadsOwnHostPage()
    {
        QTemporaryDir config;
        // Points the XDG config folder at a temporary one, so any settings written during the test
        // go there and are removed with it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QWidget threePane;
        QWidget twoPane;
        auto *threePage = new QWebEngineView(&threePane);
        auto *twoPage = new QWebEngineView(&twoPane);
        for (QWebEngineView *page : {threePage, twoPage}) {
            QSignalSpy loaded(page, &QWebEngineView::loadFinished);
            page->setHtml(QStringLiteral("<p>class</p>"));
            QVERIFY(loaded.wait(30000));
        }
        ThreeSplitScreenToolBarWidget threeBar(&threePane);
        ThreeSplitScreenToolBarWidget twoBar(&twoPane, true);
        threeBar.setLivePage(threePage);
        twoBar.setLivePage(twoPage);

        // The spies start only after the first loads have finished, so they count nothing but the
        // loads the refresh causes.
        QSignalSpy twoLoads(twoPage, &QWebEngineView::loadFinished);
        QSignalSpy threeLoads(threePage, &QWebEngineView::loadFinished);
        twoBar.pushButtonRefresh->click();
        QVERIFY(twoLoads.wait(30000));
        QCOMPARE(threeLoads.count(), 0);
    }
};

QTEST_MAIN(TestLiveToolBarPage)
#include "tst_livetoolbarpage.moc"
