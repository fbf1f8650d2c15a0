// Every way out of a lesson leaves nothing of it behind: thrown out while on air with a question
// open and the hand up, a leave box still asking when the login ends, a join that fails, a room
// status that answers late, an accepted invitation whose connection fails. Against lessonsim and
// the stand-in engine, on the test display.

#include "../portal/portaltest.h"

#include "classroom/choicequestiondialog.h"
#include "classroom/questionrunner.h"
#include "classroom/redpacketwidget.h"
#include "core/controller.h"
#include "core/userevent.h"
#include "kit/messageboxdiallog.h"
#include "kit/toastmanger.h"
#include "live/canclehandsupwidget.h"
#include "live/devicedetectionwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/linkmicmessages.h"
#include "live/linkmicnotice.h"
#include "live/livewindow.h"
#include "live/threesplitscreentitlewidget.h"
#include "periphery/quitsignals.h"
#include "playback/recordvideowidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "portal/livemanger.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "portal/pageaddress.h"
#include "portal/webdialog.h"
#include "service/httputil.h"
#include "settings/setttingdialog.h"

#include "blackhole.h"
#include "rtcsdktest.h"
#include "rtmsdktest.h"
#include "testclip.h"

#include <QEventLoop>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The service answers with body (HTTP 200) only after delayMs. Made before Xlib's macros come in:
// one of them is named as this kind of fault.
lessonsim::Fault lateAnswer(const QByteArray &body, int delayMs)
{
    lessonsim::Fault fault;
    fault.kind = lessonsim::Fault::Status;
    fault.httpStatus = 200;
    fault.body = body;
    fault.delayMs = delayMs;
    return fault;
}

} // namespace

// After the Qt headers: Xlib's macros clash with names Qt uses.
#include "windowclose.h"

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString problemStart(const QString &problemId = QStringLiteral("q-out"))
{
    const QJsonObject data{{"problemType", 0},
                           {"problemId", problemId},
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

// The ways out of a lesson, and what of the lesson may arrive while its leave is on its way.
enum class Way
{
    TitleBar,
    HandUp,
    OnAir,
    Closing,
    KickOut,
};
enum class Arrival
{
    Question,
    Invitation,
    RedPacket,
    Praise,
    TeacherHangUp,
};

// Far above a way out's own time (the release's second, closing's short wait for the leave) and far
// below the minutes that a connect to a silent address can take.
constexpr qint64 kPromptMs = 30000;

// Set in the child process that runs a test which ends the program (its Controller closes for good).
constexpr char kChildVariable[] = "TST_WAYSOUT_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// Runs the current test function (and row) in a process of its own, the test program at program
// (this one when empty); true when it passed there.
bool passesInChild(const QString &program = QString())
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *row = QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromUtf8(row);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    // A web profile and cache of the child's own: this process's web engine still has its own open,
    // and two engines on one profile spoil each other's cookies and cache.
    QTemporaryDir profile;
    env.insert(QStringLiteral("XDG_DATA_HOME"), profile.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), profile.filePath(QStringLiteral("cache")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, {function});
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
    }
    // Passed only where the child got to the end of the test: a program that ends the process
    // itself (an exit from inside a click) also leaves with 0.
    const QString output = QString::fromLocal8Bit(child.readAll());
    const QString passLine = QStringLiteral("PASS   : TestWaysOut::%1(%2)")
                                 .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                      QString::fromUtf8(QTest::currentDataTag() ? QTest::currentDataTag() : ""));
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains(passLine);
    if (!passed)
        qWarning().noquote() << output;
    return passed;
}

// The classes of the top-level windows that were shown while it was armed.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }

    bool armed = false;
    QStringList classes;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            const QString name = QString::fromLatin1(watched->metaObject()->className());
            if (!classes.contains(name))
                classes << name;
        }
        return false;
    }
};

// The pupil while leaving: confirms the leave box and acknowledges the kick-out notice; a question
// that opens is answered (as a pupil would answer what is on screen) and any other dialog closed,
// each noted.
class LeavingPupil : public QObject
{
public:
    LeavingPupil()
    {
        m_look.setInterval(20);
        connect(&m_look, &QTimer::timeout, this, [this]() { look(); });
        m_look.start();
    }

    QStringList lessonDialogs;
    bool noticeAnswered = false;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<MessageBoxDiallog *>(modal)) {
            for (const char *name : {"pushButtonOk", "pushButtonKnow"}) {
                auto *button = box->findChild<QPushButton *>(QLatin1String(name));
                if (button && button->isVisibleTo(box)) {
                    noticeAnswered = noticeAnswered || QLatin1String(name) == QLatin1String("pushButtonKnow");
                    button->click();
                    return;
                }
            }
            return;
        }
        lessonDialogs << QString::fromLatin1(modal->metaObject()->className());
        if (auto *choice = qobject_cast<ChoiceQuestionDialog *>(modal)) {
            choice->pushButton->click();
            choice->pushButtonSubmit->click();
            return;
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }

    QTimer m_look;
};

// Reads the program's notices as a pupil does: each is answered with "我知道了", or, when told so,
// left to close on its own (its time limit brought forward). A notice waits while holdWhile says
// so. Confirmations (a leave box) are left alone: the program decides what becomes of them.
class NoticeReader : public QObject
{
public:
    explicit NoticeReader(bool leftToClose) : m_leftToClose(leftToClose)
    {
        m_look.setInterval(20);
        connect(&m_look, &QTimer::timeout, this, [this]() { look(); });
        m_look.start();
    }

    std::function<bool()> holdWhile;
    QStringList texts;

private:
    void look()
    {
        auto *box = qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || m_seen.contains(box) || (holdWhile && holdWhile()))
            return;
        auto *know = box->findChild<QPushButton *>(QStringLiteral("pushButtonKnow"));
        if (!know || !know->isVisibleTo(box))
            return;
        m_seen << box;
        QString shown;
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->isVisibleTo(box) && !label->text().isEmpty() && label->text() != text("提示"))
                shown += label->text();
        }
        texts << shown;
        if (!m_leftToClose) {
            know->click();
            return;
        }
        auto *limit = box->findChild<QTimer *>(QStringLiteral("autoCloseTimer"));
        QVERIFY(limit && limit->isActive());
        limit->start(10);
    }

    const bool m_leftToClose;
    QList<QPointer<MessageBoxDiallog>> m_seen;
    QTimer m_look;
};

// The entry of the main window's menu that says name.
QAction *menuEntry(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            for (QAction *action : menu->actions()) {
                if (action->text() == name)
                    return action;
            }
        }
    }
    return nullptr;
}

// Whether the pupil's classroom service has joined the lesson's channel.
bool inChannel()
{
    const std::vector<std::string> names = rtmsdk::test::callNames();
    return std::find(names.begin(), names.end(), "join") != names.end();
}

// Whether the leave's reply has not come yet.
bool leaveReplyPending()
{
    const QString path = QUrl(qApp->property("leaveLiveUrl").toString()).path();
    for (QNetworkReply *reply :
         HttpUtil::getInstance()->networkAccessManager()->findChildren<QNetworkReply *>()) {
        if (reply->url().path() == path && !reply->isFinished())
            return true;
    }
    return false;
}

// Asks the window to close as a window manager does (Alt+F4, the taskbar's close): a WM_PROTOCOLS
// message naming WM_DELETE_WINDOW, sent through a connection of its own to the display.
bool closeThroughWindowManager(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool sent = requestWindowClose(display, Window(window));
    XCloseDisplay(display);
    return sent;
}

QString classMessage(const char *type, const QJsonObject &data)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", type}, {"videoType", 2}, {"data", data}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

