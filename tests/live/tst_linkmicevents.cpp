// The Controller's link-mic events over the real engine library, the stand-in SDKs and lessonsim:
// a teacher and a classmate on the loopback hub send what a lesson's link mic sends and record what
// the pupil sends back; the live windows show the offer, the panels and the cells; lessonsim records
// the link-end reward and leave requests. Saves screenshots/linkmicevents-*.png.
#include "livetest.h"

#include "../common/lessonsimtest.h"
#include "../common/pagescript.h"
#include "../common/recordingserver.h"
#include "../core/coretest.h"

#include "kit/appproperties.h"
#include "core/controller.h"
#include "kit/toast.h"
#include "kit/toastmanger.h"
#include "live/canclehandsupwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/linkcellpool.h"
#include "live/linkmicmessages.h"
#include "live/threesplitscreentitlewidget.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "live/usernamewidget.h"
#include "live/videolinkwheatwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"
#include "service/jsonutil.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace livetest;

const char kChannel[] = "lesson3101";
const char kPupil[] = "52001";
const char kOwnCell[] = "lesson3101_52001_0";
const char kTeacher[] = "90004";
// Above 2^31: the classmate's RTC and RTM id.
const char kClassmate[] = "3000000000";
const quint32 kClassmateUid = 3000000000u;
const char kClassmateCell[] = "lesson3101_3000000000_0";

// The class page: records the reward scripts it is given.
const char kClassPage[] =
    "data:text/html,<html><body><script>window.prizes=[];"
    "function viewInteractMsg(m){window.prizes.push(JSON.stringify(m));}</script></body></html>";

std::string json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject profile(const QString &unifiedId, const QString &name = QString(),
                    const QString &avatar = QString())
{
    return QJsonObject{{"unifiedId", unifiedId}, {"name", name}, {"avatar", avatar}, {"qo_id", "qo-x"}};
}

QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    if (widget)
        for (QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
    return texts;
}

// Answers the next modal box: confirms (1) or cancels (0) it; with meanwhile, runs that first,
// while the box still asks.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(bool confirm, std::function<void()> meanwhile = {})
        : m_confirm(confirm), m_meanwhile(std::move(meanwhile))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            QPointer<QDialog> dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            if (m_meanwhile)
                std::exchange(m_meanwhile, {})();
            if (!dialog)
                return;
            ++m_answered;
            dialog->done(m_confirm ? 1 : 0);
        });
        m_timer.start();
    }
    int answered() const { return m_answered; }

private:
    bool m_confirm;
    std::function<void()> m_meanwhile;
    int m_answered = 0;
    QTimer m_timer;
};

// The whole screen, or only widget's own window with its child widgets (the cells): on a display
// without a compositor the translucent panel over the courseware pane draws opaque.
QString saveScreenshot(const QString &name, QWidget *widget = nullptr)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    (widget ? widget->grab() : QGuiApplication::primaryScreen()->grabWindow(0)).save(path);
    return path;
}

} // namespace

class TestLinkMicEvents : public QObject
{
    Q_OBJECT

private:
    Controller *controller() { return Controller::getInstance(); }
    LiveWindow *live()
    {
        return controller()->liveMode() == 5
                   ? static_cast<LiveWindow *>(controller()->getTwoSplitScreenWidget())
                   : static_cast<LiveWindow *>(controller()->getThreeSplitScreenWidget());
    }
    InteractiveInvitedDialog *offer() { return live()->invitation(); }

    void teacherPeer(const QJsonObject &message) { QCOMPARE(m_teacher->sendPeer(kPupil, json(message)), 0); }
    void teacherChannel(const QJsonObject &message)
    {
        QCOMPARE(m_teacher->sendChannel(kChannel, json(message)), 0);
    }

    // The class page in window, unless it holds it already (a lesson left unloads it).
    void loadClassPage(LiveWindow *window)
    {
        if (window->classPage()->url() == QUrl(QString::fromLatin1(kClassPage)))
            return;
        QSignalSpy loaded(window->classPage(), &QWebEngineView::loadFinished);
        window->loadUrl(QString::fromLatin1(kClassPage));
        QVERIFY(loaded.wait(30000));
    }

    // Enters the lesson of liveMode as the course page would: the engine, the live window shown
    // with its class page.
    void enterLesson(int liveMode)
    {
        controller()->setLiveMode(liveMode);
        loadClassPage(live());
        if (QTest::currentTestFailed())
            return;
        if (!controller()->hasEngine()) {
            controller()->initSdk();
            QCOMPARE(controller()->joinChannel(), 0);
        }
        QVERIFY(rtmsdk::test::waitIdle());
        if (liveMode == 4)
            controller()->showThreeSplitWidget();
        else
            controller()->showTwoSplitWidget();
        QVERIFY(QTest::qWaitForWindowExposed(live()));
    }

