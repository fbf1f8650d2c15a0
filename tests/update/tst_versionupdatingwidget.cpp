// The updater's window: its form, pages, texts and progress, and the start-up that picks the
// page from the command line.
#include "updatecontroller.h"
#include "updaterstartup.h"
#include "versionupdatingwidget.h"

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

namespace {

// Resource prefix that every image name is appended to. The style sheets checked in pageImages
// hold the full path built from it, not just the file name.
const QString image = ":/new/prefix1/resource/image/";

// Builds the ten start-up arguments in the order startUpdater reads them, with the mode fifth. The
// default URL carries a query, so the way the packet name is taken from the URL can be checked.
QStringList commandLine(const QString &mode,
                        const QString &url = "https://cdn.example.com/v/VantrelPacket.zip?x=1")
{
    // startUpPage reads positions 1, 2, 5, 6, 8 and 9 back as productId, packetUrl, nativeVersion,
    // versionCode, the application name and updateLog. The fourth entry differs from the URL's
    // file name, and the URL's name is the one expected.
    return {"/opt/vantrel/update",
            "2",
            url,
            "VantrelixUpgradePacket.rar",
            mode,
            "1.0.0",
            "2.1.0",
            "Vantrel",
            "Vantrel Classroom",
            "修复了若干问题"};
}

} // namespace

class TestVersionUpdatingWidget : public QObject
{
    Q_OBJECT

private slots:
    void images_data();
    void images();
    void form();
    void pageImages_data();
    void pageImages();
    void texts();
    void progress();
    void startUpPage_data();
    void startUpPage();
    void versionCheckButton_data();
    void versionCheckButton();
    void dragging();
};

// One row per resource image with its pixel size: the three page backgrounds share 302x402, and
// the title-bar buttons are 14x14.
void TestVersionUpdatingWidget::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("check") << "versionCheck.png" << QSize(302, 402);
    QTest::newRow("download") << "versionDownload.png" << QSize(302, 402);
    QTest::newRow("failure") << "updateFaile.png" << QSize(302, 402);
    QTest::newRow("close") << "updateWidgetCloseNormal.png" << QSize(14, 14);
    QTest::newRow("minimise") << "updateWidgetMinNormal.png" << QSize(14, 14);
    QTest::newRow("close pressed") << "updateWidgetClosePressed.png" << QSize(14, 14);
    QTest::newRow("logo") << "logoLogin.png" << QSize(75, 30);
}

void TestVersionUpdatingWidget::images()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    UpdateController::getInstance(); // loads the resources
    const QImage loaded(image + name);
    QVERIFY2(!loaded.isNull(), qPrintable(name));
    QCOMPARE(loaded.size(), size);
}

void TestVersionUpdatingWidget::form()
{
    // The content sits 10 pixels in on every side of the window: 368 - 20 = 348 and 471 - 20 =
    // 451, as checked once the window is shown.
    VersionUpdatingWidget window;
    QCOMPARE(window.size(), QSize(368, 471));
    QCOMPARE(window.stackedWidget->currentIndex(), 0);
    QVERIFY(window.widgetContent->styleSheet().contains("versionCheck.png"));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window.widgetContent->graphicsEffect());
    window.show();
    // Layout geometry is final only once the window is shown, so the measurements below wait for
    // it to be exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.widgetContent->geometry(), QRect(10, 10, 348, 451));
    const QRect close = window.pushButtonClose->geometry();
    const QRect topRow = window.horizontalLayout_10->geometry();
    QCOMPARE(close.size(), QSize(14, 14));
    // The top row starts 20 pixels into the content and must hold the close button. With the
    // 30-pixel gap below, the 14-pixel button sits at x = 348 - 30 - 14 = 304.
    QCOMPARE(topRow.top(), 20);
    QVERIFY(topRow.contains(close));
    // The fixed gap of 30 on the right; box layouts add no spacing beside spacer items.
    QCOMPARE(window.widgetContent->width() - (close.x() + close.width()), 30);

    // These four buttons must be exactly 140x38; any other button on a page only needs to be at
    // least that large.
    const QList<QPushButton *> fixed{window.pushButtonExperience, window.pushButtonUpdateVersion,
                                     window.pushButtonOK, window.pushButtonOK2};
    // Each page is made current in turn before its buttons are measured, and findChildren finds
    // buttons at any depth of the page.
    for (int page = 0; page < window.stackedWidget->count(); ++page) {
        window.stackedWidget->setCurrentIndex(page);
        for (QPushButton *button : window.stackedWidget->currentWidget()->findChildren<QPushButton *>()) {
            QVERIFY2(button->width() >= 140 && button->height() >= 38, qPrintable(button->objectName()));
            if (fixed.contains(button)) {
                QCOMPARE(button->size(), QSize(140, 38));
            }
        }
    }
    QCOMPARE(window.pushButtonVersionCheck->text(), QString("版本检测"));
    QCOMPARE(window.pushButtonAbandonUpgrade->text(), QString("暂不升级"));
    QCOMPARE(window.pushButtonOK2->text(), QString("我知道了"));
    QVERIFY(window.label_6->text().contains("更新版本失败"));
    QVERIFY(window.textBrowser_6->toPlainText().contains("您当前的版本过低"));
}

