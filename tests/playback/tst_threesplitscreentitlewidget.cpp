/*
 * Tests the live lesson title bar as a standalone widget, plus the two-pane replay window's static
 * layout and bar-zone functions, so no web view is created. Building the bar clears the "handsUp"
 * and "communication" application properties. The bar is frameless and translucent, and shows
 * minimise and close but not settings. The lesson name is displayed exactly as given. The
 * Controller's leave messages must stay valid JSON even when the identifiers hold quotes.
 */
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "kit/appproperties.h"
#include "core/controller.h"
#include "live/threesplitscreentitlewidget.h"
#include "playback/twosplitscreenplaybackwidget.h"

// The live title bar on its own, and the two-pane replay window's layout and bar-zone rules
// (pure functions: no web view is made here).
class TestThreeSplitScreenTitleWidget : public QObject
{
    Q_OBJECT

private slots:
    void formAndFlags()
    {
        // Both flags are set true before construction, so the checks below show that the
        // constructor itself clears them. Starting from false would pass even if nothing reset
        // them.
        qApp->setProperty("handsUp", true);
        qApp->setProperty("communication", true);
        ThreeSplitScreenTitleWidget bar;
        // Every run starts without a raised hand or a link.
        QCOMPARE(qApp->property("handsUp").toBool(), false);
        QCOMPARE(qApp->property("communication").toBool(), false);
        QVERIFY(bar.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(bar.testAttribute(Qt::WA_TranslucentBackground));

        bar.show();
        // The buttons are found by object name, so a rename yields null and the check below stops
        // the test before any dereference.
        auto *minimise = bar.findChild<QPushButton *>(QStringLiteral("pushButtonMinimized"));
        auto *close = bar.findChild<QPushButton *>(QStringLiteral("pushButtonClose"));
        auto *settings = bar.findChild<QPushButton *>(QStringLiteral("pushButtonSet"));
        QVERIFY(minimise && close && settings);
        QCOMPARE(minimise->toolTip(), QStringLiteral("最小化"));
        QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
        QVERIFY(minimise->isVisible());
        QVERIFY(close->isVisible());
        // Visibility is only meaningful after show(). The settings button exists but stays hidden
        // while its siblings are shown.
        QVERIFY(!settings->isVisible());
    }

    // The name comes from a page: whatever it holds is shown as it stands.
    void lessonNameIsPlainText_data()
    {
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("plain") << QStringLiteral("第2讲 图形的面积");
        // With Qt::PlainText, tags and entities are neither rendered nor altered, so text()
        // returns exactly this string.
        QTest::newRow("markup") << QStringLiteral("<b>加粗</b><img src=\"http://127.0.0.1:1/x.png\">");
        QTest::newRow("entity") << QStringLiteral("A &amp; B &lt;1&gt;");
        // A null QString must also come back equal through setLessonName and lessonName.
        QTest::newRow("empty") << QString();
        // clang-format on
    }

    void lessonNameIsPlainText()
    {
        QFETCH(QString, name);
        ThreeSplitScreenTitleWidget bar;
        bar.setLessonName(name);
        auto *label = bar.findChild<QLabel *>(QStringLiteral("labelLessonName"));
        QVERIFY(label);
        // text() returns the raw string under any format, so only textFormat shows whether the
        // name would be read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);
        QCOMPARE(bar.lessonName(), name);
    }

    // Minimise acts only on the windows that host the bar for a lesson or a replay (the replay
    // window's case needs a web view: tst_twosplitscreenplayback).
    void minimiseOtherHost()
    {
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The host is a plain QWidget, neither a lesson nor a replay window, so a click on
        // minimise must leave it shown and not minimised.
        ThreeSplitScreenTitleWidget bar(&other);
        bar.findChild<QPushButton *>(QStringLiteral("pushButtonMinimized"))->click();
        QVERIFY(!other.windowState().testFlag(Qt::WindowMinimized));
        QVERIFY(other.isVisible());
    }

    // The link-mic messages of leaving are valid JSON whatever the identifiers hold.
    void leaveMessages_data()
    {
        QTest::addColumn<QString>("type");
        // clang-format off
        QTest::newRow("lower the hand") << QStringLiteral("MICROPHONE_CANCEL_HANDUP");
        QTest::newRow("hang up") << QStringLiteral("MICROPHONE_HANGUP");
        // clang-format on
    }

    void leaveMessages()
    {
        QFETCH(QString, type);
        // The identifier holds a quote and a fragment shaped like a JSON key. The comparison below
        // passes only if the value round-trips intact inside a valid object.
        const QString unifiedId = QStringLiteral("lesson3102_52001_0\",\"x\":\"");
        qApp->setProperty("userJoinLiveRoomId", unifiedId);
        qApp->setProperty("qoId", QStringLiteral("qo-52001"));
        // Only the hang-up row uses hangUpMessage; every other row uses cancelHandUpMessage.
        const QString text = type == QLatin1String("MICROPHONE_HANGUP") ? Controller::hangUpMessage()
                                                                        : Controller::cancelHandUpMessage();
        QJsonParseError error;
        // object() of a failed parse is just empty, so the error check below is what separates bad
        // JSON from a missing key.
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(message.value(QStringLiteral("type")).toString(), type);
        const QJsonObject profile =
            message.value(QStringLiteral("data")).toObject().value(QStringLiteral("userprofile")).toObject();
        QCOMPARE(profile.value(QStringLiteral("unifiedId")).toString(), unifiedId);
        QCOMPARE(profile.value(QStringLiteral("qo_id")).toString(), QStringLiteral("qo-52001"));
    }

    // clang-format off
    void videoPaneWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("video");
        // The expected widths fit this rule: when width/height exceeds 1.78, the pane is
        // height*4/3; otherwise it is width*3/4, truncated. For example, 2560x1080 gives 1080*4/3
        // = 1440, and 1366x768 gives 1366*3/4 = 1024.
        QTest::newRow("1920x1080") << 1920 << 1080 << 1440;
        QTest::newRow("1366x768") << 1366 << 768 << 1024;
        QTest::newRow("1920x1200") << 1920 << 1200 << 1440;
        QTest::newRow("1280x1024") << 1280 << 1024 << 960;
        QTest::newRow("2560x1080") << 2560 << 1080 << 1440;
        // A ratio of exactly 1.78 takes the width branch, 1780*3/4 = 1335, where the height branch
        // would give 1333.
        QTest::newRow("exactly 1.78 counts as narrower") << 1780 << 1000 << 1335;
    }
    // clang-format on

