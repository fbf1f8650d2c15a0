// The Controller's handling of the classroom-activity replies: what the pupil is shown for a
// sign-in, a red packet, the question whether the lesson may be rated, and a rating; and that a
// reply which comes after the pupil left the lesson shows nothing.

#include "classroom/classroomassessmentwidget.h"
#include "classroom/goldawardwidget.h"
#include "controllertest.h"
#include "core/controller.h"
#include "kit/lifetime.h"
#include "kit/toast.h"
#include "service/httputil.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

// What is on screen after a reply: "award <words><amount>" per coin award, "toast <text>" per
// notice, "rating" per rating panel.
QStringList shown()
{
    QStringList seen;
    for (QWidget *w : QApplication::allWidgets()) {
        // Hidden widgets are skipped, so a panel closed by its handler does not count.
        if (!w->isVisible())
            continue;
        // The award text is HTML: it is made plain and stripped of spaces so layout in the label
        // does not change the comparison.
        if (auto *award = qobject_cast<GoldAwardWidget *>(w))
            seen << QStringLiteral("award ") + QTextDocumentFragment::fromHtml(award->textLabel->text())
                                                   .toPlainText()
                                                   .remove(QLatin1Char(' '));
        else if (qobject_cast<Toast *>(w))
            seen << QStringLiteral("toast ") + w->findChild<QLabel *>()->text();
        else if (qobject_cast<ClassroomAssessmentWidget *>(w))
            seen << QStringLiteral("rating");
    }
    // Sorting makes the result independent of the order widgets were created in.
    seen.sort();
    return seen;
}

void closeAll()
{
    // Only top-level widgets are deleted, which takes their children with them; every award, toast
    // and rating panel is gone before the next row.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<GoldAwardWidget *>(w) || qobject_cast<Toast *>(w) ||
            qobject_cast<ClassroomAssessmentWidget *>(w))
            delete w;
    }
}

} // namespace

class TestControllerReplies : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and shared by every row.
    Controller *controller = nullptr;

    // The finished signals of HttpUtil are emitted directly, as if the service's reply had
    // arrived, with the body on the heap; an unknown slot name fails the row.
    void deliver(const QString &slot, const QByteArray &body)
    {
        HttpUtil *http = HttpUtil::getInstance();
        auto *bytes = new QByteArray(body);
        if (slot == QLatin1String("signIn"))
            emit http->finishSignIn(bytes);
        else if (slot == QLatin1String("redPacket"))
            emit http->finishDrawRedPacket(bytes);
        else if (slot == QLatin1String("canAssessment"))
            emit http->finishCanAssessment(bytes);
        else if (slot == QLatin1String("assessment"))
            emit http->finishCurriculumAssessment(bytes);
        else
            QFAIL("unknown reply");
    }

