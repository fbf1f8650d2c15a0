#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "kit/toast.h"
#include "kit/toastmanger.h"

class TestToast : public QObject
{
    Q_OBJECT

private:
    static int labelWidth(Toast *toast)
    {
        return toast->findChild<QLabel *>(QStringLiteral("label"))->width();
    }

private slots:
    void sizing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("one line") << QString::fromUtf8("网络连接失败") << QString::fromUtf8("网络连接失败")
                                  << 20;
        QTest::newRow("three lines, longest second") << "ab\nabcd\na"
                                                     << "abcd" << 20;
        QTest::newRow("login window size")
            << QString::fromUtf8("验证码错误") << QString::fromUtf8("验证码错误") << 15;
        QTest::newRow("empty lines kept") << "\n\nxyz\n"
                                          << "xyz" << 20;
    }

    // The label is as wide as the measured line in the given pixel size; the toast 39 pixels wider.
    void sizing()
    {
        QFETCH(QString, text);
        QFETCH(QString, measured);
        QFETCH(int, pixelSize);
        QPointer<Toast> toast = new Toast(nullptr, pixelSize, text);
        auto *label = toast->findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(label->text(), text);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QFont font = label->font();
        const int w = QFontMetrics(font).horizontalAdvance(measured);
        QCOMPARE(labelWidth(toast), w);
        QCOMPARE(toast->width(), w + 39);
        delete toast;
    }

    // Shown by itself: keeps where its creator put it, says goodbye after its time and deletes itself.
    void directToastClosesAndDeletesItself()
    {
        QPointer<Toast> toast = new Toast(nullptr, 20, QStringLiteral("hello"));
        QSignalSpy hidden(toast.data(), &Toast::hideToast);
        toast->move(123, 77);
        const QSize sizeBeforeShow = toast->size(); // what a creator centring it works with
        toast->show();
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        QCOMPARE(toast->pos(), QPoint(123, 77));
        QCOMPARE(toast->size(), sizeBeforeShow);
        QVERIFY(hidden.wait(30000));
        QTRY_VERIFY(toast.isNull());
    }

    // Three toasts added at once are shown one at a time, in order, none lost.
    void queueShowsOneAtATime()
    {
        ToastManger manager;
        QList<QPointer<Toast>> toasts;
        QStringList shownOrder;
        for (int i = 0; i < 3; ++i) {
            auto *t = new Toast(nullptr, 20, QStringLiteral("toast %1").arg(i));
            toasts << t;
            connect(t, &Toast::hideToast, [&shownOrder, i] { shownOrder << QString::number(i); });
        }
        for (Toast *t : toasts)
            manager.addToast(t);

        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(toasts.at(i) && toasts.at(i)->isVisible());
            for (int j = i + 1; j < 3; ++j)
                QVERIFY2(toasts.at(j) && !toasts.at(j)->isVisible(), "a waiting toast is on screen");
            QTRY_VERIFY(toasts.at(i).isNull());
        }
        QCOMPARE(shownOrder, QStringList({"0", "1", "2"}));
        QCOMPARE(manager.pendingCount(), 0);

        // Once the queue is empty, a new toast shows at once.
        QPointer<Toast> later = new Toast(nullptr, 20, QStringLiteral("later"));
        manager.addToast(later);
        QVERIFY(later->isVisible());
        QTRY_VERIFY(later.isNull());
    }

    // A waiting toast destroyed with its parent is skipped; a toast destroyed on screen hands over.
    void destroyedToastsDoNotStallTheQueue()
    {
        ToastManger manager;
        auto *parentOfSecond = new QWidget;
        QPointer<Toast> first = new Toast(nullptr, 20, QStringLiteral("first"));
        QPointer<Toast> second = new Toast(parentOfSecond, 20, QStringLiteral("second"));
        QPointer<Toast> third = new Toast(nullptr, 20, QStringLiteral("third"));
        QPointer<Toast> fourth = new Toast(nullptr, 20, QStringLiteral("fourth"));
        manager.addToast(first);
        manager.addToast(second);
        manager.addToast(third);
        manager.addToast(fourth);
        QVERIFY(first->isVisible());

        delete parentOfSecond;
        QVERIFY(second.isNull());
        QCOMPARE(manager.pendingCount(), 3);

        QTRY_VERIFY(third && third->isVisible());
        delete third.data();
        QVERIFY(fourth->isVisible());
        QTRY_VERIFY(fourth.isNull());
        QCOMPARE(manager.pendingCount(), 0);
    }

    // Cleared, the queue closes the toast on screen and those waiting: none shows afterwards, also
    // when the one on screen had been hidden by someone else and its time runs out.
    void clearedQueueShowsNothingMore()
    {
        ToastManger manager;
        QPointer<Toast> first = new Toast(nullptr, 20, QStringLiteral("first"));
        QPointer<Toast> second = new Toast(nullptr, 20, QStringLiteral("second"));
        QPointer<Toast> third = new Toast(nullptr, 20, QStringLiteral("third"));
        manager.addToast(first);
        manager.addToast(second);
        manager.addToast(third);
        QVERIFY(first->isVisible());
        // A window's end hides it first; its time keeps running.
        first->hide();

        bool shownAfter = false;
        for (Toast *t : {second.data(), third.data()})
            t->installEventFilter(this);
        m_showSeen = &shownAfter;
        manager.clear();
        QCOMPARE(manager.pendingCount(), 0);
        QTRY_VERIFY(first.isNull() && second.isNull() && third.isNull());
        m_showSeen = nullptr;
        QVERIFY(!shownAfter);
    }

private:
    bool *m_showSeen = nullptr;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_showSeen)
            *m_showSeen = true;
        return QObject::eventFilter(watched, event);
    }
};

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