    // The teacher's single invitation, accepted by the pupil: on air once the agreement arrived.
    void acceptInvitation(int videoType, const QString &interactionId)
    {
        teacherPeer({{"type", "MICROPHONE_SINGLE_AGREE"},
                     {"videoType", videoType},
                     {"data", QJsonObject{{"interactionId", interactionId}}}});
        QTRY_VERIFY(offer()->isVisible());
        QCOMPARE(offer()->mode(), 0);
        QCOMPARE(appProperty("interactionId").toString(), interactionId);
        offer()->findChild<QPushButton *>("pushButtonDone")->click();
        QTRY_VERIFY(live()->hangUpWidget()->isVisible());
        QVERIFY(rtmsdk::test::waitIdle());
    }

    // A hands-up call answered with a raised hand that reached the teacher.
    void raiseHand()
    {
        teacherChannel(
            {{"type", "MICROPHONE_START"}, {"videoType", 2}, {"data", QJsonObject{{"timeout", 30}}}});
        QTRY_VERIFY(offer()->isVisible());
        QCOMPARE(offer()->mode(), 1);
        offer()->findChild<QPushButton *>("pushButtonDone")->click();
        QTRY_VERIFY(appProperty("handsUp").toBool());
        QVERIFY(live()->cancelHandsUpWidget()->isVisible());
    }

    QStringList receivedTypes(bool peer)
    {
        QStringList types;
        for (const rtmsdk::test::Received &r : m_teacher->received())
            if (r.isPeer() == peer)
                types << QJsonDocument::fromJson(QByteArray::fromStdString(r.text))
                             .object()
                             .value("type")
                             .toString();
        return types;
    }