// Each row sets the listed pages in order, then expects a content background and a close-button
// image. An empty list checks the constructor's look.
void TestVersionUpdatingWidget::pageImages_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("closeImage");
    QTest::newRow("form") << QList<int>{} << "versionCheck.png"
                          << "updateWidgetCloseNormal.png";
    QTest::newRow("check") << QList<int>{0} << "versionCheck.png"
                           << "updateWidgetCloseNormal.png";
    QTest::newRow("download") << QList<int>{2} << "versionDownload.png"
                              << "updateWidgetMinNormal.png";
    // Page 3 reached from page 2 keeps the download background and the minimise image, so setting
    // page 3 leaves the images as they were.
    QTest::newRow("finished keeps the download look") << QList<int>{2, 3} << "versionDownload.png"
                                                      << "updateWidgetMinNormal.png";
    QTest::newRow("failure") << QList<int>{2, 6} << "updateFaile.png"
                             << "updateWidgetCloseNormal.png";
    QTest::newRow("offer keeps the form's look") << QList<int>{1} << "versionCheck.png"
                                                 << "updateWidgetCloseNormal.png";
    // Page 4 after the failure page keeps the failure look, just as page 1 alone keeps the
    // constructor's images.
    QTest::newRow("forced update after failure") << QList<int>{6, 4} << "updateFaile.png"
                                                 << "updateWidgetCloseNormal.png";
}

void TestVersionUpdatingWidget::pageImages()
{
    QFETCH(QList<int>, pages);
    QFETCH(QString, background);
    QFETCH(QString, closeImage);
    VersionUpdatingWidget window;
    for (int page : pages) {
        window.setPage(page);
        // The index is checked after every step, so a page that leaves the images alone must still
        // be shown.
        QCOMPARE(window.stackedWidget->currentIndex(), page);
    }
    QVERIFY2(window.widgetContent->styleSheet().contains(image + background),
             qPrintable(window.widgetContent->styleSheet()));
    QVERIFY2(window.pushButtonClose->styleSheet().contains(image + closeImage),
             qPrintable(window.pushButtonClose->styleSheet()));
}