class TestWaysOut : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QPointer<MainWidget> main;
    int m_coursePageLoads = 0; // the course page's loads at an address of a case's own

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
        QVERIFY(loaded.wait(30000));
        QTRY_VERIFY(pageConnected(live()->classPage()));
    }

    // The course page's "CHAT" of the three-pane lesson: the device check opens.
    void openDeviceCheck()
    {
        LiveManger manager;
        manager.enterChat(QStringLiteral(
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        QTRY_VERIFY(controller->deviceDetectionWidget()->isVisible());
    }

    // A recorded lesson opened as the course page's "CHAT-REPLAY" opens it: full screen (three-pane
    // lesson 3101) or beside its chat (two-pane lesson 3102). Each opens its window once the video
    // reports its length.
    void openReplay(bool twoPane)
    {
        const qint64 lesson = twoPane ? 3102 : 3101;
        const int mode = twoPane ? 5 : 4;
        qApp->setProperty("lessonId", int(lesson));
        qApp->setProperty("studentId", 52001);
        qApp->setProperty("lessonName", text("第1讲 回放"));
        qApp->setProperty("liveMode", mode);
        controller->setLiveMode(mode);
        qApp->setProperty("recordVideoPath",
                          QStringLiteral("%1/record/%2.mp4").arg(sim->baseUrl()).arg(lesson));
        if (twoPane)
            controller->showTwoSplitScreenPlaybackWidget();
        else
            controller->showThreeSplitScreenPlayBackWidget();
    }

    // A short recording for both replayed lessons.
    void serveRecordings()
    {
        QString error;
        const QString clip = playertest::makeTestClip(testConfigDir().path(), 30, &error);
        QVERIFY2(!clip.isEmpty(), qPrintable(error));
        QVERIFY(sim->setRecording(3101, clip) && sim->setRecording(3102, clip));
    }

    // Closes the full-screen replays as their close buttons do; the course page comes back.
    void closeFullScreenReplays()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *replay = qobject_cast<recordVideoWidget *>(w))
                replay->close();
        }
        QTRY_VERIFY(!controller->isPlaybackOpen());
        QTRY_VERIFY(main->isVisible());
    }

    // A lesson's class page that went with the lesson.
    static bool unloaded(const QWebEngineView *page)
    {
        return page->url() == QUrl(QStringLiteral("about:blank"));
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
        // The course-list tab's animated click of the hand-over loads the page once more when it
        // is released: a case that talks to the course page starts after that load.
        QTRY_VERIFY(!main->pushButton->isDown());
    }

    // The course page of this login with its channel up, as no later load replaces it. A login
    // loads the course page twice (at once, and once more by the tab's animated click), and the
    // earlier document can still answer while the later one loads: a message sent to it then is
    // lost. The page is loaded once more at an address of the case's own, after the login's loads,
    // and that document is waited for.
    void waitForCoursePage()
    {
        QUrl url(PageAddress::url(PageAddress::Page::CourseList));
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("case"), QString::number(++m_coursePageLoads));
        url.setQuery(query);
        controller->loadMainWidgetUrl(url.toString());
        const QString loaded = QStringLiteral("new URLSearchParams(location.search).get('case') === '%1' && "
                                              "!!(window.vantrelSim && vantrelSim.connected())")
                                   .arg(m_coursePageLoads);
        QTRY_VERIFY(evaluate(main->webEngineView, loaded).toBool());
    }

    int pendingReplies() const
    {
        return HttpUtil::getInstance()->networkAccessManager()->findChildren<QNetworkReply *>().size();
    }

    // The lesson's teacher on the classroom service, in the lesson's channel with the pupil.
    std::unique_ptr<rtmsdk::test::Participant> teacherInLesson()
    {
        auto teacher =
            std::make_unique<rtmsdk::test::Participant>(qApp->property("rtmUserId").toString().toStdString());
        teacher->login();
        teacher->join(qApp->property("channel").toString().toStdString());
        return teacher;
    }

    // The pupil in a lesson (the one-pane window) and its teacher in the channel with it.
    void enterWithTeacher(std::unique_ptr<rtmsdk::test::Participant> &teacher)
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(inChannel());
        teacher = teacherInLesson();
        QVERIFY(rtmsdk::test::waitIdle());
    }

    // Returns once the service has answered a query that it held back for ms: what the program had
    // due within that time has been sent by then.
    void serviceHeldBack(int ms)
    {
        answerLate(QStringLiteral("getLoginStatus"), ms);
        auto answered = std::make_shared<bool>(false);
        HttpUtil::getInstance()->getLoginStatus(qApp->property("loginStatusUrl").toString(), this,
                                                [answered](const QByteArray &) { *answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*answered, ms + 30000);
        sim->clearFaults();
    }

    // The service answers operation only after delayMs (Delay), or never (Hang).
    void answerLate(const QString &operation, int delayMs,
                    lessonsim::Fault::Kind kind = lessonsim::Fault::Delay)
    {
        lessonsim::Fault slow;
        slow.kind = kind;
        slow.delayMs = delayMs;
        sim->setFault(operation, slow);
    }

    // Puts the pupil on air (OnAir) or raises the hand (HandUp), as the teacher's messages would.
    void takeWay(Way way)
    {
        if (way == Way::OnAir) {
            post(UserEventKind::multipleLinkTeacherAgreeOnself, {{"interactionId", "ia-leave"}});
            QTRY_VERIFY(qApp->property("communication").toBool());
        } else if (way == Way::HandUp) {
            post(UserEventKind::multipleLinkHandsUpSucceed);
            QTRY_VERIFY(qApp->property("handsUp").toBool());
        }
    }

    // Sends what arrives of the lesson: over the classroom service from the teacher, or from the
    // class page to the program's bridge. Returns the text that marks the page's message in the
    // program's log (empty for the teacher's).
    QString arrive(Arrival arrival, rtmsdk::test::Participant &teacher)
    {
        const std::string channel = qApp->property("channel").toString().toStdString();
        const std::string pupil = qApp->property("studentId").toString().toStdString();
        const QString self = qApp->property("unifiedId").toString();
        auto page = [this](const QString &script) { live()->classPage()->page()->runJavaScript(script); };
        switch (arrival) {
        case Arrival::Question:
            teacher.sendChannel(channel, problemStart().toStdString());
            return QString();
        case Arrival::Invitation:
            teacher.sendPeer(
                pupil, classMessage("MICROPHONE_SINGLE_AGREE", {{"interactionId", "ia-late"}}).toStdString());
            return QString();
        case Arrival::TeacherHangUp:
            teacher.sendPeer(
                pupil, classMessage("MICROPHONE_END_ALL", {{"interactionId", "ia-leave"},
                                                           {"userprofile", QJsonObject{{"unifiedId", self}}}})
                           .toStdString());
            return QString();
        case Arrival::RedPacket:
            page(QStringLiteral(
                R"(vantrelSim.send("RedEvelopes", {"type": 1, "time": 10, "redPacketId": "rp-late-1"}))"));
            return QStringLiteral("rp-late-1");
        case Arrival::Praise:
            page(QStringLiteral(R"(vantrelSim.send("PRAISE_SELF", {"late": "praise-late-1"}))"));
            return QStringLiteral("praise-late-1");
        }
        return QString();
    }

    // Ends the program as a session logout does: the signal through the program's own handling.
    QuitSignals *quitSignals()
    {
        static QuitSignals *handling = nullptr;
        if (!handling) {
            handling = new QuitSignals(this);
            connect(handling, &QuitSignals::quitRequested, controller, &Controller::closeProgram);
        }
        return handling;
    }

private slots:
    void initTestCase() { startLoggedInProgram(sim, controller, main); }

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

    // Whatever way the pupil leaves (or is thrown out, or the program closes), the lesson is over
    // from that moment: what the teacher or the class page sends while the service takes its time
    // with the leave is neither handled nor shown, nothing is posted for it, the way out returns
    // without waiting for the service, and the late reply changes nothing on screen.
    void waysOutAreFinal_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("arrival");
        QTest::addColumn<QStringList>("shownAfter"); // windows on screen after the way out
        const QList<QPair<Way, QString>> ways{{Way::TitleBar, "title-bar leave"},
                                              {Way::HandUp, "leave with the hand up"},
                                              {Way::OnAir, "leave on air"},
                                              {Way::Closing, "program closing"},
                                              {Way::KickOut, "kick-out"}};
        const QList<QPair<Arrival, QString>> arrivals{{Arrival::Question, "question starts"},
                                                      {Arrival::Invitation, "link-mic invitation"},
                                                      {Arrival::RedPacket, "red packet"},
                                                      {Arrival::Praise, "praise"},
                                                      {Arrival::TeacherHangUp, "teacher's hang-up"}};
        for (const auto &way : ways) {
            const QStringList shown = way.first == Way::Closing   ? QStringList()
                                      : way.first == Way::KickOut ? QStringList{"LoginWidget"}
                                                                  : QStringList{"MainWidget"};
            for (const auto &arrival : arrivals)
                QTest::newRow(qPrintable(way.second + QStringLiteral(", ") + arrival.second))
                    << int(way.first) << int(arrival.first) << shown;
        }
    }

    void waysOutAreFinal()
    {
        QFETCH(int, way);
        QFETCH(int, arrival);
        QFETCH(QStringList, shownAfter);
        const Way out = Way(way);
        // Closing ends this process's Controller for good: that row runs in a process of its own.
        if (out == Way::Closing && !inChild()) {
            QVERIFY(passesInChild());
            return;
        }
        if (out == Way::Closing)
            quitSignals();

        answerLate(QStringLiteral("leaveLive"), 2500);
        std::unique_ptr<rtmsdk::test::Participant> teacher;
        enterWithTeacher(teacher);
        if (QTest::currentTestFailed())
            return;
        takeWay(out);
        if (QTest::currentTestFailed())
            return;

        ShownWindows shown;
        LeavingPupil pupil;
        const int answeredBefore = programLog().count(QStringLiteral("the service has answered the leave"));
        // What arrives comes as soon as the way out is under way: when the service is asked about
        // the leave, or the pupil is asked about the kick-out, whichever is first.
        bool arrived = false;
        bool engineAtArrival = true;
        QString pageMark;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&]() {
            const bool noticeUp = qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget());
            if (arrived ||
                (sim->requests(QStringLiteral("leaveLive")).isEmpty() && !(out == Way::KickOut && noticeUp)))
                return;
            arrived = true;
            shown.armed = true;
            engineAtArrival = rtcsdk::test::liveEngines() > 0;
            teacher->takeReceived();
            pageMark = arrive(Arrival(arrival), *teacher);
        });
        watch.start();

        switch (out) {
        case Way::TitleBar:
        case Way::HandUp:
        case Way::OnAir:
            clickLeave();
            QVERIFY2(leaveReplyPending(), "the leave waited for the service's reply");
            break;
        case Way::Closing:
            ::kill(::getpid(), SIGTERM);
            QTRY_VERIFY(programLog().count(QStringLiteral("Controller::closeProgram")) > 0);
            QVERIFY2(leaveReplyPending(), "closing waited for the service's reply");
            break;
        case Way::KickOut:
            QVERIFY(rtmsdk::test::kickOut(qApp->property("studentId").toString().toStdString()));
            QTRY_VERIFY(pupil.noticeAnswered);
            break;
        }
        QTRY_VERIFY(arrived);
        QVERIFY2(!engineAtArrival, "the lesson's engine still ran when the way out was under way");
        // Until what arrived would have been handled: the classroom service's deliveries are done,
        // the page's message reached the program (or the page had gone with the lesson before it
        // could send it), and then the late reply of the leave came.
        QVERIFY(rtmsdk::test::waitIdle());
        if (!pageMark.isEmpty())
            QTRY_VERIFY(programLog().count(pageMark) > 0 || unloaded(live()->classPage()));
        QTRY_VERIFY(programLog().count(QStringLiteral("the service has answered the leave")) >
                    answeredBefore);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        watch.stop();

        QStringList allowed = shownAfter;
        if (out == Way::KickOut)
            allowed << QStringLiteral("MessageBoxDiallog"); // the notice itself
        for (const QString &name : shown.classes)
            QVERIFY2(allowed.contains(name),
                     qPrintable(name + QStringLiteral(" was shown after the lesson ended")));
        QCOMPARE(pupil.lessonDialogs, QStringList());
        QCOMPARE(shownWindows(), shownAfter);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(sim->answers().isEmpty());
        QVERIFY(sim->requests(QStringLiteral("drawRedPacket")).isEmpty());
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        for (const rtmsdk::test::Received &message : teacher->received())
            QVERIFY2(QString::fromStdString(message.text).contains(QStringLiteral("HANGUP")) ||
                         QString::fromStdString(message.text).contains(QStringLiteral("HANDUP")),
                     message.text.c_str());
        sim->clearFaults();
    }

    // A session logout that sends a second signal half a second after the first, while the pupil
    // is on air and the service takes its time with the leave: the program's clean-up runs once,
    // the teacher hears the hang-up, the service hears of the leave and of the link's end, and the
    // program quits through its normal exit. Through the program's own signal handling, in a
    // process of its own (closing is for good).
    void secondSignalLetsClosingFinish()
    {
        if (!inChild()) {
            QVERIFY(passesInChild());
            return;
        }
        quitSignals();
        answerLate(QStringLiteral("leaveLive"), 1500);
        std::unique_ptr<rtmsdk::test::Participant> teacher;
        enterWithTeacher(teacher);
        if (QTest::currentTestFailed())
            return;
        takeWay(Way::OnAir);
        if (QTest::currentTestFailed())
            return;

        ::kill(::getpid(), SIGTERM);
        QTimer::singleShot(500, this, []() { ::kill(::getpid(), SIGHUP); });
        // The program's event loop, until the program quits it.
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, [&loop]() { loop.exit(1); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(rtmsdk::test::waitIdle());
        QStringList heard;
        for (const rtmsdk::test::Received &message : teacher->received())
            heard << QString::fromStdString(message.text);
        QCOMPARE(heard.filter(QStringLiteral("MICROPHONE_HANGUP")).size(), 1);
        QCOMPARE(programLog().count(QStringLiteral("QuitSignals: signal")), 2);
        QCOMPARE(programLog().count(QStringLiteral("Controller::closeProgram")), 1);
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        QCOMPARE(sim->requests(QStringLiteral("microphoneEnd")).size(), 1);
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
        QCOMPARE(shownWindows(), QStringList());
    }

    // The window system's close of the login, main or live window ends the program as the quit
    // signals do: the event loop ends only once the service has answered the leave (on air, once the
    // teacher has heard the hang-up and the service the link's end), and the program exits with 0.
    // Logging out closes the main window on the way to the login window: that is no end. In the
    // program's own event loop, in a process of its own (closing is for good).
    void windowSystemCloseWaitsForLeave_data()
    {
        QTest::addColumn<QString>("closed"); // "live", "main", "login", or "logout"
        QTest::addColumn<bool>("twoPane");
        QTest::addColumn<bool>("onAir");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("leaves");

        // clang-format off
        QTest::newRow("three-pane live window")  << "live"   << false << false << true  << 1;
        QTest::newRow("two-pane live window")    << "live"   << true  << false << true  << 1;
        QTest::newRow("live window, on air")     << "live"   << false << true  << true  << 1;
        QTest::newRow("main window, no lesson")  << "main"   << false << false << true  << 0;
        QTest::newRow("login window")            << "login"  << false << false << true  << 0;
        QTest::newRow("logout, no lesson")       << "logout" << false << false << false << 0;
        // clang-format on
    }

    void windowSystemCloseWaitsForLeave()
    {
        QFETCH(QString, closed);
        QFETCH(bool, twoPane);
        QFETCH(bool, onAir);
        QFETCH(bool, ends);
        QFETCH(int, leaves);
        if (!inChild()) {
            QVERIFY(passesInChild());
            return;
        }
        std::unique_ptr<rtmsdk::test::Participant> teacher;
        if (closed == QLatin1String("live")) {
            if (twoPane) {
                enterLesson(true);
            } else {
                enterWithTeacher(teacher);
                if (onAir && !QTest::currentTestFailed())
                    takeWay(Way::OnAir);
            }
            if (QTest::currentTestFailed())
                return;
        }
        if (closed == QLatin1String("login")) {
            main->findChild<QPushButton *>(QStringLiteral("pushButtonLogout"))->click();
            QTRY_VERIFY(controller->loginWidget()->isVisible());
        }
        QVERIFY(closed == QLatin1String("live")    ? live()->isVisible()
                : closed == QLatin1String("login") ? controller->loginWidget()->isVisible()
                                                   : main->isVisible());

        // Still running once everything queued by then has run: the program goes on.
        constexpr int kStillRunning = 7;
        QTimer::singleShot(0, this, [this, closed]() {
            if (closed == QLatin1String("live")) {
                QVERIFY(closeThroughWindowManager(live()->winId()));
            } else if (closed == QLatin1String("main")) {
                QVERIFY(closeThroughWindowManager(main->winId()));
            } else if (closed == QLatin1String("login")) {
                QVERIFY(closeThroughWindowManager(controller->loginWidget()->winId()));
            } else {
                main->findChild<QPushButton *>(QStringLiteral("pushButtonLogout"))->click();
                QTRY_VERIFY(controller->loginWidget()->isVisible());
                QMetaObject::invokeMethod(
                    this,
                    [this]() {
                        QMetaObject::invokeMethod(
                            this, []() { QCoreApplication::exit(kStillRunning); }, Qt::QueuedConnection);
                    },
                    Qt::QueuedConnection);
            }
        });
        QTimer::singleShot(60000, this, []() { QCoreApplication::exit(1); });
        // The program's own event loop, as main runs it.
        const int status = QCoreApplication::exec();

        QCOMPARE(status, ends ? 0 : kStillRunning);
        if (!ends)
            return;
        // Nothing has run since the event loop ended: what the service heard, it heard before.
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), leaves);
        QCOMPARE(programLog().count(QStringLiteral("the service has answered the leave")), leaves);
        if (onAir) {
            QCOMPARE(sim->requests(QStringLiteral("microphoneEnd")).size(), 1);
            QVERIFY(rtmsdk::test::waitIdle());
            QStringList heard;
            for (const rtmsdk::test::Received &message : teacher->received())
                heard << QString::fromStdString(message.text);
            QCOMPARE(heard.filter(QStringLiteral("MICROPHONE_HANGUP")).size(), 1);
        }
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // Only a way out ends the program: nothing that closes, by the pupil's hand or on its own, does.
    // Thrown out with the settings, the leave box or a question open, while a toast is up (its
    // time runs out under the notice), or while the device check's entry waits on its box (a layout
    // the client lacks, a join that failed), the pupil answers the notice and finds the login window
    // alone, its login-status poll stopped. The
    // camera's failure notice at the device check, answered or closed on its own, leaves the check.
    // The device check, the settings and either replay closed by the window system bring the course
    // page back; a login that ends elsewhere during a replay leaves the login window alone. In the
    // program's own event loop (Qt judges the last window closed only there), in a process of its
    // own; the program must still run a while after the pupil landed.
    void closingWindowsKeepTheProgram_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("landing"); // the one window on screen afterwards
        // What the notice says, in part; empty: none comes; after "?": one may come, or none.
        QTest::addColumn<QString>("notice");

        const QString kickOut = text("其他设备登录");
        const QString camera = QStringLiteral("*"); // any text
        // clang-format off
        QTest::newRow("kick-out, settings open")     << "settings kick-out"   << "LoginWidget"           << kickOut;
        QTest::newRow("kick-out, about dialog open") << "about kick-out"      << "LoginWidget"           << kickOut;
        QTest::newRow("kick-out, leave box open")    << "leave box kick-out"  << "LoginWidget"           << kickOut;
        QTest::newRow("kick-out, question open")     << "question kick-out"   << "LoginWidget"           << kickOut;
        QTest::newRow("kick-out, toast up")          << "toast kick-out"      << "LoginWidget"           << kickOut;
        QTest::newRow("camera notice answered")      << "camera answered"     << "DeviceDetectionWidget" << camera;
        QTest::newRow("camera notice closes itself") << "camera closes"       << "DeviceDetectionWidget" << camera;
        QTest::newRow("device check closed")         << "device check closed" << "MainWidget"            << "";
        QTest::newRow("settings closed")             << "settings closed"     << "MainWidget"            << "";
        QTest::newRow("full-screen replay closed")   << "replay closed"       << "MainWidget"            << "";
        QTest::newRow("two-pane replay closed")      << "two-pane closed"     << "MainWidget"            << "";
        // The course page may see the login gone before the program's own query does, and say so.
        QTest::newRow("login ends during a replay")  << "replay login ends"   << "LoginWidget"           << "?" + text("登录已失效");
        QTest::newRow("kick-out, unknown-mode box")  << "unknown kick-out"    << "LoginWidget"           << kickOut;
        QTest::newRow("kick-out, join-failed notice") << "join kick-out"      << "LoginWidget"           << kickOut;
        // clang-format on
    }

    void closingWindowsKeepTheProgram()
    {
        QFETCH(QString, situation);
        QFETCH(QString, landing);
        QFETCH(QString, notice);
        if (!inChild()) {
            QVERIFY(passesInChild());
            return;
        }
        const bool maybeNotice = notice.startsWith(QLatin1Char('?'));
        if (maybeNotice)
            notice.remove(0, 1);
        auto is = [&situation](const char *name) { return situation == QLatin1String(name); };
        const bool inLesson = is("leave box kick-out") || is("question kick-out") || is("toast kick-out");
        const bool replay = situation.contains(QLatin1String("replay")) || is("two-pane closed");

        // A box that the device check's entry waits on when the kick-out comes.
        const bool entryBox = is("unknown kick-out") || is("join kick-out");
        if (is("join kick-out"))
            rtcsdk::test::setResult("joinChannel", 1);
        if (inLesson)
            enterLesson(false);
        else if (situation.startsWith(QLatin1String("camera")) || is("device check closed") || entryBox)
            openDeviceCheck();
        if (replay) {
            serveRecordings();
            if (QTest::currentTestFailed())
                return;
            // The full-screen replay's sign-in, due after it has closed, would award its coins over
            // the course page: none is given here.
            lessonsim::Fault noCoins;
            noCoins.kind = lessonsim::Fault::Envelope;
            sim->setFault(QStringLiteral("signIn"), noCoins);
        }
        if (is("leave box kick-out"))
            takeWay(Way::HandUp);
        if (QTest::currentTestFailed())
            return;

        SetttingDialog *settings = controller->setttingDialog();
        auto openSettings = [this]() {
            QTimer::singleShot(0, main, [this]() {
                main->findChild<QPushButton *>(QStringLiteral("pushButtonSetting"))->click();
            });
        };
        auto kickOut = [this]() { post(UserEventKind::kickOut); };
        auto replayWindow = [this]() -> QWidget * {
            if (TwoSplitScreenPlaybackWidget *twoPane = controller->twoSplitScreenPlaybackWidget()) {
                if (twoPane->isVisible())
                    return twoPane;
            }
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<recordVideoWidget *>(w) && w->isVisible())
                    return w;
            }
            return nullptr;
        };
        QPointer<QWidget> toast;

        NoticeReader reader(is("camera closes"));
        // A toast runs out its own time under the notice; the entry's box waits for the kick-out,
        // which has been handled once the engine is gone.
        int step = 0;
        reader.holdWhile = [&toast, &step, entryBox]() {
            return !toast.isNull() || (entryBox && (step < 2 || rtcsdk::test::liveEngines() > 0));
        };

        // The pupil's steps: the first acts, the second (where there is one) once what it waits for
        // is on screen. A step that opens a modal dialog does so from a timer of its own: this one
        // does not fire again while its handling runs.
        auto done = [&step]() { step = 2; };
        QTimer steps;
        steps.setInterval(20);
        connect(&steps, &QTimer::timeout, this, [&]() {
            if (step == 0) {
                step = 1;
                if (is("settings kick-out") || is("settings closed")) {
                    openSettings();
                } else if (is("about kick-out")) {
                    // The main window's menu entry, as the pupil picks it.
                    QTimer::singleShot(0, main, []() { menuEntry(text("关于"))->trigger(); });
                } else if (is("leave box kick-out")) {
                    QTimer::singleShot(0, this, [this]() { clickLeave(); });
                } else if (is("question kick-out")) {
                    post(UserEventKind::homeWork, {{"jsonBytes", problemStart()}});
                } else if (is("toast kick-out")) {
                    post(UserEventKind::multipleLinkHandsUpSucceed);
                } else if (replay) {
                    openReplay(is("two-pane closed"));
                } else if (entryBox) {
                    // A layout the client does not have: the entry says so in a box.
                    if (is("unknown kick-out"))
                        controller->setLiveMode(0);
                    QTimer::singleShot(0, this, [this]() {
                        controller->deviceDetectionWidget()->pushButtonEnterLive->click();
                    });
                } else if (is("device check closed")) {
                    QVERIFY(closeThroughWindowManager(controller->deviceDetectionWidget()->winId()));
                    done();
                } else {
                    QVERIFY(rtcsdk::test::raise(
                        [](rtcsdk::IRtcEngineEventHandler &h) { h.onLocalVideoStateChanged(3, 1); }));
                    done();
                }
                return;
            }
            if (step != 1)
                return;
            QuestionRunner *questions = inLesson ? live()->questionRunner() : nullptr;
            if ((is("settings kick-out") && settings->isVisible()) ||
                (is("about kick-out") && shownWindows().contains(QStringLiteral("AboutDialog")))) {
                kickOut();
                done();
            } else if (is("settings closed") && settings->isVisible()) {
                QVERIFY(closeThroughWindowManager(settings->winId()));
                done();
            } else if ((is("leave box kick-out") || entryBox) &&
                       qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget())) {
                kickOut();
                done();
            } else if (is("question kick-out") && questions->choiceQuestionDialog() &&
                       questions->choiceQuestionDialog()->isVisible()) {
                kickOut();
                done();
            } else if (is("toast kick-out")) {
                for (Toast *shown : live()->findChildren<Toast *>()) {
                    if (shown->isVisible() && !toast) {
                        toast = shown;
                        kickOut();
                        done();
                    }
                }
            } else if (replay && replayWindow()) {
                if (is("replay login ends"))
                    QVERIFY(sim->logInElsewhere(qApp->property("mobile").toString()));
                else
                    QVERIFY(closeThroughWindowManager(replayWindow()->winId()));
                done();
            }
        });
        steps.start();

        // Once the pupil has landed (the notice read, the window shown, no dialog open), the program
        // must run on for a while: long enough for anything it queued then, and the short wait of a
        // closing program for the leave, to have run.
        constexpr int kStillRunning = 7;
        QStringList shownAtEnd;
        QStringList shownLast;
        bool modalAtEnd = true;
        bool landed = false;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, this, [&]() {
            shownLast = shownWindows();
            if (landed || step < 2 || (!notice.isEmpty() && !maybeNotice && reader.texts.isEmpty()) ||
                QApplication::activeModalWidget() || shownLast != QStringList{landing})
                return;
            landed = true;
            QTimer::singleShot(4000, this, [&]() {
                shownAtEnd = shownWindows();
                modalAtEnd = QApplication::activeModalWidget() != nullptr;
                QCoreApplication::exit(kStillRunning);
            });
        });
        watch.start();
        // Only against a program that never lands the pupil; the child's own limit is longer.
        QTimer::singleShot(150000, this, []() { QCoreApplication::exit(1); });
        // The program's own event loop, as main runs it.
        const int status = QCoreApplication::exec();
        steps.stop();
        watch.stop();

        QVERIFY2(status != 0, "the program ended");
        QVERIFY2(landed, qPrintable(QStringLiteral("the pupil never landed; on screen: ") +
                                    shownLast.join(QLatin1Char(','))));
        QCOMPARE(status, kStillRunning);
        QCOMPARE(programLog().count(QStringLiteral("Controller::closeProgram")), 0);
        QCOMPARE(shownAtEnd, QStringList{landing});
        QVERIFY(!modalAtEnd);
        // On the login window nothing of the login that ended asks the service any more.
        if (landing == QLatin1String("LoginWidget"))
            QVERIFY(!controller->isLoginStatusPolling());
        if (notice.isEmpty()) {
            QCOMPARE(reader.texts, QStringList());
        } else if (maybeNotice) {
            QVERIFY2(reader.texts.size() <= 1, qPrintable(reader.texts.join(QLatin1Char('|'))));
            if (!reader.texts.isEmpty())
                QVERIFY2(reader.texts.first().contains(notice), qPrintable(reader.texts.first()));
        } else {
            QCOMPARE(reader.texts.size(), 1);
            if (notice != QLatin1String("*"))
                QVERIFY2(reader.texts.first().contains(notice), qPrintable(reader.texts.first()));
        }
    }

    // The classroom broker's address answers no connection attempt (a firewall that drops the
    // port): leaving through the title bar, confirmed where it asks, returns at once, and closing the
    // program ends the event loop at once; either way the service hears of the leave, closing before
    // the program ends. Closing runs in a process of its own (closing is for good).
    void waysOutWithBrokerUnreachable_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("windowManager"); // closing: the live window closed, not a quit signal

        // clang-format off
        QTest::newRow("title-bar leave")        << int(Way::TitleBar) << false;
        QTest::newRow("leave with the hand up") << int(Way::HandUp)   << false;
        QTest::newRow("leave on air")           << int(Way::OnAir)    << false;
        QTest::newRow("quit signal")            << int(Way::Closing)  << false;
        QTest::newRow("window manager's close") << int(Way::Closing)  << true;
        // clang-format on
    }

    void waysOutWithBrokerUnreachable()
    {
        QFETCH(int, way);
        QFETCH(bool, windowManager);
        const Way out = Way(way);
        if (out == Way::Closing && !inChild()) {
            QVERIFY(passesInChild());
            return;
        }
        Blackhole blackhole;
        QVERIFY(blackhole.port() > 0);
        qputenv("VANTREL_BROKER", QByteArray::fromStdString(blackhole.address()));
        const auto onLoopbackAgain = qScopeGuard([]() { qunsetenv("VANTREL_BROKER"); });
        if (out == Way::Closing && !windowManager)
            quitSignals();
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        takeWay(out);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rtcsdk::test::liveEngines(), 1);
        // The lesson's classroom service is on that broker: its login never completes.
        QVERIFY(!inChannel());

        QElapsedTimer timer;
        if (out != Way::Closing) {
            ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
            timer.start();
            clickLeave();
            const qint64 took = timer.elapsed();
            QVERIFY2(took < kPromptMs, qPrintable(QStringLiteral("the leave took %1 ms").arg(took)));
            QVERIFY(main->isVisible());
            QCOMPARE(answerer.texts().size(), out == Way::TitleBar ? 0 : 1);
            QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        } else {
            QTimer::singleShot(0, this, [&]() {
                timer.start();
                if (windowManager)
                    QVERIFY(closeThroughWindowManager(live()->winId()));
                else
                    ::kill(::getpid(), SIGTERM);
            });
            // Only against a program that never ends; the child's own limit is longer.
            QTimer::singleShot(200000, this, []() { QCoreApplication::exit(1); });
            // The program's own event loop, as main runs it.
            const int status = QCoreApplication::exec();
            const qint64 took = timer.elapsed();
            QCOMPARE(status, 0);
            QVERIFY2(took < kPromptMs, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
            // Nothing has run since the event loop ended: what the service heard, it heard before.
            QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
            QCOMPARE(programLog().count(QStringLiteral("the service has answered the leave")), 1);
        }
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // The pupil answers and leaves while the answer is still being posted: when the post returns
    // (taken right or wrong, or given up), nothing of the lesson shows over the course page.
    void answerOnItsWayWhenLeftShowsNothing_data()
    {
        QTest::addColumn<int>("option"); // the choice dialog's button: 0 is A
        QTest::addColumn<bool>("unanswered");

        // clang-format off
        QTest::newRow("right answer") << 0 << false;
        QTest::newRow("wrong answer") << 2 << false;
        QTest::newRow("post given up") << 0 << true;
        // clang-format on
    }

    void answerOnItsWayWhenLeftShowsNothing()
    {
        QFETCH(int, option);
        QFETCH(bool, unanswered);
        answerLate(QStringLiteral("answer"), 1500,
                   unanswered ? lessonsim::Fault::Hang : lessonsim::Fault::Delay);
        HttpUtil *http = HttpUtil::getInstance();
        const int timeout = http->requestTimeout();
        if (unanswered)
            http->setRequestTimeout(1500);
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;

        ShownWindows shown;
        bool answered = false;
        bool left = false;
        // Two hands: the submit returns only once the post has, and a timer does not fire again
        // while its own handling runs.
        QTimer answering;
        answering.setInterval(10);
        connect(&answering, &QTimer::timeout, this, [&]() {
            ChoiceQuestionDialog *dialog = live()->questionRunner()->choiceQuestionDialog();
            if (answered || !dialog || !dialog->isVisible())
                return;
            answered = true;
            const QList<QPushButton *> options{dialog->pushButton, dialog->pushButton_2, dialog->pushButton_3,
                                               dialog->pushButton_4};
            options.at(option)->click();
            dialog->pushButtonSubmit->click();
        });
        QTimer leaving;
        leaving.setInterval(10);
        connect(&leaving, &QTimer::timeout, this, [&]() {
            if (!answered || left || sim->requests(QStringLiteral("answer")).isEmpty())
                return;
            left = true;
            shown.armed = true;
            clickLeave();
        });
        answering.start();
        leaving.start();
        // Its right answer is A, worth a coin.
        post(UserEventKind::homeWork, {{"jsonBytes", problemStart(QStringLiteral("p-3101-4"))}});
        QTRY_VERIFY(left);
        QTRY_VERIFY(main->isVisible());
        QTRY_VERIFY(pendingReplies() == 0);
        QTRY_VERIFY(!live()->questionRunner()->choiceQuestionDialog());
        QCoreApplication::processEvents();
        answering.stop();
        leaving.stop();
        http->setRequestTimeout(timeout);
        sim->releaseHungRequests();

        QCOMPARE(shown.classes.join(QLatin1Char(',')), QStringLiteral("MainWidget"));
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("MainWidget")});
    }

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
        QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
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
        QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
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
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCoreApplication::processEvents();

        QVERIFY(pupil.texts.first().contains(text("举手中，确定要退出吗？")));
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!main->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
        QTRY_COMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
    }

    // Thrown out at the device check, before the lesson is entered: the check goes with its engine.
    void kickedOutAtDeviceCheck()
    {
        openDeviceCheck();
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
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

    // A kick-out queued just before the pupil leaves, and handled only after the leave, still ends
    // the login: it is about the login, not about the lesson that has ended meanwhile. (On a slow
    // machine the two come up in one turn of the event loop.)
    void kickOutQueuedAsThePupilLeaves()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        Pupil pupil;
        post(UserEventKind::kickOut);
        clickLeave();
        QTRY_VERIFY(pupil.noticeAnswered);
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!controller->isLoginStatusPolling());
    }

    // A failed join signs nobody in: the only sign-in is the one of the lesson joined next.
    void failedJoinSignsNobodyIn()
    {
        rtcsdk::test::setResult("joinChannel", 1);
        {
            ModalAnswerer answerer;
            openDeviceCheck();
            controller->deviceDetectionWidget()->pushButtonEnterLive->click();
            QTRY_VERIFY(answerer.texts().contains(text("进入直播间失败")));
            QTRY_VERIFY(main->isVisible());
        }
        // Past the time the failed lesson's sign-in fell due (a second after its window showed):
        // none went.
        serviceHeldBack(3000);
        QCOMPARE(sim->requests(QStringLiteral("signIn")).size(), 0);
        rtcsdk::test::setResult("joinChannel", 0);
        enterLesson(true);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!sim->signIns().isEmpty() && pendingReplies() == 0);
        QCOMPARE(sim->requests(QStringLiteral("signIn")).size(), 1);
        QVERIFY(sim->signIns().first().lessonId != 3101);
    }

    // The sign-in's answer comes after its lesson has ended: no coin award over the login window
    // after a kick-out, nor over the lesson or the replay the pupil is in by then (which signed in
    // too, for no coins here).
    void lateSignInAwardsNothing_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("thrown out") << "kick-out";
        QTest::newRow("left, in the next lesson") << "lesson";
        QTest::newRow("left, in a replay") << "replay";
    }

    void lateSignInAwardsNothing()
    {
        QFETCH(QString, then);
        HttpUtil *http = HttpUtil::getInstance();
        const int timeout = http->requestTimeout();
        const auto restore = qScopeGuard([&]() {
            http->setRequestTimeout(timeout);
            sim->clearFaults();
        });
        // Long enough for the pupil to be in the next lesson or replay, and signed in there, first;
        // with coins, as a first sign-in of the lesson gets.
        http->setRequestTimeout(60000);
        sim->setFault(QStringLiteral("signIn"), lateAnswer(R"({"code":0,"data":5,"message":"ok"})",
                                                           then == QLatin1String("kick-out") ? 3000 : 15000));
        if (then == QLatin1String("replay")) {
            serveRecordings();
            if (QTest::currentTestFailed())
                return;
        }
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!sim->requests(QStringLiteral("signIn")).isEmpty());
        lessonsim::Fault noCoins;
        noCoins.kind = lessonsim::Fault::Envelope;
        sim->setFault(QStringLiteral("signIn"), noCoins);
        ShownWindows shown;
        if (then == QLatin1String("kick-out")) {
            Pupil pupil;
            post(UserEventKind::kickOut);
            QTRY_VERIFY(pupil.noticeAnswered);
            QTRY_VERIFY(controller->loginWidget()->isVisible());
        } else {
            {
                ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
                clickLeave();
                QTRY_VERIFY(main->isVisible());
            }
            if (then == QLatin1String("lesson"))
                enterLesson(true);
            else
                openReplay(false);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY(sim->requests(QStringLiteral("signIn")).size() == 2);
        }
        shown.armed = true;
        // Until the ended lesson's late answer (still on its way here) has come and gone.
        QTRY_VERIFY_WITH_TIMEOUT(pendingReplies() == 0, 40000);
        QCoreApplication::processEvents();
        QVERIFY2(!shown.classes.contains(QStringLiteral("GoldAwardWidget")),
                 "the ended lesson's sign-in award was shown");
        if (then == QLatin1String("kick-out")) {
            QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
            sim->clearFaults();
            logInAgain();
        } else if (then == QLatin1String("replay")) {
            closeFullScreenReplays();
        }
    }

    // The room status answers after the pupil has left: the answer does nothing (no rating asked,
    // no question ended, no channel left).
    void lateRoomStatusIgnored()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        sim->setRoomStatus(3101, 2);
        answerLate(QStringLiteral("getCourseStatus"), 4000);
        // The pupil leaves while the answer is on its way.
        QTimer::singleShot(500, this, [this]() { clickLeave(); });
        post(UserEventKind::teacherLeaveLiveRoom);
        QTRY_COMPARE(sim->requests(QStringLiteral("getCourseStatus")).size(), 1);
        QTRY_VERIFY(main->isVisible());
        QTRY_VERIFY(pendingReplies() == 0);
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

    // A replay closed, or its login thrown out, before the replay's sign-in falls due (three
    // seconds after it opened, here before it has even shown): nothing is signed in (so no award
    // can show), the replay no longer counts as open (also a two-pane one still loading), and the
    // next replay opens and signs in once.
    void endedReplayActsNoMore_data()
    {
        QTest::addColumn<bool>("twoPane");
        QTest::addColumn<bool>("kickOut"); // else the pupil closes it

        // clang-format off
        QTest::newRow("full-screen replay closed at once")      << false << false;
        QTest::newRow("kick-out as a full-screen replay opens") << false << true;
        QTest::newRow("kick-out as a two-pane replay loads")    << true  << true;
        // clang-format on
    }

    void endedReplayActsNoMore()
    {
        QFETCH(bool, twoPane);
        QFETCH(bool, kickOut);
        serveRecordings();
        if (QTest::currentTestFailed())
            return;

        openReplay(twoPane);
        QVERIFY(controller->isPlaybackOpen());
        if (kickOut) {
            Pupil pupil;
            post(UserEventKind::kickOut);
            QTRY_VERIFY(pupil.noticeAnswered);
            QTRY_VERIFY(controller->loginWidget()->isVisible());
            QCoreApplication::processEvents();
            QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        } else {
            QList<recordVideoWidget *> windows;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *replay = qobject_cast<recordVideoWidget *>(w))
                    windows << replay;
            }
            QCOMPARE(windows.size(), 1);
            // As its close button closes it.
            windows.first()->close();
            QTRY_VERIFY(main->isVisible());
        }
        QVERIFY(!controller->isPlaybackOpen());
        // Past the time the ended replay's sign-in fell due: none went.
        serviceHeldBack(5000);
        QCOMPARE(sim->requests(QStringLiteral("signIn")).size(), 0);
        logInAgain();

        openReplay(false);
        QVERIFY(controller->isPlaybackOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!sim->requests(QStringLiteral("signIn")).isEmpty(), 30000);
        QCOMPARE(sim->requests(QStringLiteral("signIn")).size(), 1);

        closeFullScreenReplays();
    }

    // The course page asks for another replay while one loads: the request is refused and changes
    // nothing of the open one, which signs in for its own lesson and keeps its chat column.
    void secondReplayRequestChangesNothing()
    {
        serveRecordings();
        if (QTest::currentTestFailed())
            return;
        openReplay(false);
        QVERIFY(controller->isPlaybackOpen());
        const QString video = qApp->property("recordVideoPath").toString();
        LiveManger manager;
        manager.enterPlayback(
            QStringLiteral(
                R"({"type":"CHAT-REPLAY","data":{"lessonId":3102,"studentId":52001,"name":"第2讲 回放","liveMode":5,"path":"%1/record/3102.mp4"}})")
                .arg(sim->baseUrl()));
        QCOMPARE(qApp->property("lessonId").toInt(), 3101);
        QCOMPARE(qApp->property("liveMode").toInt(), 4);
        QCOMPARE(qApp->property("recordVideoPath").toString(), video);

        QTRY_VERIFY_WITH_TIMEOUT(!sim->signIns().isEmpty(), 30000);
        QCOMPARE(sim->signIns().size(), 1);
        QCOMPARE(sim->signIns().first().lessonId, 3101);
        recordVideoWidget *replay = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<recordVideoWidget *>(w))
                replay = window;
        }
        QVERIFY(replay);
        QTRY_VERIFY_WITH_TIMEOUT(replay->isVisible(), 30000);
        QVERIFY(replay->findChild<QWidget *>(QStringLiteral("WebChat"))->isVisible());
        closeFullScreenReplays();
    }

    // The class page of a lesson the pupil has left does not run on in its hidden window: what it
    // would still send (a red packet, praise) reaches nothing of the next lesson, of another mode.
    void endedLessonsPageActsNoMore()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        QPointer<QWebEngineView> earlier = live()->classPage();
        {
            ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
            clickLeave();
            QTRY_VERIFY(main->isVisible());
        }
        enterLesson(true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(earlier && earlier != live()->classPage());
        const QString packetBefore = qApp->property("redPacketId").toString();

        earlier->page()->runJavaScript(QStringLiteral(
            R"(vantrelSim.send("RedEvelopes", {"type": 1, "time": 10, "redPacketId": "rp-ended-1"}))"));
        earlier->page()->runJavaScript(
            QStringLiteral(R"(vantrelSim.send("PRAISE_SELF", {"late": "praise-ended-1"}))"));
        // Until the page's messages reached the program, unless the page had gone already.
        QTRY_VERIFY(unloaded(earlier) || programLog().count(QStringLiteral("praise-ended-1")) > 0);
        QCoreApplication::processEvents();
        QCOMPARE(qApp->property("redPacketId").toString(), packetBefore);
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->isVisible())
                QVERIFY2(!w->inherits("RedPacketWidget") && !w->inherits("PraiseDialog"),
                         w->metaObject()->className());
        }
        QVERIFY(sim->requests(QStringLiteral("drawRedPacket")).isEmpty());
    }

    // The course page stays usable while a replay loads: a lesson entered meanwhile ends the replay
    // (its window never comes up over the lesson), and once the lesson is left the next replay opens.
    void lessonEntryEndsReplay_data()
    {
        QTest::addColumn<bool>("twoPane");
        QTest::newRow("full-screen replay") << false;
        QTest::newRow("two-pane replay") << true;
    }

    void lessonEntryEndsReplay()
    {
        QFETCH(bool, twoPane);
        serveRecordings();
        if (QTest::currentTestFailed())
            return;

        openReplay(twoPane);
        QVERIFY(controller->isPlaybackOpen());
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!controller->isPlaybackOpen());
        QCoreApplication::processEvents();
        const QStringList shown = shownWindows();
        for (const char *replay : {"recordVideoWidget", "TwoSplitScreenPlaybackWidget", "LoginProgressDialog"})
            QVERIFY2(!shown.contains(QLatin1String(replay)), replay);
        QVERIFY(!main->isVisible());

        {
            ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
            clickLeave();
            QTRY_VERIFY(main->isVisible());
        }
        openReplay(false);
        QVERIFY(controller->isPlaybackOpen());
        closeFullScreenReplays();
    }

    // The pupil presses Return at the device check as the login is thrown out: the key's click,
    // due a moment later, finds the check hidden and enters nothing; the login window stays alone.
    void keyAtDeviceCheckAsLoginEnds()
    {
        LiveManger manager;
        manager.enterChat(QStringLiteral(
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QTRY_VERIFY(check->isVisible());
        QApplication::setActiveWindow(check);
        QTRY_VERIFY(check->isActiveWindow());
        QTest::keyClick(check, Qt::Key_Return);
        QVERIFY(check->pushButtonEnterLive->isDown());
        controller->runKickedPath(Controller::LessonEnd::KickedOut);
        QTRY_VERIFY(!check->pushButtonEnterLive->isDown());
        QCoreApplication::processEvents();
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!controller->isLoginStatusPolling());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // A page says the login is no longer valid: the course page, or a lesson's class page. The whole
    // login ends as when the login-status query says so: the lesson with it, the login window alone,
    // the poll stopped, no engine.
    void loginExpiredAlertEndsLogin_data()
    {
        QTest::addColumn<bool>("inLesson");
        QTest::newRow("said by the course page") << false;
        QTest::newRow("said by the class page in a lesson") << true;
    }

    void loginExpiredAlertEndsLogin()
    {
        QFETCH(bool, inLesson);
        const QString script =
            QStringLiteral("vantrelSim.send(\"ALERT\", {\"msg\": %1})").arg(scriptString(text("登录已失效")));
        Pupil pupil;
        if (inLesson) {
            enterLesson(false);
            if (QTest::currentTestFailed())
                return;
            live()->classPage()->page()->runJavaScript(script);
        } else {
            waitForCoursePage();
            if (QTest::currentTestFailed())
                return;
            main->webEngineView->page()->runJavaScript(script);
        }
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCoreApplication::processEvents();
        QVERIFY(!pupil.texts.isEmpty() && pupil.texts.last().contains(text("登录已失效")));
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!controller->isLoginStatusPolling());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // A reply about the lesson that comes after the pupil left it shows nothing: not over the course
    // page, and not in the next lesson when the pupil has entered one meanwhile. The red packet's
    // coins, the rating the service offers once the teacher has gone, the coins for a rating sent.
    void lateLessonRepliesShowNothing_data()
    {
        QTest::addColumn<QString>("operation");
        // The red packet drawn, or the lesson rated: each row one the service still rewards.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("nextLesson");
        QTest::newRow("red packet drawn, over the course page") << "drawRedPacket" << "rp-3101-1" << false;
        QTest::newRow("red packet drawn, in the next lesson") << "drawRedPacket" << "rp-3101-rain" << true;
        QTest::newRow("rating offered, over the course page") << "canAssessment" << "3101" << false;
        QTest::newRow("rating offered, in the next lesson") << "canAssessment" << "3101" << true;
        QTest::newRow("rating sent, over the course page") << "curriculumAssessment" << "3102" << false;
        QTest::newRow("rating sent, in the next lesson") << "curriculumAssessment" << "3201" << true;
    }

    void lateLessonRepliesShowNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, subject);
        QFETCH(bool, nextLesson);
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        // Into the next lesson, the reply is held until released, however long the entry takes.
        HttpUtil *http = HttpUtil::getInstance();
        const int timeoutBefore = http->requestTimeout();
        auto restore = qScopeGuard([&]() {
            http->setRequestTimeout(timeoutBefore);
            sim->clearFaults();
            sim->releaseHungRequests();
        });
        if (nextLesson)
            http->setRequestTimeout(600000);
        answerLate(operation, nextLesson ? 600000 : 3000);
        if (operation == QLatin1String("drawRedPacket")) {
            qApp->setProperty("redPacketId", subject);
            qApp->setProperty("style", 1);
            RedPacketWidget::claim();
        } else if (operation == QLatin1String("canAssessment")) {
            // The teacher leaves a lesson that is over: the rating is asked for.
            sim->setRoomStatus(3101, 2);
            post(UserEventKind::teacherLeaveLiveRoom);
        } else {
            // The panel's submission, of the lesson the row rates.
            const QVariant lessonId = qApp->property("lessonId");
            qApp->setProperty("lessonId", subject);
            QVariantMap rating{{QStringLiteral("labels"), QStringLiteral("有趣")},
                               {QStringLiteral("score"), 5},
                               {QStringLiteral("content"), QString()}};
            http->curriculumAssessment(qApp->property("curriculumAssessmentUrl").toString(), rating);
            qApp->setProperty("lessonId", lessonId);
        }
        QTRY_VERIFY(!sim->requests(operation).isEmpty());
        {
            ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
            clickLeave();
            QTRY_VERIFY(main->isVisible());
        }
        if (nextLesson) {
            sim->clearFaults();
            sim->setRoomStatus(3101, 1);
            enterLesson(false);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(pendingReplies() > 0);
            sim->releaseHungRequests();
        }
        QTRY_VERIFY(pendingReplies() == 0);
        QCoreApplication::processEvents();
        // What the service answered would have shown something, had the lesson still stood.
        if (operation == QLatin1String("drawRedPacket")) {
            QVERIFY(!sim->redPacketClaims().isEmpty() && sim->redPacketClaims().last().won);
        } else if (operation == QLatin1String("curriculumAssessment")) {
            QVERIFY(!sim->ratings().isEmpty() && sim->ratings().last().coins > 0);
        }
        const QStringList shown = shownWindows();
        if (!nextLesson)
            QCOMPARE(shown, QStringList{QStringLiteral("MainWidget")});
        for (const char *late : {"GoldAwardWidget", "ClassroomAssessmentWidget", "Toast"})
            QVERIFY2(!shown.contains(QLatin1String(late)), late);
    }

    // The lesson's camera fails just as the pupil leaves: the engine's report, still queued when
    // the lesson ended, brings no notice up over the course page.
    void deviceErrorOfLeftLessonShowsNothing()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        Pupil pupil;
        QVERIFY(rtcsdk::test::raise([](rtcsdk::IRtcEngineEventHandler &h) { h.onLocalVideoStateChanged(3, 1); }));
        QVERIFY(rtcsdk::test::waitIdle());
        // The report waits on the user-interface thread; the leave comes first.
        clickLeave();
        QTRY_VERIFY(main->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(pupil.texts, QStringList());
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("MainWidget")});
    }

    // The login-status reply about a login that has ended since (the pupil logged out and in again
    // while it was on its way) does not throw the new login out.
    void lateLoginStatusOfEndedLogin()
    {
        // The login is gone elsewhere, and the service takes its time to say so.
        QVERIFY(sim->logInElsewhere(qApp->property("mobile").toString()));
        answerLate(QStringLiteral("getLoginStatus"), 8000);
        QTRY_VERIFY(!sim->requests(QStringLiteral("getLoginStatus")).isEmpty());
        const int repliesBefore = programLog().count(QStringLiteral("Controller::onLoginStatus"));
        main->findChild<QPushButton *>(QStringLiteral("pushButtonLogout"))->click();
        QTRY_VERIFY(controller->loginWidget()->isVisible());
        logInAgain();
        QTRY_VERIFY_WITH_TIMEOUT(programLog().count(QStringLiteral("Controller::onLoginStatus")) > repliesBefore,
                                 30000);
        QCoreApplication::processEvents();
        QVERIFY(main->isVisible());
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("MainWidget")});
        QVERIFY(controller->isLoginStatusPolling());
        sim->clearFaults();
    }

    // Thrown out while the course page's entry into a lesson waits on the service (for the room,
    // or for the entry itself): once the service answers, the entry goes no further. Nothing more
    // is asked in the ended login's name, its reply does not stand in the session, no device check
    // or engine comes up, and the pupil stays on the login window alone.
    void kickOutDuringLessonEntry_data()
    {
        QTest::addColumn<QString>("waitingOn");
        QTest::addColumn<int>("entriesSent");
        QTest::newRow("room") << QStringLiteral("getRoomId") << 0;
        QTest::newRow("entry") << QStringLiteral("enterLive") << 1;
    }

    void kickOutDuringLessonEntry()
    {
        QFETCH(QString, waitingOn);
        QFETCH(int, entriesSent);
        const int entriesBefore = sim->requests(QStringLiteral("enterLive")).size();
        const int waitsBefore = sim->requests(waitingOn).size();
        // Written only by a taken-over entry reply.
        qApp->setProperty("rtcToken", QStringLiteral("token of no lesson"));
        qApp->setProperty("channel", QStringLiteral("channel of no lesson"));
        answerLate(waitingOn, 3000);
        Pupil pupil;
        bool kicked = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&]() {
            if (!kicked && sim->requests(waitingOn).size() > waitsBefore) {
                kicked = true;
                post(UserEventKind::kickOut);
            }
        });
        watch.start();
        LiveManger manager;
        // Returns once the service has answered.
        manager.enterChat(QStringLiteral(
            R"({"type":"CHAT","data":{"lessonId":3101,"studentId":52001,"name":"第1讲 巧算乘法"}})"));
        watch.stop();
        sim->clearFaults();
        QVERIFY(kicked);
        QTRY_VERIFY(pupil.noticeAnswered);
        QCoreApplication::processEvents();
        QCOMPARE(sim->requests(QStringLiteral("enterLive")).size() - entriesBefore, entriesSent);
        QCOMPARE(qApp->property("rtcToken").toString(), QStringLiteral("token of no lesson"));
        QCOMPARE(qApp->property("channel").toString(), QStringLiteral("channel of no lesson"));
        QCOMPARE(shownWindows(), QStringList{QStringLiteral("LoginWidget")});
        QVERIFY(!controller->isLoginStatusPolling());
        QCOMPARE(rtcsdk::test::liveEngines(), 0);
    }

    // The lesson's queued notices end with it: the one on screen and those waiting close, and none
    // comes up over the course page when the one on screen would have run out its time.
    void leavingDropsQueuedNotices()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        queueLinkMicNotice(QStringLiteral("first"), primaryScreenSize());
        queueLinkMicNotice(QStringLiteral("second"), primaryScreenSize());
        QCOMPARE(controller->getToastManger()->pendingCount(), 2);
        ModalAnswerer answerer(QStringLiteral("pushButtonOk"));
        clickLeave();
        QTRY_VERIFY(main->isVisible());
        QCOMPARE(controller->getToastManger()->pendingCount(), 0);
        QTRY_VERIFY(live()->findChildren<Toast *>().isEmpty());
    }

    // The feedback page, drawn inside the course page, closes with the login it was opened in:
    // after a kick-out and the next login it is not over the new course page.
    void feedbackPageEndsWithLogin()
    {
        // The course page asks for it, as its feedback entry does.
        waitForCoursePage();
        if (QTest::currentTestFailed())
            return;
        const QString message =
            QStringLiteral(R"({"type":"FEED-BACK","data":{"path":"%1/slecture/feedback/index"}})").arg(sim->baseUrl());
        evaluate(main->webEngineView, QStringLiteral("vantrelSim.sendText(%1)").arg(scriptString(message)));
        QTRY_VERIFY(main->findChild<WebDialog *>());
        QPointer<WebDialog> page = main->findChild<WebDialog *>();
        QVERIFY(page->isVisible());
        {
            Pupil pupil;
            post(UserEventKind::kickOut);
            QTRY_VERIFY(pupil.noticeAnswered);
            QTRY_VERIFY(controller->loginWidget()->isVisible());
        }
        logInAgain();
        QTRY_VERIFY(!page);
        for (WebDialog *dialog : main->findChildren<WebDialog *>())
            QVERIFY(!dialog->isVisible());
    }

    // A window-system close of the device check that arrives after the pupil entered the lesson
    // (Alt+F4 pressed as the check went) changes nothing: the lesson stays on screen, the course
    // page hidden and its login-status poll stopped.
    void lateCloseOfHiddenDeviceCheck()
    {
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QVERIFY(!check->isVisible());
        const QString ignored = QStringLiteral("DeviceDetectionWidget: a late close of the hidden window, ignored");
        const int before = programLog().count(ignored);
        QVERIFY(closeThroughWindowManager(check->winId()));
        QTRY_VERIFY(programLog().count(ignored) > before);
        QCoreApplication::processEvents();
        QVERIFY(live()->isVisible());
        QVERIFY(!main->isVisible());
        QVERIFY(!check->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
    }

    // The upgrade pressed in the settings during a lesson starts the updater and ends the program
    // as every way out does: the lesson is left first and the service hears of the leave before the
    // program ends. In a process of its own (the program ends), run from a link to this test
    // program in a folder with an updater beside it.
    void upgradeInLessonLeavesFirst()
    {
        if (!inChild()) {
            // Of this run alone: another run of this test from the same build has a folder of its own.
            const QString folder = QDir(QCoreApplication::applicationDirPath())
                                       .absoluteFilePath(QStringLiteral("../tests-bin-upgrade-%1")
                                                             .arg(QCoreApplication::applicationPid()));
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
            auto removeFolder = qScopeGuard([folder]() { QDir(folder).removeRecursively(); });
            const QString program = folder + QStringLiteral("/tst_waysout");
            // Linked, not copied: the program finds its libraries beside the test programs' folder.
            if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                       QFile::encodeName(program).constData()) != 0)
                QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
            QFile updater(folder + QStringLiteral("/update"));
            QVERIFY(updater.open(QIODevice::WriteOnly));
            updater.write("#!/bin/sh\n: > \"$(dirname \"$0\")/update-started\"\n");
            updater.close();
            QVERIFY(updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(passesInChild(program));
            QTRY_VERIFY(QFileInfo::exists(folder + QStringLiteral("/update-started")));
            return;
        }
        // The service offers a newer version; the settings ask for it again as they open.
        lessonsim::VersionOffer offer;
        offer.kind = lessonsim::OfferKind::Optional;
        offer.versionCode = QStringLiteral("99.0.0");
        offer.miniVersion = QStringLiteral("1.0.0");
        QVERIFY(sim->setVersionOffer(offer));
        // The service takes its time over the leave: the program must wait for it.
        answerLate(QStringLiteral("leaveLive"), 500);
        enterLesson(false);
        if (QTest::currentTestFailed())
            return;
        SetttingDialog *settings = controller->setttingDialog();
        QTimer::singleShot(0, this, [this]() { controller->openSettings(); });
        QTimer steps;
        steps.setInterval(20);
        connect(&steps, &QTimer::timeout, this, [&]() {
            if (!settings->isVisible() || controller->upgradePath().isEmpty())
                return;
            steps.stop();
            settings->pushButtonUpgrade->click();
        });
        steps.start();
        // Only against a program that never ends; the child's own limit is longer.
        QTimer::singleShot(150000, this, []() { QCoreApplication::exit(1); });
        // The program's own event loop, as main runs it.
        const int status = QCoreApplication::exec();
        QCOMPARE(status, 0);
        QCOMPARE(programLog().count(QStringLiteral("Controller::closeProgram")), 1);
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 1);
        QCOMPARE(programLog().count(QStringLiteral("the service has answered the leave")), 1);
    }
};

QTEST_MAIN(TestWaysOut)
#include "tst_waysout.moc"
