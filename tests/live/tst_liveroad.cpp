// The road into a live lesson against lessonsim and the stand-in engine: the lesson page's entry,
// the device check, the live window of the lesson's mode with its class page, the join, the
// sign-in, the teacher's video and room events, classmates' cells, leaving and losing the login.

#include "../portal/portaltest.h"

#include "classroom/classroomassessmentwidget.h"
#include "classroom/goldawardwidget.h"
#include "core/controller.h"
#include "core/userevent.h"
#include "live/devicedetectionwidget.h"
#include "live/linkcellpool.h"
#include "live/threesplitscreentitlewidget.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "live/usernamewidget.h"
#include "live/videolinkwheatwidget.h"
#include "portal/livemanger.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QDirIterator>
#include <QtTest>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList names(const std::vector<std::string> &calls)
{
    QStringList out;
    for (const std::string &call : calls)
        out << QString::fromStdString(call);
    return out;
}

template <class T> QList<T *> visibleOf()
{
    QList<T *> found;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found << t;
    }
    return found;
}

// Counts the windows of one class shown since the last reset. An award closes itself after a few
// seconds, which a busy machine can spend before a test looks at the screen.
template <class T> class ShowCounter : public QObject
{
public:
    ShowCounter() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<T *>(watched))
            ++count;
        return false;
    }
};

