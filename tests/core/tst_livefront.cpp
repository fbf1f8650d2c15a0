// The live window brought back by the lesson's events, on an X display with no window manager: an
// event that finds the live window away (hidden, or the keyboard in another program) shows it again
// and gives it the keyboard; one that finds the pupil in a window of the lesson over it (a question
// dialog, a message box) leaves the keyboard there, so no key of an answer is lost. Whatever modal
// dialog is open (the settings, a device failure notice, the leave question, a question of the
// teacher) stays over the live window and keeps the keyboard and the pupil's clicks, whoever owns it.
//
// Stacking and focus are the X server's, so the test runs on a display of its own (no window
// manager, no other test's windows).
#include "controllertest.h"
#include "owndisplay.h"

#include "classroom/choicequestiondialog.h"
#include "classroom/questionrunner.h"
#include "classroom/stopanswerdialog.h"
#include "core/controller.h"
#include "core/userevent.h"
#include "kit/appproperties.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"
#include "live/livewindow.h"
#include "live/threesplitscreentitlewidget.h"
#include "rtcsdktest.h"
#include "settings/setttingdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "xstacking.h"

#include <functional>
#include <memory>

namespace {

QString problemMessage(const char *type)
{
    QJsonObject message{{"type", type}};
    if (qstrcmp(type, "PROBLEM_START") == 0)
        message.insert("data", QJsonObject{{"problemType", 0},
                                           {"problemId", "q-front"},
                                           {"options", QJsonArray{"A", "B", "C", "D"}},
                                           {"correct", QJsonArray{"A"}}});
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// A lesson's event as the engine's receivers post it, with the parameters they give it.
struct LessonEvent
{
    const char *kind;
    QVariantMap params;
};

LessonEvent lessonEvent(const QString &name)
{
    if (name == "network lost")
        return {UserEventKind::networkDisconnected, {}};
    if (name == "muted")
        return {UserEventKind::mute, {{"unifiedId", "class-1_1001_0"}, {"mute", true}}};
    if (name == "link-mic invitation")
        return {UserEventKind::singleLinkMicrophone, {{"videoType", 2}, {"interactionId", "ia-front"}}};
    if (name == "question starts")
        return {UserEventKind::homeWork, {{"jsonBytes", problemMessage("PROBLEM_START")}}};
    if (name == "question ends")
        return {UserEventKind::homeWork, {{"jsonBytes", problemMessage("PROBLEM_END")}}};
    return {"", {}};
}

// Runs the steps of a scenario in order, each once its condition holds, from a timer: a step runs
// inside whatever modal run is going on at that moment, as the pupil's own actions would. After a
// failed check, or when a step does not come in time, the open dialogs are closed so that every
// modal run returns.
class Scenario : public QObject
{
public:
    Scenario()
    {
        connect(&m_timer, &QTimer::timeout, this, &Scenario::tick);
        m_timer.setInterval(10);
    }

    void then(std::function<bool()> ready, std::function<void()> run) { m_steps.push_back({ready, run}); }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    bool done() const { return m_steps.empty() && !m_running; }

private:
    struct Step
    {
        std::function<bool()> ready;
        std::function<void()> run;
    };

    void tick()
    {
        // A step waiting on the event loop lets the timer fire again: steps never overlap.
        if (m_running)
            return;
        // Only a guard against a run that would never return: far beyond any step's normal wait.
        if (!m_steps.empty() && m_clock.elapsed() > 120000) {
            m_steps.clear();
            QTest::qFail("a step of the scenario did not come", __FILE__, __LINE__);
        }
        if (QTest::currentTestFailed()) {
            m_steps.clear();
            closeModals();
            return;
        }
        if (m_steps.empty() || !m_steps.front().ready())
            return;
        const Step step = m_steps.front();
        m_steps.erase(m_steps.begin());
        m_running = true;
        step.run();
        m_running = false;
        m_clock.restart();
    }

    static void closeModals()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(window);
                dialog && dialog->isVisible() && dialog->isModal())
                dialog->reject();
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<Step> m_steps;
    bool m_running = false;
};

} // namespace

class TestLiveFront : public QObject
{
    Q_OBJECT

private:
    Display *m_x = nullptr;
    Controller *m_controller = nullptr;
    std::unique_ptr<QWidget> m_other;
    std::unique_ptr<MessageBoxDiallog> m_box;