// refreshTexts reads the application name and the qApp properties nativeVersion, versionCode and
// updateLog, so all of them are set before it is called.
void TestVersionUpdatingWidget::texts()
{
    QCoreApplication::setApplicationName("Vantrel Classroom");
    qApp->setProperty("nativeVersion", "1.0.0");
    qApp->setProperty("versionCode", "2.1.0");
    qApp->setProperty("updateLog", "1.修复问题<br>2.更快");
    VersionUpdatingWidget window;
    window.refreshTexts();
    QCOMPARE(window.windowTitle(), QString("Vantrel Classroom"));
    for (QLabel *label : {window.label, window.label_19, window.label_21, window.label_23}) {
        QCOMPARE(label->text(), QString("Vantrel Classroom"));
    }
    // label_2 takes the installed version, and label_13 and label_4 take the offered one, each
    // after a fixed prefix and "V". For example, nativeVersion "1.0.0" gives a label ending in
    // "V1.0.0".
    QCOMPARE(window.label_2->text(), QString("当前的版本:V1.0.0"));
    QCOMPARE(window.label_13->text(), QString("当前的版本:V2.1.0"));
    QCOMPARE(window.label_4->text(), QString("发现新版本:V2.1.0"));
    QCOMPARE(window.textBrowser_7->toPlainText(),
             QString("您当前使用的版本，已经是最新版本。当前版本号:V1.0.0"));
    // The <br> in updateLog comes out as a line break in the plain text, so both browsers show the
    // notes as rich text.
    QCOMPARE(window.textBrowser->toPlainText(), QString("1.修复问题\n2.更快"));
    QCOMPARE(window.textBrowser_4->toPlainText(), QString("1.修复问题\n2.更快"));

    // Release notes come from the network: their links lead nowhere.
    for (QTextBrowser *notes : {window.textBrowser, window.textBrowser_4}) {
        QVERIFY(!notes->openLinks());
        QVERIFY(!notes->openExternalLinks());
    }

    // An unset property reads as an empty string, so label_2 ends in a bare "V" instead of keeping
    // the earlier version.
    qApp->setProperty("nativeVersion", QVariant());
    window.refreshTexts();
    QCOMPARE(window.label_2->text(), QString("当前的版本:V"));
}

// The expected texts match KB per whole second of the first argument, printed to six significant
// digits: 1500000 / 1024 = 1464.84 over 2500 / 1000 = 2 gives 732.422. Sizes are in whole MB:
// 1500000 / 1048576 = 1.43 shows as 1, and 3000000 shows as 2.
void TestVersionUpdatingWidget::progress()
{
    VersionUpdatingWidget window;
    window.updateProgress(2500, 1500000, 3000000);
    QCOMPARE(window.progressBar->value(), 50);
    QCOMPARE(window.label_3->text(), QString("732.422KB/S"));
    QCOMPARE(window.label_5->text(), QString("1MB/2MB"));
    // An unknown or zero total leaves the bar where it was.
    window.updateProgress(999, 2048, 0);
    QCOMPARE(window.progressBar->value(), 50);
    // 999 ms is under a whole second, yet the speed is the undivided 2048 / 1024 = 2.
    QCOMPARE(window.label_3->text(), QString("2KB/S"));
    window.updateProgress(1000, 2100000000, -1);
    QCOMPARE(window.progressBar->value(), 50);
    // 2100000000 bytes is 2002.7 MB, shown cut to 2002, and a total of -1 shows as 0MB.
    QCOMPARE(window.label_5->text(), QString("2002MB/0MB"));
}

void TestVersionUpdatingWidget::startUpPage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("page"); // -1: no window
    QTest::newRow("check") << commandLine("check") << 0 << 0;
    QTest::newRow("reminder") << commandLine("reminder") << 0 << 1;
    QTest::newRow("update") << commandLine("update") << 0 << 4;
    // The mode is matched case-sensitively, and nine arguments instead of ten are refused just
    // like an unknown mode.
    QTest::newRow("capitalised mode") << commandLine("Update") << -1 << -1;
    QTest::newRow("unknown mode") << commandLine("install") << -1 << -1;
    QTest::newRow("too short") << QStringList(commandLine("update").mid(0, 9)) << -1 << -1;
}