void saveScreenshot(QWidget *window, const QString &name)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class TestLiveRoad : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    ShowCounter<GoldAwardWidget> awards;
    QPointer<MainWidget> main;

    LiveWindow *live() const { return controller->liveWindow(); }

    // From the lesson page's "CHAT" (3101, three-pane) or "ENTER_CLASS" (3102, two-pane) to the
    // live window with its class page talking to the bridge.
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
        QCOMPARE(controller->liveMode(), twoPane ? 5 : 4);
        // The window may still hold the page of an earlier lesson: wait for the new one.
        QSignalSpy loaded(live()->classPage(), &QWebEngineView::loadFinished);
        check->pushButtonEnterLive->click();
        QTRY_VERIFY(live()->isVisible());
        QVERIFY(loaded.wait(30000));
        QTRY_VERIFY(pageConnected(live()->classPage()));
    }

    // The title bar's close with neither hand up nor link: the pupil is back at the main window.
    void leaveByTitleBar()
    {
        if (!live() || !live()->isVisible())
            return;
        live()->titleBar()->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
        QTRY_VERIFY(main->isVisible());
    }

    quint32 property(const char *name) const { return qApp->property(name).toUInt(); }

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
        awards.count = 0;
    }

    void cleanup()
    {
        leaveByTitleBar();
        for (auto *w : visibleOf<GoldAwardWidget>())
            delete w;
        for (auto *w : visibleOf<ClassroomAssessmentWidget>())
            delete w;
        controller->releaseSdk();
        // The leave goes out as the lesson ends; its request must not reach the next case's
        // records.
        QVERIFY(networkIdle());
    }

    void cleanupTestCase() { controller->releaseWindows(); }

    // Entering: the live window of the lesson's mode with its page and bridge, the engine joined in
    // order, the pupil signed in a second later with the award; the title bar leaves it again.
    void enterAndLeave_data()
    {
        QTest::addColumn<bool>("twoPane");
        QTest::newRow("CHAT, three-pane lesson") << false;
        QTest::newRow("ENTER_CLASS, two-pane lesson") << true;
    }
    void enterAndLeave()
    {
        QFETCH(bool, twoPane);
        enterLesson(twoPane);
        if (QTest::currentTestFailed())
            return;
        LiveWindow *window = live();
        QVERIFY(twoPane ? qobject_cast<TwoSplitScreenWidget *>(window) != nullptr
                        : qobject_cast<ThreeSplitScreenWidget *>(window) != nullptr);
        QVERIFY(!main->isVisible());
        QCOMPARE(window->titleBar()->lessonName(),
                 twoPane ? text("第2讲 图形的面积") : text("第1讲 巧算乘法"));

        // Role, RTC join, RTM login, then the RTM channel once the login succeeded.
        const QStringList rtc = names(rtcsdk::test::callNames());
        QVERIFY(rtc.indexOf(QStringLiteral("setClientRole")) >= 0);
        QVERIFY(rtc.indexOf(QStringLiteral("joinChannel")) > rtc.indexOf(QStringLiteral("setClientRole")));
        QTRY_VERIFY(names(rtmsdk::test::callNames()).contains(QStringLiteral("join")));
        const QStringList rtm = names(rtmsdk::test::callNames());
        QVERIFY(rtm.indexOf(QStringLiteral("login")) < rtm.indexOf(QStringLiteral("join")));

        QTRY_COMPARE(sim->requests(QStringLiteral("signIn")).size(), 1);
        QTRY_COMPARE(awards.count, 1);
        saveScreenshot(window, twoPane ? QStringLiteral("live-twopane") : QStringLiteral("live-threepane"));

        leaveByTitleBar();
        QVERIFY(!window->isVisible());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
    }

    // The teacher's camera and courseware switch whether their panes paint themselves; the end of
    // the class shows its picture and offers the rating.
    void teacherVideoAndClassOver()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        auto *window = qobject_cast<ThreeSplitScreenWidget *>(live());
        QVERIFY(window);
        const quint32 host = property("hostUserId");
        const quint32 courseware = property("windowUserId");
        auto remoteVideo = [](quint32 uid, int state) {
            QVERIFY(rtcsdk::test::raise([uid, state](rtcsdk::IRtcEngineEventHandler &h) {
                h.onRemoteVideoStateChanged(uid, state, 0, 0);
            }));
        };
        remoteVideo(host, 2);
        QTRY_VERIFY(!window->teacherVideoWidget()->updatesEnabled());
        remoteVideo(courseware, 1);
        QTRY_VERIFY(!window->pptVideoWidget()->updatesEnabled());
        remoteVideo(courseware, 0);
        QTRY_VERIFY(window->pptVideoWidget()->updatesEnabled());
        remoteVideo(host, 0);
        QTRY_VERIFY(window->teacherVideoWidget()->updatesEnabled());
        QVERIFY(!window->pptVideoWidget()->styleSheet().contains(QStringLiteral("ClassOver")));

        sim->setRoomStatus(3101, 2);
        QVERIFY(rtcsdk::test::raise([host](rtcsdk::IRtcEngineEventHandler &h) { h.onUserOffline(host, 0); }));
        QTRY_COMPARE(sim->requests(QStringLiteral("canAssessment")).size(), 1);
        QTRY_COMPARE(visibleOf<ClassroomAssessmentWidget>().size(), 1);
        QVERIFY(
            window->pptVideoWidget()->styleSheet().contains(QStringLiteral("pptVideoBackgroundClassOver")));
        QVERIFY(!rtcsdk::test::engineState().inChannel);
    }

    // A classmate's stream gets a cell named after the classmate, with the name and round photo
    // from the service; the engine renders into that cell once it is laid out.
    void classmateJoins_data()
    {
        QTest::addColumn<bool>("twoPane");
        QTest::newRow("three-pane lesson") << false;
        QTest::newRow("two-pane lesson") << true;
    }
    void classmateJoins()
    {
        QFETCH(bool, twoPane);
        enterLesson(twoPane);
        if (QTest::currentTestFailed())
            return;
        const quint32 classmate = 52002;
        QVERIFY(rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onUserJoined(52002, 0); }));
        const QString unifiedId = LinkCellPool::unifiedIdOf(qApp->property("channel").toString(), classmate);
        QTRY_VERIFY(live()->cellPool()->cellOf(unifiedId));
        VideoLinkWheatWidget *cell = live()->cellPool()->cellOf(unifiedId);
        QTRY_VERIFY(cell->isVisible());
        QTRY_COMPARE(sim->requests(QStringLiteral("getUserInfo")).size(), 1);
        QTRY_COMPARE(cell->usernameWidget()->labelUsername->text(), text("王小雨"));
        QTRY_VERIFY(rtcsdk::test::remoteView(classmate) == cell->winId());
        saveScreenshot(live(), twoPane ? QStringLiteral("live-twopane-classmate")
                                       : QStringLiteral("live-threepane-classmate"));
    }

    // A failed join is reported and the pupil is taken back; no live window stays up on a dead
    // lesson and the engine is released.
    void failedJoin()
    {
        rtcsdk::test::setResult("joinChannel", 1);
        ModalAnswerer answerer;
        LiveManger manager;
        manager.enterChat(QStringLiteral(
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QTRY_VERIFY(check->isVisible());
        check->pushButtonEnterLive->click();
        QTRY_VERIFY(answerer.texts().contains(text("进入直播间失败")));
        QTRY_VERIFY(main->isVisible());
        QVERIFY(!controller->getThreeSplitScreenWidget()->isVisible());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // Signed in elsewhere: the lesson ends and the login window opens, however the notice is
    // closed; a second notice while the first is open is ignored.
    void kickedOutOfALesson()
    {
        enterLesson(true);
        if (QTest::currentTestFailed())
            return;
        ModalAnswerer answerer(QStringLiteral("pushButtonClose_4"));
        answerer.whileOpen = [this](QWidget *) {
            controller->postUserEvent(new QByteArray(UserEventKind::kickOut), nullptr);
        };
        controller->postUserEvent(new QByteArray(UserEventKind::kickOut), nullptr);
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        QCOMPARE(answerer.texts(),
                 QStringList{text("您的账号已在其他设备登录。如非本人操作，建议检查账号安全")});
        QVERIFY(!controller->getTwoSplitScreenWidget()->isVisible());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        // Back in for the cases after this one.
        logInThrough(controller->loginWidget(), *sim, false);
        QTRY_VERIFY(main->isVisible());
    }
};

QTEST_MAIN(TestLiveRoad)
#include "tst_liveroad.moc"
