// The live window brought back by the lesson's events, on an X display with no window manager: an
// event that finds the live window away (hidden, or the keyboard in another program) shows it again
// and gives it the keyboard; one that finds the pupil in a window of the lesson over it (a question
// dialog, a message box) leaves the keyboard there, so no key of an answer is lost.
//
// Stacking and focus are the X server's, so the test runs on a display of its own (no window
// manager, no other test's windows).
#include "controllertest.h"
#include "owndisplay.h"

#include "classroom/choicequestiondialog.h"
#include "classroom/questionrunner.h"
#include "core/controller.h"
#include "core/userevent.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"
#include "live/livewindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include "xstacking.h"

#include <functional>
#include <memory>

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

    // Gives window the keyboard, as the pupil's click on it would.
    void focus(QWidget *window)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QTRY_COMPARE(inputFocus(), window->winId());
        QTRY_VERIFY(window->isActiveWindow());
    }

    // Posts a lesson's event as the engine's threads do and returns once it has been handled and
    // the X server has carried out whatever the handling asked of it.
    void deliver(const QString &kind)
    {
        m_controller->postUserEvent(new QByteArray(kind.toUtf8()), new QVariantMap());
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

private:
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
