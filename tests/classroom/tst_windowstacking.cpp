// Kept windows shown again on an X display with no window manager: a question dialog, the
// invitation or a message box shown again comes above every window made or raised since, takes the
// keyboard and gets the pupil's click; an overlay shown again comes on top without taking the
// keyboard from the window that has it.
//
// Stacking and focus are the X server's, so the test runs on a display of its own (no window
// manager, no other test's windows), started by main() below.
#include "classroom/choicequestiondialog.h"
#include "classroom/correctdialog.h"
#include "classroom/judgedialog.h"
#include "classroom/mistakedialog.h"
#include "kit/messageboxdiallog.h"
#include "kit/windowlook.h"
#include "live/interactiveinviteddialog.h"
#include "owndisplay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include "xstacking.h"

#include <memory>

namespace {

// A frameless full-screen window such as the live window.
std::unique_ptr<QWidget> makeLiveLike()
{
    auto window = std::make_unique<QWidget>();
    setFramelessLook(window.get(), Qt::Window, WindowBackground::Opaque);
    window->setGeometry(QGuiApplication::primaryScreen()->geometry());
    return window;
}

std::unique_ptr<QWidget> makeWindow(const QString &kind)
{
    if (kind == "choice")
        return std::make_unique<ChoiceQuestionDialog>();
    if (kind == "judge")
        return std::make_unique<JudgeDialog>();
    if (kind == "correct")
        return std::make_unique<CorrectDialog>();
    if (kind == "mistake")
        return std::make_unique<MistakeDialog>();
    if (kind == "invitation") {
        auto dialog = std::make_unique<InteractiveInvitedDialog>();
        dialog->setMode(0);
        return dialog;
    }
    if (kind == "messagebox")
        return std::make_unique<MessageBoxDiallog>(nullptr, QStringLiteral("网络异常"));
    if (kind == "live")
        return makeLiveLike();
    return nullptr;
}

// Remembers the top-level window of the first mouse press the program receives (a second press at
// the same place soon after the last comes as a double click), and whether the release followed.
class PressWatch : public QObject
{
public:
    QPointer<QWidget> pressed;
    bool seen = false;
    bool released = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        const bool press =
            event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (press && !seen) {
            seen = true;
            pressed = static_cast<QWidget *>(watched)->window();
        } else if (event->type() == QEvent::MouseButtonRelease && seen) {
            released = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestWindowStacking : public QObject
{
    Q_OBJECT

private:
    Display *m_x = nullptr;

    int stackIndex(WId window) { return xStackIndex(m_x, window); }
    bool stackedAbove(QWidget *upper, QWidget *lower)
    {
        return xStackedAbove(m_x, upper->winId(), lower->winId());
    }
    WId inputFocus() { return WId(xInputFocus(m_x)); }
    bool isViewable(QWidget *window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_x, window->winId(), &attributes) && attributes.map_state == IsViewable;
    }
    // A click of the X server's pointer, as the pupil's hand makes it.
    void clickAt(const QPoint &global) { xClickAt(m_x, global.x(), global.y()); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_x = XOpenDisplay(nullptr);
        QVERIFY(m_x);
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_x, &event, &error, &major, &minor));
    }
    void cleanupTestCase()
    {
        if (m_x)
            XCloseDisplay(m_x);
    }

    // clang-format off
    void shownAgainComesOnTop_data()
    {
        QTest::addColumn<QString>("kept");     // made first, shown and hidden
        QTest::addColumn<QString>("later");    // made afterwards and still shown
        QTest::addColumn<bool>("takesKeyboard");
        QTest::newRow("choice dialog, correct-answer overlay") << "choice"     << "correct" << true;
        QTest::newRow("choice dialog, live window")            << "choice"     << "live"    << true;
        QTest::newRow("true/false dialog, wrong-answer overlay") << "judge"    << "mistake" << true;
        QTest::newRow("invitation, question dialog")           << "invitation" << "choice"  << true;
        QTest::newRow("message box, live window")              << "messagebox" << "live"    << true;
        QTest::newRow("correct-answer overlay, question dialog") << "correct"  << "choice"  << false;
    }
    // clang-format on
    void shownAgainComesOnTop()
    {
        QFETCH(QString, kept);
        QFETCH(QString, later);
        QFETCH(bool, takesKeyboard);

        std::unique_ptr<QWidget> keptWindow = makeWindow(kept);
        keptWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(keptWindow.get()));
        keptWindow->hide();
        QTRY_VERIFY(!isViewable(keptWindow.get()));

        std::unique_ptr<QWidget> laterWindow = makeWindow(later);
        laterWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(laterWindow.get()));
        QTRY_VERIFY(stackedAbove(laterWindow.get(), keptWindow.get()));
        // It has the keyboard, as the pupil's click on it would give it.
        laterWindow->activateWindow();
        QTRY_COMPARE(inputFocus(), laterWindow->winId());

        keptWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(keptWindow.get()));
        QTRY_VERIFY(stackedAbove(keptWindow.get(), laterWindow.get()));
        if (takesKeyboard) {
            QTRY_COMPARE(inputFocus(), keptWindow->winId());
            QTRY_VERIFY(keptWindow->isActiveWindow());
        } else {
            // The map and any focus change it brought are done once the server answers this.
            XSync(m_x, False);
            QCOMPARE(inputFocus(), laterWindow->winId());
        }

        // The pupil's click at the kept window's middle reaches it, not the window under it.
        PressWatch watch;
        qApp->installEventFilter(&watch);
        clickAt(keptWindow->geometry().center());
        QTRY_VERIFY(watch.seen);
        QTRY_VERIFY(watch.released);
        qApp->removeEventFilter(&watch);
        QCOMPARE(watch.pressed.data(), keptWindow.get());
    }
};

OWN_DISPLAY_TEST_MAIN(TestWindowStacking)

#include "tst_windowstacking.moc"