    void videoPaneWidth()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, video);
        QCOMPARE(TwoSplitScreenPlaybackWidget::videoPaneWidth(width, height), video);
    }

    // clang-format off
    void barZone_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("shows");
        // With a 1080 screen, rows with y below 270 show the bars at any x. Rows with y above 810
        // show them only for x below 1240. Everything from 270 through 810 hides them.
        QTest::newRow("top quarter") << 1000 << 269 << true;
        QTest::newRow("just below the top quarter") << 1000 << 270 << false;
        QTest::newRow("middle") << 100 << 540 << false;
        QTest::newRow("bottom quarter, left of the bound") << 1239 << 811 << true;
        QTest::newRow("bottom quarter, at the bound") << 1240 << 811 << false;
        // Here x is 0, well inside the bound, so the false result comes from y = 810 alone: the
        // bottom zone starts strictly after 810.
        QTest::newRow("bottom quarter edge itself") << 0 << 810 << false;
    }
    // clang-format on

    void barZone()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, shows);
        // Both size arguments are 1080, so their order does not affect these rows.
        QCOMPARE(TwoSplitScreenPlaybackWidget::pointerInBarZone(x, y, 1080, 1080), shows);
    }
};

int main(int argc, char **argv)
{
    // This attribute must be set before the QApplication is constructed, which is why it comes
    // first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestThreeSplitScreenTitleWidget test;
    // qExec runs each private slot, feeding _data rows to their tests, and returns non-zero if any
    // check failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threesplitscreentitlewidget.moc"
