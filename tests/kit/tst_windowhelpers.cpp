// The window helpers every frameless window uses: the drag filter with its two limits, and the
// centring on the screen's available area.
#include "kit/windowdrag.h"
#include "kit/windowlook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local position comes from mapFromGlobal of the global point; button is the one that
    // changed and buttons those held afterwards.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
    // sendEvent delivers synchronously, so the drag filter has already acted when the next line
    // checks positions.
    QApplication::sendEvent(target, &event);
}

QRect available()
{
    // The available geometry leaves out panels and docks; every expected position is measured from
    // it, not from the full screen.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestWindowHelpers : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void centredIn_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        // (1920-400)/2 = 760 and (1080-300)/2 = 390.
        QTest::newRow("full hd")         << QRect(0, 0, 1920, 1080)   << QSize(400, 300) << QPoint(760, 390);
        // The area's offset is added: 100+(800-200)/2 = 400 and 50+(600-100)/2 = 300.
        QTest::newRow("area not at 0,0") << QRect(100, 50, 800, 600)  << QSize(200, 100) << QPoint(400, 300);
        // The spare 51 pixels halve to 25, the half pixel dropped.
        QTest::newRow("odd space")       << QRect(0, 0, 101, 101)     << QSize(50, 50)   << QPoint(25, 25);
        // Nothing is clamped: (100-301)/2 gives -100 and (100-101)/2 gives 0, the halves dropped
        // toward zero.
        QTest::newRow("larger than area")<< QRect(0, 0, 100, 100)     << QSize(301, 101) << QPoint(-100, 0);
        // 1920+(1280-280)/2 = 2420 and (1024-24)/2 = 500.
        QTest::newRow("second screen")   << QRect(1920, 0, 1280, 1024)<< QSize(280, 24)  << QPoint(2420, 500);
    }
    // clang-format on
    void centredIn()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        // The leading :: picks the free helper, not this slot of the same name.
        QCOMPARE(::centredIn(area, size), expected);
    }

    // The window lands in the middle of the available area, not of the whole screen.
    void centreOnScreen()
    {
        QWidget window;
        setFramelessLook(&window, Qt::Dialog);
        window.resize(300, 200);
        ::centreOnScreen(&window);
        QCOMPARE(window.pos(), ::centredIn(available(), QSize(300, 200)));
        // The helper's area is the primary screen's available geometry.
        QCOMPARE(availableScreenArea(), available());
    }

    // clang-format off
    void drag_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("panel");      // a panel inside the window is dragged instead
        QTest::addColumn<QPoint>("grab");     // press, relative to the dragged widget's top-left
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("cursor");   // move target, relative to the available area's top-left;
                                              // y -1 means far below its bottom
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<QPoint>("expected"); // dragged widget's position; (-1,-1): where it stood

        // The two limits only differ when the cursor goes below the available area.
        const int pin = int(WindowDrag::Limit::CursorOnAvailableBottom);
        const int above = int(WindowDrag::Limit::WindowAboveAvailableBottom);
        // The window keeps the grab offset: (300,200) minus (30,12) gives (270,188) from the
        // area's top-left.
        QTest::newRow("pin: follows")          << pin   << false << QPoint(30, 12) << int(Qt::LeftButton)  << QPoint(300, 200) << true  << QPoint(270, 188);
        // For far rows the checks at the end compute the position themselves: the cursor counts as
        // sitting on the area's bottom edge.
        QTest::newRow("pin: below is pinned")  << pin   << false << QPoint(30, 12) << int(Qt::LeftButton)  << QPoint(320, -1)  << true  << QPoint(290, -12);
        QTest::newRow("above: follows")        << above << false << QPoint(40, 20) << int(Qt::LeftButton)  << QPoint(300, 200) << true  << QPoint(260, 180);
        // Under this limit the window's bottom edge stops at the area's bottom, whatever the grab.
        QTest::newRow("above: edge stays up")  << above << false << QPoint(40, 20) << int(Qt::LeftButton)  << QPoint(300, -1)  << true  << QPoint(260, -200);
        // A right press starts no drag, so the following move leaves the window where it stood.
        QTest::newRow("right press: nothing")  << pin   << false << QPoint(30, 12) << int(Qt::RightButton) << QPoint(300, 200) << false << QPoint(-1, -1);
        // The panel's position is relative to the window: the cursor lands at (250,150) in window
        // coordinates, minus the grab (10,10), giving (240,140).
        QTest::newRow("panel: follows")        << pin   << true  << QPoint(10, 10) << int(Qt::LeftButton)  << QPoint(300, 200) << true  << QPoint(240, 140);
        // The press lands 5 pixels left of the panel, so it misses the panel and nothing moves.
        QTest::newRow("panel: beside it")      << pin   << true  << QPoint(-5, 10) << int(Qt::LeftButton)  << QPoint(300, 200) << false << QPoint(-1, -1);
    }
    // clang-format on
    void drag()
    {
        QFETCH(int, limit);
        QFETCH(bool, panel);
        QFETCH(QPoint, grab);
        QFETCH(int, button);
        QFETCH(QPoint, cursor);
        QFETCH(bool, dragging);
        QFETCH(QPoint, expected);

        const QRect area = available();
        QWidget window;
        setFramelessLook(&window, Qt::Dialog, WindowBackground::Opaque);
        window.resize(400, 200);
        window.move(area.topLeft() + QPoint(50, 50));
        QWidget *inner = new QWidget(&window);
        inner->setGeometry(100, 50, 150, 100);
        QWidget *moved = panel ? inner : &window;
        // Two install forms: with a panel, the panel moves inside the window; without one, the
        // window moves.
        WindowDrag *filter = panel ? WindowDrag::install(&window, inner, WindowDrag::Limit(limit))
                                   : WindowDrag::install(&window, WindowDrag::Limit(limit));
        QVERIFY(filter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QPoint before = moved->pos();
        const QPoint pressAt = moved->mapToGlobal(grab);
        sendMouse(&window, QEvent::MouseButtonPress, pressAt, Qt::MouseButton(button), Qt::MouseButton(button));
        // The window's isPressed property reports whether the press started a drag.
        QCOMPARE(window.property("isPressed").toBool(), dragging);

        const bool far = cursor.y() == -1;
        // A y of -1 puts the cursor three area heights below the area's top, well past its bottom.
        const QPoint to = area.topLeft() + (far ? QPoint(cursor.x(), area.height() * 3) : cursor);
        // Every move reports the left button held, so only the press decides whether a drag runs.
        sendMouse(&window, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        if (expected == QPoint(-1, -1)) {
            QCOMPARE(moved->pos(), before);
        } else if (far && limit == int(WindowDrag::Limit::CursorOnAvailableBottom)) {
            // Where the cursor on the available area's bottom edge would put it.
            QCOMPARE(moved->pos(), QPoint(to.x() - grab.x(), area.height() - grab.y()));
        } else if (far) {
            QCOMPARE(moved->pos().x(), to.x() - grab.x());
            // The bottom of the frame geometry, not only the client area, must meet the available
            // area's bottom.
            QCOMPARE(window.frameGeometry().bottom(), area.bottom());
        } else {
            // Window positions are global, so they are measured from the area's top-left; panel
            // positions are relative to the window.
            const QPoint origin = panel ? QPoint() : area.topLeft();
            QCOMPARE(moved->pos(), origin + expected);
        }

        // Any release ends the drag; a later move leaves the widget where it is.
        sendMouse(&window, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
        // The release reports the right button even after a left press, showing that any release
        // ends the drag.
        QVERIFY(!window.property("isPressed").toBool());
        const QPoint stays = moved->pos();
        sendMouse(&window, QEvent::MouseMove, to + QPoint(40, -40), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(moved->pos(), stays);
    }

    // The look: frameless of the asked kind, translucent unless opaque, with a shadow on the panel.
    void look()
    {
        QWidget window;
        QWidget *panel = new QWidget(&window);
        // This form takes the shadowed panel and the shadow colour; the window stays translucent.
        setFramelessLook(&window, Qt::Dialog, panel, QColor(kDarkShadowColour));
        QCOMPARE(window.windowFlags() & (Qt::FramelessWindowHint | Qt::Dialog),
                 Qt::FramelessWindowHint | Qt::Dialog);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(panel->graphicsEffect());

        QWidget opaque;
        // WindowBackground::Opaque is what turns off the translucent background.
        setFramelessLook(&opaque, Qt::Window, WindowBackground::Opaque);
        QVERIFY(opaque.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!opaque.testAttribute(Qt::WA_TranslucentBackground));
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