// Every row and versionCheckButton share the controller's single window. Each row therefore starts
// it hidden and on page 6, which no row expects, so an earlier row's state cannot make this one
// pass.
void TestVersionUpdatingWidget::startUpPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(int, page);
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    window->hide();
    window->setPage(6);
    // 0 means the updater started and -1 that it refused; a refused start must leave the window
    // hidden.
    QCOMPARE(startUpdater(arguments), result);
    QCOMPARE(window->isVisible(), page >= 0);
    if (page < 0) {
        return;
    }
    QCOMPARE(window->stackedWidget->currentIndex(), page);
    QCOMPARE(qApp->property("productId").toString(), QString("2"));
    QCOMPARE(qApp->property("packetUrl").toString(), arguments.at(2));
    // The packet name is the URL's file name with the query cut off, not the fourth argument.
    QCOMPARE(qApp->property("packetName").toString(), QString("VantrelPacket.zip"));
    QCOMPARE(qApp->property("nativeVersion").toString(), QString("1.0.0"));
    QCOMPARE(qApp->property("versionCode").toString(), QString("2.1.0"));
    QCOMPARE(qApp->property("updateLog").toString(), QString("修复了若干问题"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Vantrel Classroom"));
    // label_4 already shows the offered version, so starting refreshes the texts from the stored
    // properties.
    QCOMPARE(window->label_4->text(), QString("发现新版本:V2.1.0"));
    window->hide();
}

// Each row pairs the installed and offered versions with the page the check button must show: 1
// for a newer offer, 5 otherwise.
void TestVersionUpdatingWidget::versionCheckButton_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("page");
    QTest::newRow("newer on offer") << "1.0.0"
                                    << "1.2.0" << 1;
    // "1.2" against "1.2.0" counts as the same version, so the shorter text is not taken as older.
    QTest::newRow("same") << "1.2"
                          << "1.2.0" << 5;
    QTest::newRow("installed is newer") << "2.0.0"
                                        << "1.5.0" << 5;
}

void TestVersionUpdatingWidget::versionCheckButton()
{
    QFETCH(QString, installed);
    QFETCH(QString, offered);
    QFETCH(int, page);
    // The versions are read when the button is clicked, so they are set first. setPage(0) returns
    // the shared window to the check page whatever startUpPage left.
    qApp->setProperty("nativeVersion", installed);
    qApp->setProperty("versionCode", offered);
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    window->setPage(0);
    QTest::mouseClick(window->pushButtonVersionCheck, Qt::LeftButton);
    QCOMPARE(window->stackedWidget->currentIndex(), page);
    // The page is switched directly: the check background stays.
    QVERIFY(window->widgetContent->styleSheet().contains("versionCheck.png"));
}

void TestVersionUpdatingWidget::dragging()
{
    VersionUpdatingWidget window;
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint origin = window.frameGeometry().topLeft();
    // Builds a mouse event at a global point, maps the window-local position from it, and delivers
    // it directly with sendEvent, so each move is handled before the next check.
    const auto send = [&window](QEvent::Type type, QPoint global, Qt::MouseButton button,
                                Qt::MouseButtons held) {
        QMouseEvent event(type, window.mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };

    QCursor::setPos(origin + QPoint(50, 40));
    send(QEvent::MouseButtonPress, origin + QPoint(50, 40), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, origin + QPoint(250, 140), Qt::NoButton, Qt::LeftButton);
    // The press is 50,40 into the frame and the move goes to 250,140, so the window follows the
    // cursor by 200,100 from its origin.
    QCOMPARE(window.pos(), origin + QPoint(200, 100));

    // Below the available area the window's top stops at that height minus the press offset.
    const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
    // Unclamped, the top would be available + 80 - 40 = available + 40, so it stops at available -
    // 40. x is not clamped and is 300 - 50 = 250.
    send(QEvent::MouseMove, QPoint(300, available + 80), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window.pos(), QPoint(300 - 50, available - 40));

    // After the release, a move that still reports the left button held must leave the window
    // where it stopped, so dragging ends with the release event.
    send(QEvent::MouseButtonRelease, QPoint(300, available + 80), Qt::LeftButton, Qt::NoButton);
    const QPoint released = window.pos();
    send(QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window.pos(), released);
}

QTEST_MAIN(TestVersionUpdatingWidget)
#include "tst_versionupdatingwidget.moc"
