// Every way out of a lesson leaves nothing of it behind: thrown out while on air with a question
// open and the hand up, a leave box still asking when the login ends, a join that fails, a room
// status that answers late, an accepted invitation whose connection fails. Against lessonsim and
// the stand-in engine, on the test display.

#include "../portal/portaltest.h"

#include "core/controller.h"
#include "kit/messageboxdiallog.h"
#include "core/userevent.h"
#include "live/canclehandsupwidget.h"
#include "live/devicedetectionwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/linkmicmessages.h"
#include "live/livewindow.h"
#include "live/threesplitscreentitlewidget.h"
#include "portal/livemanger.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString problemStart()
{
    const QJsonObject data{{"problemType", 0},
                           {"problemId", "q-out"},
                           {"options", QJsonArray{"A", "B", "C", "D"}},
                           {"correct", QJsonArray{"A"}}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "PROBLEM_START"}, {"data", data}}).toJson(QJsonDocument::Compact));
}

// The program's windows on screen, by class, the login window's first.
QStringList shownWindows()
{
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            shown << QString::fromLatin1(w->metaObject()->className());
    }
    shown.sort();
    return shown;
}

// The link-mic messages the pupil sent to the teacher since the calls were cleared.
QStringList linkMicMessagesSent()
{
    QStringList sent;
    for (const rtmsdk::test::Call &call : rtmsdk::test::calls()) {
        if (call.name != "sendMessageToPeer")
            continue;
        const QString args = QString::fromStdString(call.args);
        for (const QString &message : {linkmic::cancelHandUpMessage(), linkmic::hangUpMessage()}) {
            if (args.contains(message))
                sent << message;
        }
    }
    return sent;
}

// Answers the program's message boxes as a pupil would: the kick-out notice with "我知道了" at
// once; any box still asking after that (a leave box) is confirmed a moment later, as a pupil
// who comes back to the screen would. A question dialog is left for the program to close, and is
// closed here only if it is still open well after the notice.
class Pupil : public QObject
{
public:
    Pupil() { arm(); }

    QStringList texts;
    bool questionLeftOpen = false;
    bool noticeAnswered = false;

private:
    void arm()
    {
        QTimer::singleShot(20, this, [this]() { look(); });
    }

    void look()
    {
        auto *box = qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box != m_seen) {
            m_seen = box;
            QString shown;
            for (QLabel *label : box->findChildren<QLabel *>()) {
                if (label->isVisible() && !label->text().isEmpty())
                    shown += label->text();
            }
            texts << shown;
            if (shown.contains(text("其他设备登录"))) {
                box->findChild<QPushButton *>(QStringLiteral("pushButtonKnow"))->click();
                noticeAnswered = true;
                m_sinceNotice.start();
            } else {
                QPointer<MessageBoxDiallog> late(box);
                QTimer::singleShot(1500, this, [late]() {
                    if (late && late->isVisible())
                        late->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
                });
            }
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<MessageBoxDiallog *>(modal) && m_sinceNotice.isValid() &&
            m_sinceNotice.elapsed() > 15000) {
            questionLeftOpen = true;
            modal->close();
        }
        arm();
    }

    QPointer<MessageBoxDiallog> m_seen;
    QElapsedTimer m_sinceNotice;
};

} // namespace