    // Raises RTC events on the engine's thread and waits until everything they posted has reached
    // the Controller.
    void raiseRtc(const std::function<void(rtcsdk::IRtcEngineEventHandler &)> &event)
    {
        QVERIFY(rtcsdk::test::raise(event));
        QVERIFY(rtcsdk::test::waitIdle());
        settle();
    }
    // Everything the SDKs posted so far has been handled once a marker posted now comes through.
    void settle()
    {
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(rtcsdk::test::waitIdle());
        EventRecorder recorder(controller());
        controller()->postUserEvent(new QByteArray("marker"), nullptr);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("marker")));
    }
    QStringList cellsInUse()
    {
        QStringList names;
        for (VideoLinkWheatWidget *cell : live()->cellPool()->cells())
            if (LinkCellPool::isInUse(cell))
                names << cell->objectName();
        return names;
    }
    QString cellName(const QString &unifiedId)
    {
        VideoLinkWheatWidget *cell = live()->cellPool()->cellOf(unifiedId);
        return cell && cell->usernameWidget() ? cell->usernameWidget()->labelUsername->text() : QString();
    }

    QStringList prizes(LiveWindow *window)
    {
        return evaluate(window->classPage(), QStringLiteral("window.prizes.join('|')"))
            .toString()
            .split('|', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        useConfigDir(m_config.path());
        QString error;
        m_sim = startLessonSimForProgram(nullptr, &error);
        QVERIFY2(m_sim, qPrintable(error));
        QVERIFY(startController(m_config.path())->deviceDetectionWidget()); // builds the long-lived windows
        QVERIFY(controller()->getThreeSplitScreenWidget());

        QVERIFY2(logInThroughService(nullptr, &error), qPrintable(error));

        for (LiveWindow *window : {static_cast<LiveWindow *>(controller()->getThreeSplitScreenWidget()),
                                   static_cast<LiveWindow *>(controller()->getTwoSplitScreenWidget())})
            loadClassPage(window);

        m_teacher = std::make_unique<rtmsdk::test::Participant>(kTeacher);
        QCOMPARE(m_teacher->login(), 0);
        QCOMPARE(m_teacher->join(kChannel), 0);
        m_classmate = std::make_unique<rtmsdk::test::Participant>(kClassmate);
        QCOMPARE(m_classmate->login(), 0);
        QCOMPARE(m_classmate->join(kChannel), 0);
    }

    void cleanupTestCase()
    {
        controller()->releaseSdk();
        m_teacher.reset();
        m_classmate.reset();
        controller()->releaseWindows();
    }

    void init()
    {
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        QCoreApplication *app = QCoreApplication::instance();
        app->setProperty("channel", QString::fromLatin1(kChannel));
        app->setProperty("studentId", 52001);
        app->setProperty("rtmUserId", QString::fromLatin1(kTeacher));
        app->setProperty("hostUserId", QStringLiteral("90001"));
        app->setProperty("windowUserId", QStringLiteral("90002"));
        app->setProperty("videoUserId", QStringLiteral("90003"));
        app->setProperty("rtcToken", QStringLiteral("rtc-token-3101"));
        app->setProperty("rtmToken", QStringLiteral("rtm-token-3101"));
        app->setProperty("userJoinLiveRoomId", QString::fromLatin1(kOwnCell));
        app->setProperty("unifiedId", QString::fromLatin1(kOwnCell));
        app->setProperty("qoId", QStringLiteral("qo-52001"));
        app->setProperty("avatar", QStringLiteral("https://img.example/a.png"));
        app->setProperty("studentName", QStringLiteral("林\"小帆\"\\%2"));
        app->setProperty("videoType", 2);
        app->setProperty("interactionId", QString());
        for (const char *name : {"handsUp", "communication", "waitCommunication"})
            app->setProperty(name, false);
        m_teacher->takeReceived();
        m_classmate->takeReceived();
    }

    void cleanup()
    {
        if (controller()->hasEngine())
            controller()->leaveLesson(Controller::LeaveWay::Plain);
        controller()->mainWidget()->hide();
        controller()->stopLoginStatusTimer();
        controller()->setLiveMode(1);
        for (Toast *toast : toasts())
            delete toast;
        QVERIFY(rtcsdk::test::waitIdle());
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(networkIdle());
    }

    // The invitation accepted: the teacher hears the agreement as a peer message, the classmates as
    // the channel broadcast (both the pupil's own profile as valid JSON), the pupil goes on air
    // (voice-only for a voice link) in a cell of its own named "我", and the camera binds to it.
    void invitationAccepted_data()
    {
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<int>("videoType");
        // clang-format off
        QTest::newRow("three-pane, video") << 4 << 2;
        QTest::newRow("two-pane, voice") << 5 << 1;
        // clang-format on
    }
    void invitationAccepted()
    {
        QFETCH(int, liveMode);
        QFETCH(int, videoType);
        enterLesson(liveMode);
        acceptInvitation(videoType, QStringLiteral("ia-1"));

        QCOMPARE(receivedTypes(true), QStringList{"MICROPHONE_APP_AGREE"});
        QVERIFY(m_classmate->waitForMessages(1));
        const rtmsdk::test::Received broadcast = m_classmate->received().at(0);
        QCOMPARE(broadcast.channel, std::string(kChannel));
        QCOMPARE(QString::fromStdString(broadcast.text), linkmic::appAgreeMessage());
        const QJsonObject own = QJsonDocument::fromJson(QByteArray::fromStdString(broadcast.text))
                                    .object()["data"]
                                    .toObject()["userprofile"]
                                    .toObject();
        QCOMPARE(own["name"].toString(), appProperty("studentName").toString());
        QCOMPARE(own["signal"].toString(), QStringLiteral("5"));

        const rtcsdk::test::EngineState state = rtcsdk::test::engineState();
        QCOMPARE(state.role, 1); // broadcaster
        QCOMPARE(state.localVideoEnabled, videoType == 2);
        const WId cell = live()->videoCellWinId(kOwnCell);
        QVERIFY(cell != 0);
        VideoLinkWheatWidget *ownCell = live()->cellPool()->cellOf(kOwnCell);
        QVERIFY(ownCell->isVisible());
        QVERIFY(labelTexts(ownCell->usernameWidget()).contains(QStringLiteral("我")));
        QVERIFY(appProperty("communication").toBool());

        // Before the engine paints the cell (the stand-in paints nothing).
        if (liveMode == 4)
            QVERIFY(QFileInfo::exists(saveScreenshot("linkmicevents-linked.png", live())));
        QVERIFY(
            rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onLocalVideoStateChanged(1, 0); }));
        QTRY_COMPARE(rtcsdk::test::engineState().localView, rtcsdk::view_t(cell));
    }

    // How an offer ends without an answer: it runs out at tick N+1 and declines once; withdrawn by
    // the teacher or by leaving the lesson, it stops and sends nothing, then or later.
    void offerEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("declinedNotice");
        // clang-format off
        QTest::newRow("runs out") << "runOut" << QStringList{"MICROPHONE_APP_REJECT"} << true;
        QTest::newRow("teacher withdraws") << "withdraw" << QStringList{} << false;
        QTest::newRow("pupil leaves") << "leave" << QStringList{} << false;
        // clang-format on
    }
    void offerEnds()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, sent);
        QFETCH(bool, declinedNotice);
        enterLesson(4);
        teacherPeer({{"type", "MICROPHONE_SINGLE_AGREE"},
                     {"videoType", 2},
                     {"data", QJsonObject{{"interactionId", "ia-offer"}}}});
        QTRY_VERIFY(offer()->isVisible());
        if (end == "runOut") {
            QVERIFY(QFileInfo::exists(saveScreenshot("linkmicevents-invitation.png")));
            tick(offer(), 10);
            QVERIFY(offer()->isVisible());
            QVERIFY(rtmsdk::test::waitIdle());
            QVERIFY(m_teacher->received().empty());
            tick(offer());
            QVERIFY(m_teacher->waitForMessages(1));
        } else if (end == "withdraw") {
            tick(offer(), 4);
            teacherPeer({{"type", "MICROPHONE_SINGLE_CANCEL"}});
            QTRY_VERIFY(!offer()->isVisible());
        } else {
            tick(offer(), 4);
            QMetaObject::invokeMethod(live()->titleBar(), "on_pushButtonClose_clicked");
            QVERIFY(!controller()->hasEngine());
        }
        QVERIFY(!offer()->isVisible());
        QVERIFY(!offer()->isCountingDown());
        tick(offer(), 12);
        QVERIFY(rtmsdk::test::waitIdle());
        QCOMPARE(receivedTypes(true), sent);
        QCOMPARE(toastSaying(QStringLiteral("你已拒绝连麦")) != nullptr, declinedNotice);
    }

    // A hands-up round: the raised hand waits for the teacher's choice; picked, the pupil goes on
    // air; another pupil picked gets a cell (named for an id above 2^31) and its video after the
    // delay, and the pupil still waiting is told so; that pupil's leaving frees the cell.
    void handsUpRound_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::newRow("the pupil is picked") << true;
        QTest::newRow("another pupil is picked") << false;
    }
    void handsUpRound()
    {
        QFETCH(bool, picked);
        enterLesson(4);
        raiseHand();
        QCOMPARE(receivedTypes(true), QStringList{"MICROPHONE_HANDUP"});
        QVERIFY(toastSaying(QStringLiteral("等待老师选择中")));

        if (picked) {
            teacherPeer({{"type", "MICROPHONE_AGREE"},
                         {"videoType", 2},
                         {"data", QJsonObject{{"interactionId", "ia-2"}}}});
            QTRY_VERIFY(appProperty("communication").toBool());
            QVERIFY(!appProperty("handsUp").toBool());
            QVERIFY(!live()->cancelHandsUpWidget()->isVisible());
            QVERIFY(live()->hangUpWidget()->isVisible());
            QCOMPARE(appProperty("interactionId").toString(), QStringLiteral("ia-2"));
            const WId cell = live()->videoCellWinId(kOwnCell);
            QVERIFY(cell != 0);
            QTRY_COMPARE(rtcsdk::test::engineState().role, 1);
            QCOMPARE(rtcsdk::test::engineState().localView, rtcsdk::view_t(cell));
            QVERIFY(toastSaying(QStringLiteral("好幸运，你被老师选中啦")));
            return;
        }
        teacherChannel(
            {{"type", "MICROPHONE_AGREE"},
             {"videoType", 2},
             {"data", QJsonObject{{"userprofile", profile(kClassmateCell, "王小雨", "not-a-url")}}}});
        QTRY_VERIFY(toastSaying(QStringLiteral("别着急，下一个就是你啦")));
        QVERIFY(appProperty("handsUp").toBool());
        // The picked classmate has no cell until its stream is on air; then the cell carries the
        // name the teacher gave.
        settle();
        QCOMPARE(cellsInUse(), QStringList());
        raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(kClassmateUid, 0); });
        QTRY_VERIFY(live()->videoCellWinId(kClassmateCell) != 0);
        QCOMPARE(cellName(kClassmateCell), QStringLiteral("王小雨"));
        const WId cell = live()->videoCellWinId(kClassmateCell);
        QTRY_COMPARE(rtcsdk::test::remoteView(kClassmateUid), rtcsdk::view_t(cell));
        QVERIFY(rtcsdk::test::raise(
            [](rtcsdk::IRtcEngineEventHandler &h) { h.onUserOffline(kClassmateUid, 0); }));
        QTRY_COMPARE(live()->videoCellWinId(kClassmateCell), WId(0));
    }

    // Every end of a link: the pupil goes back to the audience, the own cell and the hang-up panel
    // go, the toast of the way it ended shows (queued behind a showing one for a hands-up round),
    // and the reward is asked for once and shown in the page of the lesson's own window.
    void linkEnds_data()
    {
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("queued");
        // clang-format off
        QTest::newRow("pupil hangs up") << 4 << "pupil" << "你已挂断连麦" << true;
        QTest::newRow("teacher ends the invitation") << 5 << "teacherSingle" << "老师已挂断连麦" << false;
        QTest::newRow("teacher ends the round") << 4 << "teacherRound" << "老师已结束本轮连麦" << true;
        QTest::newRow("teacher takes the pupil off air") << 5 << "teacherRoundPupil" << "" << false;
        // clang-format on
    }
    void linkEnds()
    {
        QFETCH(int, liveMode);
        QFETCH(QString, by);
        QFETCH(QString, toast);
        QFETCH(bool, queued);
        enterLesson(liveMode);
        const QStringList prizesBefore = prizes(live());
        const QStringList otherPrizesBefore =
            prizes(liveMode == 4 ? static_cast<LiveWindow *>(controller()->getTwoSplitScreenWidget())
                                 : static_cast<LiveWindow *>(controller()->getThreeSplitScreenWidget()));
        const int rewardsBefore = m_sim->microphoneEnds().size();
        const QString interactionId = QStringLiteral("ia-%1").arg(QTest::currentDataTag());

        if (by == "pupil" || by == "teacherSingle") {
            acceptInvitation(2, interactionId);
        } else {
            raiseHand();
            teacherPeer({{"type", "MICROPHONE_AGREE"},
                         {"videoType", 2},
                         {"data", QJsonObject{{"interactionId", interactionId}}}});
            QTRY_VERIFY(appProperty("communication").toBool());
        }
        QTRY_COMPARE(rtcsdk::test::engineState().role, 1);
        m_teacher->takeReceived();
        // A toast still on screen: a queued one waits behind it.
        auto *earlier = new Toast(live(), 20, QStringLiteral("earlier"));
        controller()->getToastManger()->addToast(earlier);
        QVERIFY(earlier->isVisible());
        // It stays until the case ends, however slow the machine.
        for (QTimer *timer : earlier->findChildren<QTimer *>())
            timer->stop();

        if (by == "pupil") {
            ModalAnswer answer(true);
            live()->hangUpWidget()->findChild<QPushButton *>("pushButtonHangUp")->click();
            QCOMPARE(answer.answered(), 1);
            QVERIFY(m_teacher->waitForMessages(1));
            QCOMPARE(receivedTypes(true), QStringList{"MICROPHONE_HANGUP"});
        } else if (by == "teacherSingle") {
            teacherPeer({{"type", "MICROPHONE_END_ALL"},
                         {"data", QJsonObject{{"interactionId", interactionId},
                                              {"selectedUser", profile(kOwnCell)}}}});
        } else if (by == "teacherRound") {
            teacherPeer(
                {{"type", "MICROPHONE_END_ALL"}, {"data", QJsonObject{{"interactionId", interactionId}}}});
        } else {
            teacherPeer({{"type", "MICROPHONE_END"}});
        }
        QTRY_COMPARE(rtcsdk::test::engineState().role, 2);
        QTRY_VERIFY(!appProperty("communication").toBool());
        QTRY_COMPARE(live()->videoCellWinId(kOwnCell), WId(0));
        QVERIFY(!live()->hangUpWidget()->isVisible());
        if (!toast.isEmpty()) {
            QTRY_VERIFY(toastSaying(toast));
            QCOMPARE(toastSaying(toast)->isVisible(), !queued);
        }

        QTRY_COMPARE(m_sim->microphoneEnds().size(), rewardsBefore + 1);
        QCOMPARE(m_sim->microphoneEnds().last().responderId, interactionId);
        QTRY_COMPARE(prizes(live()).size(), prizesBefore.size() + 1);
        const QJsonObject prize = QJsonDocument::fromJson(prizes(live()).last().toUtf8()).object();
        QCOMPARE(prize["type"].toString(), QStringLiteral("SHOW_PRIZE"));
        QCOMPARE(prize["data"].toObject()["coinNum"].toInt(), 3);
        QCOMPARE(prize["data"].toObject()["flag"].toBool(), true);
        QCOMPARE(prizes(liveMode == 4 ? static_cast<LiveWindow *>(controller()->getTwoSplitScreenWidget())
                                      : static_cast<LiveWindow *>(controller()->getThreeSplitScreenWidget())),
                 otherPrizesBefore);

        // Leaving now ends no link again.
        QMetaObject::invokeMethod(live()->titleBar(), "on_pushButtonClose_clicked");
        QVERIFY(networkIdle());
        QCOMPARE(m_sim->microphoneEnds().size(), rewardsBefore + 1);
    }

    // Leaving through the title bar: with the hand up (A) the hand is lowered, linked (B, also with
    // a hand up) the link is hung up and its end reported once, otherwise (C) nothing is sent; the
    // service hears of one leave; the main window is back, the engine gone and no flag left set.
    void leaving_data()
    {
        QTest::addColumn<int>("liveMode");
        QTest::addColumn<bool>("handUp");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("rewards");
        QTest::addColumn<int>("confirmations");
        // clang-format off
        QTest::newRow("A: hand up") << 4 << true << false << QStringList{"MICROPHONE_CANCEL_HANDUP"} << 0 << 1;
        QTest::newRow("B: linked") << 4 << false << true << QStringList{"MICROPHONE_HANGUP"} << 1 << 1;
        QTest::newRow("B: linked with a hand up") << 5 << true << true << QStringList{"MICROPHONE_HANGUP"} << 1 << 1;
        QTest::newRow("C: neither") << 5 << false << false << QStringList{} << 0 << 0;
        // clang-format on
    }
    void leaving()
    {
        QFETCH(int, liveMode);
        QFETCH(bool, handUp);
        QFETCH(bool, linked);
        QFETCH(QStringList, sent);
        QFETCH(int, rewards);
        QFETCH(int, confirmations);
        enterLesson(liveMode);
        if (linked)
            acceptInvitation(2, QStringLiteral("ia-leave-%1").arg(QTest::currentDataTag()));
        if (handUp) {
            // The hand is up as the live window shows it.
            live()->showHandsUp();
        }
        QVERIFY(rtmsdk::test::waitIdle());
        m_teacher->takeReceived();
        const int rewardsBefore = m_sim->microphoneEnds().size();
        const int leavesBefore = m_sim->requests("leaveLive").size();

        ModalAnswer answer(true);
        QMetaObject::invokeMethod(live()->titleBar(), "on_pushButtonClose_clicked");
        QCOMPARE(answer.answered(), confirmations);
        QVERIFY(m_teacher->waitForMessages(sent.size()));
        QVERIFY(networkIdle());
        // Events the engine queued before it went are handled now; they report nothing more.
        QCoreApplication::sendPostedEvents(controller());
        QVERIFY(networkIdle());
        QCOMPARE(receivedTypes(true), sent);
        QCOMPARE(m_sim->microphoneEnds().size(), rewardsBefore + rewards);
        QCOMPARE(m_sim->requests("leaveLive").size(), leavesBefore + 1);
        QVERIFY(controller()->mainWidget()->isVisible());
        QVERIFY(!live()->isVisible());
        QVERIFY(!controller()->hasEngine());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        for (const char *flag : {"handsUp", "waitCommunication", "communication"})
            QVERIFY2(!appProperty(flag).toBool(), flag);
        QVERIFY(!live()->hangUpWidget()->isVisible());
        QVERIFY(!live()->cancelHandsUpWidget()->isVisible());
    }

    // The teacher answers while the pupil's box still asks: the pupil confirms what no longer
    // holds. Nothing is sent for a hand or a link that is gone, no notice says so, and leaving
    // takes the way that holds when the box is confirmed.
    void teacherAnswersWhileBoxAsks_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("noNotice");
        // clang-format off
        QTest::newRow("lower the hand, picked meanwhile")     << "lowerHand" << QStringList{}                    << "你已取消举手";
        QTest::newRow("hang up, link ended meanwhile")        << "hangUp"    << QStringList{}                    << "你已挂断连麦";
        QTest::newRow("leave with the hand up, picked meanwhile") << "leave" << QStringList{"MICROPHONE_HANGUP"} << "";
        // clang-format on
    }
    void teacherAnswersWhileBoxAsks()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, sent);
        QFETCH(QString, noNotice);
        enterLesson(4);
        const QString interactionId = QStringLiteral("ia-meanwhile-%1").arg(QTest::currentDataTag());
        auto pick = [&]() {
            teacherPeer({{"type", "MICROPHONE_AGREE"},
                         {"videoType", 2},
                         {"data", QJsonObject{{"interactionId", interactionId}}}});
            QTRY_VERIFY(appProperty("communication").toBool());
            QVERIFY(!live()->cancelHandsUpWidget()->isVisible());
        };
        raiseHand();
        if (box == "hangUp") {
            pick();
            QTRY_VERIFY(live()->hangUpWidget()->isVisible());
        }
        QVERIFY(rtmsdk::test::waitIdle());
        m_teacher->takeReceived();

        ModalAnswer answer(true, [&]() {
            if (box == "hangUp") {
                teacherPeer({{"type", "MICROPHONE_END"}});
                QTRY_VERIFY(!live()->hangUpWidget()->isVisible());
                return;
            }
            pick();
        });
        if (box == "lowerHand")
            live()->cancelHandsUpWidget()->findChild<QPushButton *>("pushButtonCancle")->click();
        else if (box == "hangUp")
            live()->hangUpWidget()->findChild<QPushButton *>("pushButtonHangUp")->click();
        else
            QMetaObject::invokeMethod(live()->titleBar(), "on_pushButtonClose_clicked");
        QCOMPARE(answer.answered(), 1);
        QVERIFY(m_teacher->waitForMessages(sent.size()));
        QVERIFY(networkIdle());
        settle();
        QCOMPARE(receivedTypes(true), sent);
        if (!noNotice.isEmpty())
            QVERIFY(!toastSaying(noNotice));
        if (box == "lowerHand") {
            // Still on air, as the teacher chose.
            QVERIFY(appProperty("communication").toBool());
            QVERIFY(live()->hangUpWidget()->isVisible());
        }
    }

    // Classmates whose profiles hold quotes, backslashes, "../" ids, huge names or avatars that are
    // no web address: their cells come and go, nothing is written outside tmp/, and the pupil's own
    // broadcast with the same kind of values is still valid JSON.
    void hostileClassmates_data()
    {
        QTest::addColumn<QString>("unifiedId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        // clang-format off
        QTest::newRow("quotes") << "lesson3101_\"3\"_0" << "\"},\"type\":\"X" << "http://127.0.0.1:1/\"a\".png";
        QTest::newRow("backslashes") << "lesson3101_\\\\_0" << "a\\\"b\\n%1%2" << "https://img.example/\\..\\x.png";
        QTest::newRow("relative id") << "../../../escaped" << "王小雨" << "file:///etc/passwd";
        QTest::newRow("absolute id") << "/tmp/../../x_0" << "赵" << "javascript:alert(1)";
        QTest::newRow("huge name") << "lesson3101_77_0" << QString(5000, QChar(0x738B)) << "data:image/png;base64,AAAA";
        QTest::newRow("empty") << "" << "" << "";
        // clang-format on
    }
    void hostileClassmates()
    {
        QFETCH(QString, unifiedId);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        enterLesson(4);
        const QStringList before = filesOutsideTmp();
        EventRecorder recorder(controller());

        const QJsonObject message{
            {"type", "MICROPHONE_APP_AGREE"},
            {"data", QJsonObject{{"userprofile", profile(kClassmateCell, name, avatar)}}}};
        QCOMPARE(m_classmate->sendChannel(kChannel, json(message)), 0);
        QTRY_VERIFY(recorder.kinds().contains(QStringLiteral("singleTeacherConnectOther")));
        raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(kClassmateUid, 0); });
        QTRY_VERIFY(live()->videoCellWinId(kClassmateCell) != 0);
        // Long names are elided.
        if (!name.isEmpty())
            QVERIFY(cellName(kClassmateCell).startsWith(name.left(3)));
        QVERIFY(networkIdle());

        // The pupil goes on air with a profile just as hostile.
        setAppProperty("studentName", name);
        setAppProperty("avatar", avatar);
        setAppProperty("qoId", unifiedId);
        controller()->postUserEvent(new QByteArray("singleConnectSuccess"), nullptr);
        QTRY_VERIFY(live()->hangUpWidget()->isVisible());
        QVERIFY(m_classmate->waitForMessages(1));
        QJsonParseError error;
        const QJsonDocument own =
            QJsonDocument::fromJson(QByteArray::fromStdString(m_classmate->received().at(0).text), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject ownProfile = own.object()["data"].toObject()["userprofile"].toObject();
        QCOMPARE(ownProfile["name"].toString(), name);
        QCOMPARE(ownProfile["avatar"].toString(), avatar);
        QCOMPARE(ownProfile["qo_id"].toString(), unifiedId);

        teacherChannel({{"type", "MICROPHONE_END_ALL"}, {"data", QJsonObject{{"interactionId", "x"}}}});
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 0);
        QVERIFY(networkIdle());
        QCOMPARE(filesOutsideTmp(), before);
    }

    // A classmate repeating its acceptance (or one without a usable id) adds no cell and must not keep
    // the bars, and with them the way out of the lesson, away; a new cell still slides them out.
    void repeatedAcceptanceLeavesTheBars()
    {
        enterLesson(4);
        auto accept = [&](const QString &unifiedId) {
            const QJsonObject message{{"type", "MICROPHONE_APP_AGREE"},
                                      {"data", QJsonObject{{"userprofile", profile(unifiedId, "王小雨")}}}};
            QCOMPARE(m_classmate->sendChannel(kChannel, json(message)), 0);
        };
        accept(QString::fromLatin1(kClassmateCell));
        raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(kClassmateUid, 0); });
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 1);
        QVERIFY(networkIdle());
        const int lookups = m_sim->requests("getUserInfo").size() + m_sim->requests("getHeadPhoto").size();
        QWidget *cell = live()->cellPool()->cells().first();
        QMouseEvent top(QEvent::MouseMove, QPointF(10, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(cell, &top);
        QTRY_VERIFY(live()->barsSettled());

        for (int i = 0; i < 5; ++i)
            accept(QString::fromLatin1(kClassmateCell));
        accept(QString());
        settle();
        // A slide-out would have begun at once.
        QVERIFY(live()->barsShown() && live()->barsSettled());
        QCOMPARE(cellsInUse(), QStringList{kClassmateCell});
        QVERIFY(networkIdle());
        QCOMPARE(m_sim->requests("getUserInfo").size() + m_sim->requests("getHeadPhoto").size(), lookups);

        raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(52003, 0); });
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 2);
        QTRY_VERIFY(!live()->barsShown());

        teacherChannel({{"type", "MICROPHONE_END_ALL"}, {"data", QJsonObject{{"interactionId", "x"}}}});
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 0);
        QVERIFY(networkIdle());
    }

    // A classmate with its own valid login announces someone else: only an announcement that names
    // the classmate itself counts, and only once the classmate is on air; the photo address it chose
    // (a loopback port that is not the service) is never fetched.
    void forgedAcceptances_data()
    {
        QTest::addColumn<QString>("unifiedId");
        QTest::addColumn<bool>("onAir");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("forgedNameShown");
        const QStringList classmate{kClassmateCell};
        // clang-format off
        QTest::newRow("own id, on air")            << kClassmateCell            << true  << classmate     << true;
        QTest::newRow("own id, never on air")      << kClassmateCell            << false << QStringList() << false;
        QTest::newRow("forged: the pupil's own")   << kOwnCell                  << true  << classmate     << false;
        QTest::newRow("forged: the teacher's")     << "lesson3101_90004_0"      << true  << classmate     << false;
        QTest::newRow("forged: the teacher's camera") << "lesson3101_90001_0"   << true  << classmate     << false;
        QTest::newRow("forged: a third pupil's")   << "lesson3101_52003_0"      << true  << classmate     << false;
        QTest::newRow("malformed: no suffix")      << "lesson3101_3000000000"   << true  << classmate     << false;
        QTest::newRow("malformed: other channel")  << "lesson9_3000000000_0"    << true  << classmate     << false;
        QTest::newRow("malformed: empty")          << ""                        << true  << classmate     << false;
        // clang-format on
    }
    void forgedAcceptances()
    {
        QFETCH(QString, unifiedId);
        QFETCH(bool, onAir);
        QFETCH(QStringList, cells);
        QFETCH(bool, forgedNameShown);
        RecordingServer forger;
        QVERIFY(forger.isRunning());
        forger.setDefaultReply({200, std::string(64, 'x'), "image/png"});
        enterLesson(4);

        const QString avatar = QString::fromStdString(forger.baseUrl()) + QStringLiteral("/forged.png");
        const QJsonObject message{
            {"type", "MICROPHONE_APP_AGREE"},
            {"videoType", 2},
            {"data", QJsonObject{{"userprofile", profile(unifiedId, QStringLiteral("周老师"), avatar)}}}};
        QCOMPARE(m_classmate->sendChannel(kChannel, json(message)), 0);
        settle();
        if (onAir)
            raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(kClassmateUid, 0); });
        // Not even a stream reported under the pupil's own id takes the pupil's cell.
        if (unifiedId == QLatin1String(kOwnCell))
            raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(52001, 0); });
        QTRY_COMPARE(cellsInUse(), cells);
        QVERIFY(networkIdle());
        QCOMPARE(cellName(kClassmateCell) == QStringLiteral("周老师"), forgedNameShown);
        // The pupil's own camera is never bound into a cell that another participant named.
        QCOMPARE(live()->videoCellWinId(kOwnCell), WId(0));
        QCOMPARE(forger.requestCount(), size_t(0));

        raiseRtc([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserOffline(kClassmateUid, 2); });
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 0);
        QVERIFY(networkIdle());
    }

    // A classmate flapping its presence (on air, off, on again, faster than the window follows)
    // is looked up once and leaves the cell and the bars as they are; one that really comes back
    // gets its cell again without another look-up.
    void presenceFlap()
    {
        enterLesson(4);
        const quint32 uid = 52004;
        const QString id = LinkCellPool::unifiedIdOf(QString::fromLatin1(kChannel), uid);
        raiseRtc([=](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(uid, 0); });
        QTRY_COMPARE(cellsInUse(), QStringList{id});
        QVERIFY(networkIdle());
        const int lookups = m_sim->requests("getUserInfo").size();
        QWidget *cell = live()->cellPool()->cellOf(id);
        QMouseEvent top(QEvent::MouseMove, QPointF(10, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(cell, &top);
        QTRY_VERIFY(live()->barsSettled());

        raiseRtc([=](rtcsdk::IRtcEngineEventHandler &h) {
            for (int i = 0; i < 200; ++i) {
                h.onUserOffline(uid, 2);
                h.onUserJoined(uid, 0);
            }
        });
        QVERIFY(live()->barsShown() && live()->barsSettled());
        QCOMPARE(cellsInUse(), QStringList{id});
        QVERIFY(networkIdle());
        QCOMPARE(m_sim->requests("getUserInfo").size(), lookups);

        for (int i = 0; i < 3; ++i) {
            raiseRtc([=](rtcsdk::IRtcEngineEventHandler &h) { h.onUserOffline(uid, 2); });
            QCOMPARE(cellsInUse(), QStringList());
            raiseRtc([=](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(uid, 0); });
            QCOMPARE(cellsInUse(), QStringList{id});
        }
        QVERIFY(networkIdle());
        QCOMPARE(m_sim->requests("getUserInfo").size(), lookups);

        raiseRtc([=](rtcsdk::IRtcEngineEventHandler &h) { h.onUserOffline(uid, 1); });
        QTRY_COMPARE(live()->cellPool()->inUseCount(), 0);
    }

private:
    QTemporaryDir m_config;
    std::unique_ptr<lessonsim::LessonSim> m_sim;
    std::unique_ptr<rtmsdk::test::Participant> m_teacher;
    std::unique_ptr<rtmsdk::test::Participant> m_classmate;
};

QTEST_MAIN(TestLinkMicEvents)
#include "tst_linkmicevents.moc"