    LiveWindow *live() const { return m_controller->liveWindow(); }
    QuestionRunner *questions() const { return live()->questionRunner(); }

    WId inputFocus() { return WId(xInputFocus(m_x)); }
    int stackIndex(WId window) { return xStackIndex(m_x, window); }
    bool stackedAbove(QWidget *upper, QWidget *lower)
    {
        return xStackedAbove(m_x, upper->winId(), lower->winId());
    }
    // A click of the X server's pointer, as the pupil's hand makes it.
    void clickAt(const QPoint &global) { xClickAt(m_x, global.x(), global.y()); }
    void post(const LessonEvent &event)
    {
        m_controller->postUserEvent(new QByteArray(event.kind), new QVariantMap(event.params));
    }

    // Gives window the keyboard, as the pupil's click on it would.
    void focus(QWidget *window)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A window mapped again may hold the X server's focus without Qt counting it active; asked
        // again for the focus it has, the server tells nothing. The focus goes elsewhere first
        // (where no modal dialog would take it back).
        if (!window->isActiveWindow() && !QApplication::activeModalWidget()) {
            QWidget elsewhere;
            setFramelessLook(&elsewhere, Qt::Window, WindowBackground::Opaque);
            elsewhere.setGeometry(0, 0, 10, 10);
            elsewhere.show();
            QTRY_COMPARE(inputFocus(), elsewhere.winId());
            QTRY_VERIFY(elsewhere.isActiveWindow());
        }
        window->activateWindow();
        QTRY_COMPARE(inputFocus(), window->winId());
        QTRY_VERIFY(window->isActiveWindow());
    }

    // Posts a lesson's event as the engine's threads do and returns once it has been handled and
    // the X server has carried out whatever the handling asked of it.
    void deliver(const QString &kind) { deliver(LessonEvent{kind.toUtf8().constData(), {}}); }
    void deliver(const LessonEvent &event)
    {
        post(event);
        QCoreApplication::sendPostedEvents(m_controller, UserEvent::Type);
        QGuiApplication::sync();
    }

    // Runs body while a question of the teacher is open in the live window, from inside the
    // dialog's modal run (as the pupil's session would), and ends the question afterwards.
    void withQuestionOpen(const std::function<void()> &body)
    {
        std::function<void()> whenShown;
        bool ran = false;
        whenShown = [&]() {
            // The modal run has begun once its dialog is the active modal widget.
            QWidget *dialog = questions()->choiceQuestionDialog();
            if (!dialog || QApplication::activeModalWidget() != dialog) {
                QTimer::singleShot(10, questions(), whenShown);
                return;
            }
            ran = true;
            body();
            questions()->endLesson();
        };
        QTimer::singleShot(0, questions(), whenShown);
        questions()->showChoiceQuestion({"A", "B", "C", "D"}, {"A"}, 0);
        QVERIFY(ran);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_x = XOpenDisplay(nullptr);
        QVERIFY(m_x);
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_x, &event, &error, &major, &minor));
        useTestConfigDir();
        m_controller = startControllerWithWindows();
        m_controller->setLiveMode(4);
        m_controller->showThreeSplitWidget();
        QVERIFY(live());
    }

    void init()
    {
        live()->showFullScreen();
        focus(live());
    }

    void cleanup()
    {
        m_box.reset();
        m_other.reset();
        AppProperties::setHandsUp(false);
        live()->hideInteractiveInvited();
        questions()->stopAnswerDialog()->hide();
    }

    void cleanupTestCase()
    {
        m_controller->hideThreeSplitWidget();
        m_controller->releaseWindows();
        if (m_x)
            XCloseDisplay(m_x);
    }

    // clang-format off
    void eventsLeaveTheKeyboardInTheLesson_data()
    {
        QTest::addColumn<QString>("before");   // where the keyboard is when the event comes
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("after");    // where the keyboard is once it has been handled
        QTest::newRow("question dialog")                 << "question"   << "networkDisconnected" << "question";
        QTest::newRow("message box over the live window") << "messagebox" << "networkDisconnected" << "messagebox";
        QTest::newRow("another program")                 << "other"      << "networkDisconnected" << "live";
        QTest::newRow("another program, quiet event")    << "other"      << "networkQuality"      << "other";
        QTest::newRow("live window hidden, question open") << "hidden+question" << "networkDisconnected" << "question";
        QTest::newRow("live window hidden")              << "hidden"     << "networkDisconnected" << "live";
    }
    // clang-format on
    void eventsLeaveTheKeyboardInTheLesson()
    {
        QFETCH(QString, before);
        QFETCH(QString, kind);
        QFETCH(QString, after);

        if (before.contains("question"))
            withQuestionOpen([&]() { deliverAndCheck(before, kind, after); });
        else
            deliverAndCheck(before, kind, after);
    }

    // clang-format off
    void modalDialogStaysInFront_data()
    {
        QTest::addColumn<QString>("modal");    // the modal dialog the pupil has open
        QTest::addColumn<QString>("away");     // "hidden": the live window is hidden when the event comes
        QTest::addColumn<QString>("event");
        QTest::newRow("settings, network lost")                  << "settings"       << "" << "network lost";
        QTest::newRow("settings, muted")                         << "settings"       << "" << "muted";
        QTest::newRow("settings, link-mic invitation")           << "settings"       << "" << "link-mic invitation";
        QTest::newRow("settings, question starts")               << "settings"       << "" << "question starts";
        QTest::newRow("device notice, network lost")             << "device notice"  << "" << "network lost";
        QTest::newRow("device notice, muted")                    << "device notice"  << "" << "muted";
        QTest::newRow("device notice, link-mic invitation")      << "device notice"  << "" << "link-mic invitation";
        QTest::newRow("device notice, question starts")          << "device notice"  << "" << "question starts";
        QTest::newRow("leave question, network lost")            << "leave question" << "" << "network lost";
        QTest::newRow("leave question, muted")                   << "leave question" << "" << "muted";
        QTest::newRow("leave question, link-mic invitation")     << "leave question" << "" << "link-mic invitation";
        QTest::newRow("leave question, question starts")         << "leave question" << "" << "question starts";
        QTest::newRow("question, network lost")                  << "question"       << "" << "network lost";
        QTest::newRow("question, muted")                         << "question"       << "" << "muted";
        QTest::newRow("question, link-mic invitation")           << "question"       << "" << "link-mic invitation";
        QTest::newRow("question, question starts")               << "question"       << "" << "question starts";
        QTest::newRow("device notice, live hidden, network lost") << "device notice" << "hidden" << "network lost";
    }
    // clang-format on
    void modalDialogStaysInFront()
    {
        QFETCH(QString, modal);
        QFETCH(QString, away);
        QFETCH(QString, event);
        if (!m_controller->hasEngine()) {
            // The device notice comes from the engine, the leave question needs one to hang up.
            setLessonProperties();
            m_controller->initSdk();
            QCOMPARE(m_controller->joinChannel(), 0);
            QVERIFY(rtcsdk::test::waitIdle());
        }

        QPointer<QDialog> opened;
        Scenario scenario;
        scenario.then([&]() { return answering(modal); },
                      [&]() {
                          opened = answering(modal);
                          // The pupil is at it.
                          QTRY_COMPARE(inputFocus(), opened->winId());
                          QTRY_VERIFY(stackedAbove(opened, live()));
                          if (away == "hidden") {
                              live()->hide();
                              QTRY_VERIFY(!live()->isVisible());
                          }
                          if (event == "question starts")
                              post(lessonEvent(event)); // its dialog runs once this step has returned
                          else
                              deliver(lessonEvent(event));
                      });
        if (event == "question starts") {
            // The newest modal dialog is the one the pupil answers; the one under it stays over the
            // live window.
            scenario.then([&]() { return answering("question") && answering("question") != opened; },
                          [&]() {
                              QDialog *question = answering("question");
                              QTRY_COMPARE(inputFocus(), question->winId());
                              QTRY_VERIFY(stackedAbove(question, live()));
                              if (opened && opened->isVisible())
                                  QTRY_VERIFY(stackedAbove(question, opened) && stackedAbove(opened, live()));
                              clickButton(question, buttonOf("question"));
                              post(lessonEvent("question ends"));
                          });
        }
        if (modal != "question" || event != "question starts") {
            // Back to (or still at) the dialog the pupil had open.
            scenario.then([&]() { return opened && answering(modal) == opened; },
                          [&]() {
                              QTRY_COMPARE(inputFocus(), opened->winId());
                              QVERIFY(live()->isVisible());
                              QVERIFY(live()->isFullScreen());
                              QTRY_VERIFY(stackedAbove(opened, live()));
                              clickButton(opened, buttonOf(modal));
                              if (modal == "question")
                                  post(lessonEvent("question ends"));
                          });
        }
        scenario.start();
        open(modal);
        QTRY_VERIFY_WITH_TIMEOUT(scenario.done(), 90000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

private:
    // The modal dialog of that kind when it is the one that has the input now.
    QDialog *answering(const QString &modal)
    {
        auto *active = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!active || !active->isVisible())
            return nullptr;
        const bool box = qobject_cast<MessageBoxDiallog *>(active);
        if (modal == "settings" && active == m_controller->setttingDialog())
            return active;
        if (modal == "device notice" && box && !active->parentWidget())
            return active;
        if (modal == "leave question" && box && active->parentWidget() == live()->titleBar())
            return active;
        if (modal == "question" && active == questions()->choiceQuestionDialog())
            return active;
        return nullptr;
    }

    // Opens the dialog as the program does: the title bar's buttons, the engine's report of a
    // failed camera, the teacher's question. Returns once it has closed when the opening runs it.
    void open(const QString &modal)
    {
        if (modal == "settings") {
            live()->titleBar()->findChild<QPushButton *>(QStringLiteral("pushButtonSet"))->click();
        } else if (modal == "device notice") {
            QVERIFY(rtcsdk::test::raise(
                [](rtcsdk::IRtcEngineEventHandler &h) { h.onLocalVideoStateChanged(3, 1); }));
        } else if (modal == "leave question") {
            // With the hand up, the close button asks before it leaves.
            AppProperties::setHandsUp(true);
            live()->titleBar()->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
        } else if (modal == "question") {
            post(lessonEvent("question starts"));
        }
    }

    // A button of the dialog that the pupil's click makes react: it closes the dialog, or (an
    // option of a question) is chosen.
    static const char *buttonOf(const QString &modal)
    {
        if (modal == "settings")
            return "pushButtonClose";
        if (modal == "device notice")
            return "pushButtonKnow";
        if (modal == "leave question")
            return "pushButtonCancle";
        return "pushButton";
    }

    void clickButton(QWidget *dialog, const char *name)
    {
        auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button && button->isVisible());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        clickAt(button->mapToGlobal(button->rect().center()));
        QTRY_COMPARE(clicked.count(), 1);
    }

    void deliverAndCheck(const QString &before, const QString &kind, const QString &after)
    {
        QPointer<ChoiceQuestionDialog> question = questions()->choiceQuestionDialog();
        if (before.contains("question")) {
            QVERIFY(question && question->isVisible());
            focus(question);
        }
        if (before == "messagebox") {
            m_box = std::make_unique<MessageBoxDiallog>(live(), QStringLiteral("确定退出课堂吗？"));
            m_box->open();
            focus(m_box.get());
        }
        if (before.startsWith("other")) {
            // A window outside the lesson (another program's, as far as the live window can tell).
            m_other = std::make_unique<QWidget>();
            setFramelessLook(m_other.get(), Qt::Window, WindowBackground::Opaque);
            m_other->setGeometry(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size() / 2));
            m_other->show();
            focus(m_other.get());
        }
        if (before.startsWith("hidden")) {
            live()->hide();
            QTRY_VERIFY(!live()->isVisible());
        }

        deliver(kind);

        QWidget *expected = after == "question"     ? static_cast<QWidget *>(question.data())
                            : after == "messagebox" ? static_cast<QWidget *>(m_box.get())
                            : after == "other"      ? m_other.get()
                                                    : static_cast<QWidget *>(live());
        QVERIFY(expected);
        if (after == before) {
            // Nothing may move: the event and what it asked of the X server are done by now.
            QCOMPARE(inputFocus(), expected->winId());
        } else {
            QTRY_COMPARE(inputFocus(), expected->winId());
        }
        // The program's own bookkeeping agrees where the window kept the keyboard (a window mapped
        // again without a window manager may have the X server's focus before Qt counts it active).
        if (after == before)
            QVERIFY(expected->isActiveWindow());
        QVERIFY(live()->isVisible());
        QVERIFY(live()->isFullScreen());
        if (expected != live())
            QVERIFY(stackIndex(expected->winId()) > stackIndex(live()->winId()));
        // Brought back, the lesson is in front of the window outside it.
        if (m_other && expected != m_other.get())
            QVERIFY(stackIndex(live()->winId()) > stackIndex(m_other->winId()));
    }
};

OWN_DISPLAY_TEST_MAIN(TestLiveFront)

#include "tst_livefront.moc"