private slots:
    // Started without a configuration path, unlike tst_controller.
    void initTestCase() { controller = startController(); }
    // The replies come in a lesson.
    void init() { Lifetime::begin(Lifetime::Lesson); }
    void cleanup()
    {
        closeAll();
        // Mode 1 and an ended lesson put the next row back to the base state that init builds on.
        controller->setLiveMode(1);
        Lifetime::end(Lifetime::Lesson);
    }
    // Broken replies (empty, not JSON, no code) are failures: nothing is shown, never an award of
    // 0 coins or a rating panel the service did not offer.
    void replies_data()
    {
        QTest::addColumn<QString>("slot");
        // Mode 4 stands for a three-pane lesson and 5 for a two-pane one, going by the rows below.
        QTest::addColumn<int>("liveMode"); // negative: the lesson has ended
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        // The expected words come from the widget itself, so a change of wording does not break
        // these rows.
        const QString signInWords = GoldAwardWidget::typeWords(0);
        const QString packetWords = GoldAwardWidget::typeWords(3);
        const QString ratingWords = GoldAwardWidget::typeWords(1);
        // award(signInWords, 5) gives "award " + signInWords + "+5金币", the form shown() produces.
        auto award = [](const QString &words, int coins) {
            return QStringList{QStringLiteral("award ") + words + QStringLiteral("+") +
                               QString::number(coins) + QStringLiteral("金币")};
        };
        // clang-format off
        QTest::newRow("sign-in coins")          << "signIn"        << 4 << QByteArray(R"({"code":0,"data":5})")        << award(signInWords, 5);
        // A sign-in worth 0 coins shows nothing at all.
        QTest::newRow("sign-in no coins")       << "signIn"        << 4 << QByteArray(R"({"code":0,"data":0})")        << QStringList();
        QTest::newRow("sign-in refused")        << "signIn"        << 4 << QByteArray(R"({"code":3,"data":5})")        << QStringList();
        QTest::newRow("sign-in broken")         << "signIn"        << 4 << QByteArray("<html>")                        << QStringList();
        QTest::newRow("red packet won")         << "redPacket"     << 4 << QByteArray(R"({"code":0,"value":1,"data":{"amount":8}})") << award(packetWords, 8);
        // A well-formed success without an amount still shows an award of 0 coins, unlike the
        // broken replies.
        QTest::newRow("red packet no amount")   << "redPacket"     << 4 << QByteArray(R"({"code":0,"data":{}})")       << award(packetWords, 0);
        // Code 10002 is the only failure code that shows a notice; other codes show nothing.
        QTest::newRow("red packets gone")       << "redPacket"     << 4 << QByteArray(R"({"code":10002})")             << QStringList{"toast 手慢了，红包抢完啦"};
        QTest::newRow("red packet other code")  << "redPacket"     << 4 << QByteArray(R"({"code":500})")               << QStringList();
        QTest::newRow("red packet empty")       << "redPacket"     << 4 << QByteArray()                                << QStringList();
        QTest::newRow("red packet not JSON")    << "redPacket"     << 4 << QByteArray("garbage")                       << QStringList();
        QTest::newRow("red packet no code")     << "redPacket"     << 4 << QByteArray(R"({"data":{"amount":8}})")      << QStringList();
        // A code given as text counts as broken, not as 0.
        QTest::newRow("red packet text code")   << "redPacket"     << 4 << QByteArray(R"({"code":"0","data":{"amount":8}})") << QStringList();
        QTest::newRow("may rate, three-pane")   << "canAssessment" << 4 << QByteArray(R"({"code":0,"value":0})")       << QStringList{"rating"};
        QTest::newRow("may rate, two-pane")     << "canAssessment" << 5 << QByteArray(R"({"code":0,"value":0})")       << QStringList{"rating"};
        QTest::newRow("already rated")          << "canAssessment" << 4 << QByteArray(R"({"code":0,"value":1})")       << QStringList();
        // The rating panel appears only in modes 4 and 5, not in mode 1.
        QTest::newRow("may rate, no lesson")    << "canAssessment" << 1 << QByteArray(R"({"code":0,"value":0})")       << QStringList();
        QTest::newRow("rating check empty")     << "canAssessment" << 4 << QByteArray()                                << QStringList();
        QTest::newRow("rating check not JSON")  << "canAssessment" << 4 << QByteArray("oops")                          << QStringList();
        QTest::newRow("rating check no code")   << "canAssessment" << 4 << QByteArray(R"({"value":0})")                << QStringList();
        QTest::newRow("rating check failed")    << "canAssessment" << 4 << QByteArray(R"({"code":1,"value":0})")       << QStringList();
        QTest::newRow("rating coins")           << "assessment"    << 4 << QByteArray(R"({"code":0,"value":3})")       << award(ratingWords, 3);
        QTest::newRow("rating no coins")        << "assessment"    << 4 << QByteArray(R"({"code":0,"value":0})")       << QStringList();
        QTest::newRow("rating not JSON")        << "assessment"    << 4 << QByteArray("{")                             << QStringList();
        // After the pupil has left the lesson, over the course page.
        QTest::newRow("red packet, left")       << "redPacket"     << -4 << QByteArray(R"({"code":0,"value":1,"data":{"amount":8}})") << QStringList();
        QTest::newRow("packets gone, left")     << "redPacket"     << -4 << QByteArray(R"({"code":10002})")            << QStringList();
        QTest::newRow("may rate, left")         << "canAssessment" << -4 << QByteArray(R"({"code":0,"value":0})")       << QStringList();
        QTest::newRow("rating coins, left")     << "assessment"    << -4 << QByteArray(R"({"code":0,"value":3})")       << QStringList();
        // clang-format on
    }
    void replies()
    {
        QFETCH(QString, slot);
        QFETCH(int, liveMode);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // A negative mode: that mode's lesson, left before the reply came.
        controller->setLiveMode(qAbs(liveMode));
        if (liveMode < 0)
            Lifetime::end(Lifetime::Lesson);
        deliver(slot, body);
        // Everything the handlers show, they show at once.
        QCoreApplication::processEvents();
        QCOMPARE(shown(), expected);
    }
};

QTEST_MAIN(TestControllerReplies)
#include "tst_controllerreplies.moc"