class TestWaysOut : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QPointer<MainWidget> main;

    LiveWindow *live() const { return controller->liveWindow(); }

    void post(const char *kind, const QVariantMap &params = {})
    {
        controller->postUserEvent(new QByteArray(kind), new QVariantMap(params));
    }

    void enterLesson(bool twoPane)
    {
        LiveManger manager;
        if (twoPane)
            manager.enterClass(QStringLiteral(
                R"({"type":"ENTER_CLASS","data":{"lessonId":801,"studentId":52001,"className":"第2讲 图形的面积","classCourseId":3102}})"));
        else
            manager.enterChat(QStringLiteral(
                R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QTRY_VERIFY(check->isVisible());
        QSignalSpy loaded(live()->classPage(), &QWebEngineView::loadFinished);
        check->pushButtonEnterLive->click();
        QTRY_VERIFY(live()->isVisible());
        QVERIFY(loaded.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(pageConnected(live()->classPage()), 20000);
    }

    void clickLeave()
    {
        live()->titleBar()->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
    }

    void logInAgain()
    {
        if (main->isVisible())
            return;
        logInThrough(controller->loginWidget(), *sim, false);
        QTRY_VERIFY(main->isVisible());
    }

    int pendingReplies() const
    {
        return HttpUtil::getInstance()->networkAccessManager()->findChildren<QNetworkReply *>().size();
    }

private slots:
    void initTestCase()
    {
        startLoggedInProgram(sim, controller, main);
    }

    void init()
    {
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        sim->clearFaults();
        sim->clearRecords();
        sim->setRoomStatus(3101, 1);
        logInAgain();
    }

    void cleanup()
    {
        if (live() && live()->isVisible()) {
            ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
            clickLeave();
            QTRY_VERIFY(main->isVisible());
        }
        controller->releaseSdk();
    }

    void cleanupTestCase() { controller->releaseWindows(); }

    // Thrown out while on air, with a classmate's cell, the hand up and a question open: the login
    // window shows alone, nothing of the lesson (cells, name tags, buttons, dialogs, the offer the
    // engine had queued) is left, and the next lesson leaves without a word about the last one's
    // link mic.
    void kickedOutOnAir()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        post(UserEventKind::userJoined, {{"uid", 52002}});
        post(UserEventKind::multipleLinkTeacherAgreeOnself, {{"interactionId", "ia-1"}});
        post(UserEventKind::multipleLinkHandsUpSucceed);
        QTRY_VERIFY(qApp->property("communication").toBool() && qApp->property("handsUp").toBool());
        QTRY_VERIFY(live()->hangUpWidget()->isVisible() && live()->cancelHandsUpWidget()->isVisible());

        Pupil pupil;
        // In the order the engine delivers them: the question, the kick-out, and an offer the
        // engine had queued before it was released.
        post(UserEventKind::homeWork, {{"jsonBytes", problemStart()}});
        post(UserEventKind::kickOut);
        post(UserEventKind::singleLinkMicrophone, {{"videoType", 2}, {"interactionId", "ia-2"}});
        QTRY_VERIFY(pupil.noticeAnswered);
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!pupil.questionLeftOpen);
        QVERIFY(!QApplication::activeModalWidget());
        for (const char *flag : {"handsUp", "communication", "waitCommunication", "PROBLEM_START"})
            QVERIFY2(!qApp->property(flag).toBool(), flag);
        QVERIFY(!controller->isLoginStatusPolling());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        QVERIFY(sim->requests(QStringLiteral("microphoneEnd")).isEmpty());
        QVERIFY(sim->answers().isEmpty());

        // The next lesson: entered and left with no hand up and no link.
        logInAgain();
        rtmsdk::test::clearCalls();
        sim->clearRecords();
        enterLesson(true);
        if (QTest::currentTestFailed())
            return;
        ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
        clickLeave();
        QTRY_VERIFY(main->isVisible());
        QCOMPARE(answerer.texts(), QStringList());
        QCOMPARE(linkMicMessagesSent(), QStringList());
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        QVERIFY(sim->requests(QStringLiteral("microphoneEnd")).isEmpty());
    }

    // A leave box still asking when the login ends elsewhere goes with the lesson: confirmed late,
    // it neither brings the dead login's main window back nor restarts the login-status poll.
    void leaveBoxOpenAtKickOut()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        post(UserEventKind::multipleLinkHandsUpSucceed);
        QTRY_VERIFY(qApp->property("handsUp").toBool());

        Pupil pupil;
        // The kick-out comes while the leave box asks "举手中，确定要退出吗？".
        QTimer::singleShot(300, this, [this]() { post(UserEventKind::kickOut); });
        clickLeave();
        QTRY_VERIFY(pupil.noticeAnswered);
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        // Long enough for the late confirmation of a box that stayed.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        QCoreApplication::processEvents();

        QVERIFY(pupil.texts.first().contains(text("举手中，确定要退出吗？")));
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!main->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
    }

    // Thrown out at the device check, before the lesson is entered: the check goes with its engine.
    void kickedOutAtDeviceCheck()
    {
        LiveManger manager;
        manager.enterChat(QStringLiteral(
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QTRY_VERIFY(check->isVisible());
        Pupil pupil;
        post(UserEventKind::kickOut);
        QTRY_VERIFY(pupil.noticeAnswered);
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!check->isVisible());
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        // Not entered: the service hears of no leave.
        QVERIFY(sim->requests(QStringLiteral("leaveLive")).isEmpty());
    }

    // A failed join signs nobody in: the only sign-in is the one of the lesson joined next.
    void failedJoinSignsNobodyIn()
    {
        rtcsdk::test::setResult("joinChannel", 1);
        const int droppedBefore = programLog().count(QStringLiteral("no sign-in"));
        {
            ModalAnswerer answerer;
            LiveManger manager;
            manager.enterChat(QStringLiteral(
                R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
            DeviceDetectionWidget *check = controller->deviceDetectionWidget();
            QTRY_VERIFY(check->isVisible());
            check->pushButtonEnterLive->click();
            QTRY_VERIFY(answerer.texts().contains(text("进入直播间失败")));
            QTRY_VERIFY(main->isVisible());
        }
        // The failed lesson's sign-in falls due a second after its window showed: dropped, or sent.
        QTRY_VERIFY(programLog().count(QStringLiteral("no sign-in")) > droppedBefore ||
                    !sim->requests(QStringLiteral("signIn")).isEmpty());
        rtcsdk::test::setResult("joinChannel", 0);
        enterLesson(true);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!sim->signIns().isEmpty() && pendingReplies() == 0);
        QCOMPARE(sim->requests(QStringLiteral("signIn")).size(), 1);
        QVERIFY(sim->signIns().first().lessonId != 3101);
    }

    // The sign-in's answer comes after the pupil was thrown out: no coin award over the login
    // window, and none carried into the next lesson.
    void lateSignInAwardsNothing()
    {
        lessonsim::Fault slow;
        slow.kind = lessonsim::Fault::Delay;
        slow.delayMs = 3000;
        sim->setFault(QStringLiteral("signIn"), slow);
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests(QStringLiteral("signIn")).isEmpty(), 20000);
        const int repliesBefore = programLog().count(QStringLiteral("===============签到"));
        {
            Pupil pupil;
            post(UserEventKind::kickOut);
            QTRY_VERIFY(pupil.noticeAnswered);
            QTRY_VERIFY(controller->loginWidget()->isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(programLog().count(QStringLiteral("===============签到")) > repliesBefore, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pendingReplies() == 0, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        sim->clearFaults();
        logInAgain();
    }

    // The room status answers after the pupil has left: the answer does nothing (no rating asked,
    // no question ended, no channel left).
    void lateRoomStatusIgnored()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        sim->setRoomStatus(3101, 2);
        lessonsim::Fault slow;
        slow.kind = lessonsim::Fault::Delay;
        slow.delayMs = 4000;
        sim->setFault(QStringLiteral("getCourseStatus"), slow);
        // The pupil leaves while the answer is on its way.
        QTimer::singleShot(500, this, [this]() { clickLeave(); });
        post(UserEventKind::teacherLeaveLiveRoom);
        QTRY_COMPARE(sim->requests(QStringLiteral("getCourseStatus")).size(), 1);
        QTRY_VERIFY(main->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(pendingReplies() == 0, 20000);
        QCoreApplication::processEvents();
        QVERIFY(sim->requests(QStringLiteral("canAssessment")).isEmpty());
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("MainWidget")});
    }

    // An accepted invitation whose connection fails is no link: the leave asks nothing, hangs up
    // nothing and reports no link's end.
    void failedConnectionIsNoLink()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        post(UserEventKind::singleLinkMicrophone, {{"videoType", 2}, {"interactionId", "ia-3"}});
        QTRY_VERIFY(live()->invitation()->isVisible());
        live()->invitation()->findChild<QPushButton *>(QStringLiteral("pushButtonDone"))->click();
        post(UserEventKind::singleConnectFailed);
        QTRY_VERIFY(!qApp->property("communication").toBool());
        rtmsdk::test::clearCalls();
        sim->clearRecords();

        ModalAnswerer answerer(QStringLiteral("pushButtonCancle"));
        clickLeave();
        QTRY_VERIFY(main->isVisible());
        QCOMPARE(answerer.texts(), QStringList());
        QCOMPARE(linkMicMessagesSent(), QStringList());
        QVERIFY(sim->requests(QStringLiteral("microphoneEnd")).isEmpty());
    }
};

QTEST_MAIN(TestWaysOut)
#include "tst_waysout.moc"
