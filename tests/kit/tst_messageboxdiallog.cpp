/*
 * Tests MessageBoxDiallog, a dialog whose stacked widget holds a confirmation page (0) and a
 * notice page (1). The results test queues an action with whenModal before exec() blocks; once the
 * dialog is modal, that action clicks a named button, presses Escape or fires the self-close timer
 * early, and exec's return value is compared. Other tests check the labels, window flags,
 * compiled-in images, and dragging clamped to the primary screen's available area. Child widgets
 * are found by object name, so renaming them in the dialog breaks these tests.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "kit/messageboxdiallog.h"

namespace {

// Acts on the box once it runs modally.
void whenModal(const std::function<void(MessageBoxDiallog *)> &act)
{
    // A zero-delay single shot runs once an event loop is spinning, which includes the one inside
    // exec(); if no MessageBoxDiallog is modal yet, it requeues itself on every pass with no
    // limit.
    QTimer::singleShot(0, [act] {
        auto *box = qobject_cast<MessageBoxDiallog *>(QApplication::activeModalWidget());
        if (!box) {
            whenModal(act);
            return;
        }
        act(box);
    });
}

} // namespace

class TestMessageBoxDiallog : public QObject
{
    Q_OBJECT

private slots:
    void results_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        // Accepting buttons make exec return 1; cancel, either page's own close button, Escape and
        // the timeout return 0.
        QTest::newRow("确定") << 0 << "pushButtonOk" << 1;
        QTest::newRow("取消") << 0 << "pushButtonCancle" << 0;
        QTest::newRow("close, confirmation page") << 0 << "pushButtonClose" << 0;
        QTest::newRow("我知道了") << 1 << "pushButtonKnow" << 1;
        QTest::newRow("close, notice page") << 1 << "pushButtonClose_4" << 0;
        QTest::newRow("Escape, confirmation page") << 0 << "escape" << 0;
        QTest::newRow("Escape, notice page") << 1 << "escape" << 0;
        QTest::newRow("closes itself") << 0 << "timeout" << 0;
    }

    void results()
    {
        QFETCH(int, page);
        QFETCH(QString, action);
        QFETCH(int, result);

        QWidget parent;
        parent.show();
        MessageBoxDiallog box(&parent, QString::fromUtf8("确定要退出课堂吗？"));
        box.setPage(page);
        QString failure;
        whenModal([&](MessageBoxDiallog *shown) {
            // Rejecting ends exec so the test cannot hang, and the failure is reported once exec
            // returns.
            if (shown != &box) {
                failure = QStringLiteral("another modal widget");
                shown->reject();
                return;
            }
            if (action == QLatin1String("escape")) {
                QTest::keyClick(shown, Qt::Key_Escape);
            } else if (action == QLatin1String("timeout")) {
                auto *timer = shown->findChild<QTimer *>(QStringLiteral("autoCloseTimer"));
                // Requires a 100000 ms (100 s) timer already running while the dialog is shown.
                if (!timer || !timer->isActive() || timer->interval() != 100000) {
                    failure = QStringLiteral("no 100 s self-close timer running");
                    shown->reject();
                    return;
                }
                timer->start(1); // let it fire now
            } else {
                auto *button = shown->findChild<QPushButton *>(action);
                // A button on the hidden stack page is not visible, so this also checks that the
                // button belongs to the selected page.
                if (!button || !button->isVisible()) {
                    failure = QStringLiteral("button not on the page: ") + action;
                    shown->reject();
                    return;
                }
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        const int answer = box.exec();
        // Failures are checked here because QVERIFY inside the lambda would only return from the
        // lambda, not abort the test.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(answer, result);
    }

    // Both pages carry the text; the confirmation's text label is as wide as its one line.
    void pagesShowTheText()
    {
        const QString text = QString::fromUtf8("账号已在其他设备登录");
        MessageBoxDiallog box(nullptr, text);
        auto *stack = box.findChild<QStackedWidget *>(QStringLiteral("backgroundStackedWidget"));
        QVERIFY(stack);
        QCOMPARE(stack->currentIndex(), 0);
        box.setPage(1);
        QCOMPARE(stack->currentIndex(), 1);
        // Back to page 0 before the width check, since label_4 is the confirmation page's label.
        box.setPage(0);

        auto *label4 = box.findChild<QLabel *>(QStringLiteral("label_4"));
        auto *label8 = box.findChild<QLabel *>(QStringLiteral("label_8"));
        QVERIFY(label4 && label8);
        QCOMPARE(label4->text(), text);
        QCOMPARE(label8->text(), text);
        box.show();
        // Widths are only settled once the window is shown and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Exact equality: the label is exactly as wide as one line of the text, with no padding or
        // wrapping.
        QCOMPARE(label4->width(), label4->fontMetrics().horizontalAdvance(text));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(stack->graphicsEffect());
        box.close();
    }

    // The close buttons' images are in the program's resources.
    void imagesAreCompiledIn()
    {
        MessageBoxDiallog box(nullptr, QStringLiteral("x"));
        for (const char *name : {"closeHover.png", "closePressed.png"}) {
            const QString path = QStringLiteral(":/Vantrel/Resources/images/") + QLatin1String(name);
            // A null QImage means the resource path is absent or unreadable.
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
    }

    // Dragged with the left button; never below the bottom of the available desktop area.
    void dragStaysAboveDesktopBottom()
    {
        MessageBoxDiallog box(nullptr, QStringLiteral("drag me"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A known start position makes the expected drag result simple arithmetic.
        box.move(50, 50);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

        const QPoint grab(30, 30);
        QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, grab);
        QVERIFY(box.property("isPressed").toBool());

        // Moving 40 right and 20 down with the left button held must move the box by the same
        // delta: 50 + 40 = 90, 50 + 20 = 70.
        QMouseEvent moveBy(QEvent::MouseMove, QPointF(grab + QPoint(40, 20)),
                           QPointF(box.mapToGlobal(grab + QPoint(40, 20))), Qt::NoButton, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(&box, &moveBy);
        QCOMPARE(box.pos(), QPoint(90, 70));

        // A target three screen heights lower must be clamped so the frame's bottom stays within
        // the available area.
        const QPoint far = box.mapToGlobal(grab) + QPoint(0, available.height() * 3);
        QMouseEvent moveFar(QEvent::MouseMove, QPointF(box.mapFromGlobal(far)), QPointF(far), Qt::NoButton,
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &moveFar);
        QVERIFY(box.frameGeometry().bottom() <= available.bottom());

        QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, grab);
        QVERIFY(!box.property("isPressed").toBool());
        const QPoint before = box.pos();
        // After release, a move with no button held must leave the position unchanged.
        QMouseEvent idle(QEvent::MouseMove, QPointF(10, 10), QPointF(box.mapToGlobal(QPoint(10, 10))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &idle);
        QCOMPARE(box.pos(), before);
    }
};

QTEST_MAIN(TestMessageBoxDiallog)
#include "tst_messageboxdiallog.moc"
