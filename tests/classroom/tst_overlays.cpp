// The countdown overlays and the gold-coin award: countdown texts and when they hide or close,
// the close button, showing again, the sounds' route (the engine while one exists, QSound for the
// coin sound), the praise animation, and that an award frees itself.
#include "classroom/correctdialog.h"
#include "classroom/goldawardwidget.h"
#include "classroom/mistakedialog.h"
#include "classroom/praisedialog.h"
#include "classroom/stopanswerdialog.h"
#include "controllertest.h"
#include "core/controller.h"

#include "rtcsdktest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One overlay under test. The unique_ptr deletes the dialog when a data row's test function
// returns. closeButton stays null for the praise overlay, which has no close button, so the tests
// skip every close-text check for it.
struct Overlay
{
    std::unique_ptr<QDialog> dialog;
    QPushButton *closeButton = nullptr;
};

// The overlays and the award ask for their sounds; the program plays them through the engine.
template <typename Window> Window *heard(Window *window)
{
    // Wires the window's soundRequested to Controller::playAudio and hands back the same pointer,
    // so the call can wrap a new-expression. A window made without it sends no sound request to
    // the controller.
    QObject::connect(window, &Window::soundRequested, Controller::getInstance(), &Controller::playAudio);
    return window;
}

// Any kind other than "correct", "mistake" or "stop" yields a PraiseDialog, so a mistyped kind
// quietly tests praise. Each dialog gets the given widget as parent and is also held by the
// returned unique_ptr.
Overlay makeOverlay(const QString &kind, QWidget *parent)
{
    Overlay o;
    if (kind == "correct") {
        auto *d = heard(new CorrectDialog(parent));
        o.closeButton = d->pushButtonClose;
        o.dialog.reset(d);
    } else if (kind == "mistake") {
        auto *d = heard(new MistakeDialog(parent));
        o.closeButton = d->pushButtonClose;
        o.dialog.reset(d);
    } else if (kind == "stop") {
        auto *d = heard(new StopAnswerDialog(parent));
        o.closeButton = d->pushButtonClose;
        o.dialog.reset(d);
    } else {
        o.dialog.reset(heard(new PraiseDialog(parent)));
    }
    return o;
}

void tick(QObject *object, int timerId)
{
    // sendEvent delivers the QTimerEvent at once. Each call therefore advances the countdown by
    // one step without waiting for the real timer. The tests pass the id that the dialog publishes
    // in its "timerId" property.
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(object, &event);
}

QStringList soundsPlayed()
{
    QStringList paths;
    // Walks the calls that the rtcsdk test double recorded since the last clearCalls, in order.
    // For each startAudioMixing call it keeps the first comma-separated argument, which the tests
    // compare against music() paths.
    for (const rtcsdk::test::Call &call : rtcsdk::test::calls()) {
        if (call.name == "startAudioMixing")
            paths << QString::fromStdString(call.args).section(QLatin1Char(','), 0, 0);
    }
    return paths;
}

QString music(const char *file)
{
    // Sound files are expected under resources/musics beside the test executable, so the
    // comparisons only hold for paths built from applicationDirPath.
    return QCoreApplication::applicationDirPath() + "/resources/musics/" + QString::fromLatin1(file);
}

} // namespace

class TestOverlays : public QObject
{
    Q_OBJECT

private:
    // Temporary folder handed to startController as the configuration path; it is removed along
    // with the test object.
    QTemporaryDir m_config;
    QWidget m_live; // stands in for the live window that owns the overlays

private slots:
    void initTestCase()
    {
        // The lesson properties are set on the application object before startController runs,
        // with "online" set to false. All of this happens once for the whole run, while init makes
        // the engine again for every test.
        QVERIFY(m_config.isValid());
        QCoreApplication *app = QCoreApplication::instance();
        app->setProperty("online", false);
        app->setProperty("channel", QStringLiteral("lesson3101"));
        app->setProperty("studentId", 52001);
        app->setProperty("rtcToken", QStringLiteral("rtc-token-3101"));
        app->setProperty("rtmToken", QStringLiteral("rtm-token-3101"));
        startController(m_config.path());
    }

    void init()
    {
        rtcsdk::test::reset();
        Controller::getInstance()->initSdk();
        QVERIFY(Controller::getInstance()->hasEngine());
        // Clearing after initSdk drops whatever the engine start itself recorded, so soundsPlayed
        // counts only what a test triggers.
        rtcsdk::test::clearCalls();
    }

    void cleanup()
    {
        Controller::getInstance()->releaseSdk();
        // Waits until the test double has finished releasing, before the next init resets it.
        QVERIFY(rtcsdk::test::waitIdle());
    }

    void countdown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<bool>("wholeDesktop");
        QTest::newRow("correct") << "correct" << music("answerCorrect.mp3") << false;
        QTest::newRow("mistake") << "mistake" << music("answerMistake.mp3") << true;
        QTest::newRow("stopped") << "stop" << music("stopAnswer.mp3") << false;
        QTest::newRow("praise") << "praise" << music("praise.mp3") << false;
    }

    void countdown()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sound);
        QFETCH(bool, wholeDesktop);

        Overlay o = makeOverlay(kind, &m_live);
        QDialog *d = o.dialog.get();
        QScreen *screen = QGuiApplication::primaryScreen();
        // On a machine with one screen the virtual and primary sizes are equal. The mistake row's
        // whole-desktop expectation therefore only tells the two apart when there are several
        // screens.
        QCOMPARE(d->size(), wholeDesktop ? screen->virtualGeometry().size() : screen->geometry().size());
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!d->isVisible());
        // A timerId of 0 shows that nothing counts down before the first show.
        QCOMPARE(d->property("timerId").toInt(), 0);

        d->show();
        // A show from hidden starts exactly one engine sound, the kind's own file.
        QCOMPARE(soundsPlayed(), QStringList{sound});
        const int timerId = d->property("timerId").toInt();
        QVERIFY(timerId > 0);
        QCOMPARE(d->property("count").toInt(), 5);
        QStringList texts;
        if (o.closeButton)
            texts << o.closeButton->text();
        for (int i = 0; i < 5; ++i) {
            tick(d, timerId);
            QVERIFY(d->isVisible());
            // Over five ticks the count goes 4, 3, 2, 1, 0, and the overlay stays visible
            // throughout.
            QCOMPARE(d->property("count").toInt(), 4 - i);
            if (o.closeButton)
                texts << o.closeButton->text();
        }
        if (o.closeButton) {
            // The text runs one behind the count. At the start the count is 5 and the text reads
            // 5s. After the first tick the count is 4 and the text still reads 5s. After the fifth
            // tick the count is 0 and the text reads 1s. That gives six entries: the start plus
            // five ticks.
            QCOMPARE(texts,
                     (QStringList{"关闭(5s)", "关闭(5s)", "关闭(4s)", "关闭(3s)", "关闭(2s)", "关闭(1s)"}));
        }
        tick(d, timerId); // the sixth tick hides
        QVERIFY(!d->isVisible());
        // The hiding tick also drops the timer, so timerId goes back to 0.
        QCOMPARE(d->property("timerId").toInt(), 0);

        // Showing it again starts afresh, with the sound again.
        d->show();
        // The second show sets the count back to 5 and plays the sound again, which makes two
        // recorded sounds.
        QCOMPARE(d->property("count").toInt(), 5);
        QCOMPARE(soundsPlayed().size(), 2);
        if (o.closeButton)
            QCOMPARE(o.closeButton->text(), QStringLiteral("关闭(5s)"));
        // Left alone, the overlay does hide by itself (its timer is the family's shared one).
        if (kind == "correct")
            QTRY_VERIFY(!d->isVisible());
    }

    // Praise has no close button, so it has no row here.
    void closeButtonAndShowAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("correct") << "correct";
        QTest::newRow("mistake") << "mistake";
        QTest::newRow("stopped") << "stop";
    }

    void closeButtonAndShowAgain()
    {
        QFETCH(QString, kind);
        Overlay o = makeOverlay(kind, &m_live);
        QDialog *d = o.dialog.get();
        d->show();
        const int timerId = d->property("timerId").toInt();
        tick(d, timerId);
        tick(d, timerId);
        // Two ticks leave the count at 3 and, one behind it, the text at 4s.
        QCOMPARE(o.closeButton->text(), QStringLiteral("关闭(4s)"));

        o.closeButton->click();
        // The close button hides the overlay and stops its timer, but it leaves the count at 3;
        // only the next show resets it.
        QVERIFY(!d->isVisible());
        QCOMPARE(d->property("timerId").toInt(), 0);
        QCOMPARE(d->property("count").toInt(), 3);

        // show() on a visible overlay neither restarts the countdown nor replays the sound.
        d->show();
        // The first show here restarts the count at 5 and the tick takes it to 4. The second show
        // finds the overlay still visible and keeps 4. The two recorded sounds come from the first
        // show of the test and from this one.
        tick(d, d->property("timerId").toInt());
        d->show();
        QCOMPARE(d->property("count").toInt(), 4);
        QCOMPARE(soundsPlayed().size(), 2);

        // Hidden early by Escape, its timer goes on; the next show replaces it with one fresh timer.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        const int leftOver = d->property("timerId").toInt();
        // Escape hides the overlay without clearing timerId, unlike the close button, so a timer
        // is still live when show runs again.
        QVERIFY(leftOver > 0);
        d->show();
        QVERIFY(d->property("timerId").toInt() > 0);
        QCOMPARE(d->property("count").toInt(), 5);
        QCOMPARE(o.closeButton->text(), QStringLiteral("关闭(5s)"));
    }

    void mistakeAnswerText()
    {
        MistakeDialog d(&m_live);
        // The form's placeholder uses a full-width colon. setAnswer writes an ASCII colon followed
        // by the given text, whether that is a letter string or "错". Setting the text does not
        // show the dialog.
        QCOMPARE(d.label_2->text(), QStringLiteral("正确答案：B"));
        d.setAnswer("AC");
        QCOMPARE(d.label_2->text(), QStringLiteral("正确答案:AC"));
        d.setAnswer("错");
        QVERIFY(!d.isVisible());
        QCOMPARE(d.label_2->text(), QStringLiteral("正确答案:错"));
    }

    void praiseAnimation()
    {
        const QString folder = QCoreApplication::applicationDirPath() + "/image";
        const QString gif = folder + "/praise.gif";
        // The picture is removed first so the first block runs without it; mkpath creates the
        // folder later, in case it does not exist.
        QFile::remove(gif);
        {
            // Without the file: the darkened overlay still counts down, without a picture.
            PraiseDialog d(&m_live);
            heard(&d);
            // Even without the file the dialog has a movie object, only an invalid one. show still
            // starts the countdown and the sound.
            QVERIFY(!d.movie()->isValid());
            d.show();
            QCOMPARE(d.property("count").toInt(), 5);
            QCOMPARE(soundsPlayed(), QStringList{music("praise.mp3")});
        }
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_OUT_DIR "/image/praise.gif"), gif));
        PraiseDialog d(&m_live);
        // This second dialog is built after the copy, so it finds the file, and its label shows
        // that movie at 480 by 480.
        QVERIFY(d.movie()->isValid());
        QCOMPARE(d.label->movie(), d.movie());
        QCOMPARE(d.label->size(), QSize(480, 480));
        // A hidden overlay decodes no frames.
        QCOMPARE(d.movie()->state(), QMovie::NotRunning);
        d.show();
        QCOMPARE(d.movie()->state(), QMovie::Running);
        d.hide();
        // Hiding stops the movie and showing again restarts it.
        QCOMPARE(d.movie()->state(), QMovie::NotRunning);
        d.show();
        QCOMPARE(d.movie()->state(), QMovie::Running);
        // The picture is removed again, so later tests find the folder as this one first did.
        QFile::remove(gif);
    }

    void soundWithoutEngine()
    {
        // No engine: nothing is played and nothing waits.
        Controller::getInstance()->releaseSdk();
        // Calls are cleared after the release, so that only what the dialog and the award do
        // afterwards is checked.
        rtcsdk::test::clearCalls();
        CorrectDialog d(&m_live);
        heard(&d);
        d.show();
        QVERIFY(d.isVisible());
        QVERIFY(soundsPlayed().isEmpty());
        // Type 2 is the right-answer award. awardTexts shows its sound going through the engine
        // when one exists; here nothing is recorded.
        GoldAwardWidget *award = heard(new GoldAwardWidget(&m_live, 2, 4));
        award->show();
        QVERIFY(soundsPlayed().isEmpty());
        // close rather than delete, because an award frees itself once closed, as awardCloseButton
        // shows.
        award->close();
    }

    void awardTexts_data()
    {
        // Each row gives the award type, the coin amount, the white words before the amount,
        // whether a close button exists, and remainingSeconds just after show. Only type 2 has the
        // button and five seconds; the others have two seconds.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("button");
        QTest::addColumn<int>("seconds");

        QTest::newRow("sign-in") << 0 << 5 << "签到成功，获得" << false << 2;
        QTest::newRow("rating") << 1 << 2 << "评价成功，获得" << false << 2;
        QTest::newRow("right answer") << 2 << 3 << "答对啦，获得 " << true << 5;
        // An amount of 0 still shows "+0金币".
        QTest::newRow("red packet of 0") << 3 << 0 << "获得" << false << 2;
    }

    void awardTexts()
    {
        QFETCH(int, type);
        QFETCH(int, amount);
        QFETCH(QString, words);
        QFETCH(bool, button);
        QFETCH(int, seconds);

        QPointer<GoldAwardWidget> award = heard(new GoldAwardWidget(&m_live, type, amount));
        award->show();
        // For the rating row this is "评价成功，获得" in white followed by "+2金币" in gold. The
        // right-answer words end with a space before the gold part.
        const QString expected =
            QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:18pt; "
                           "color:#ffffff;\">%1</span><span style=\"font-size:18pt; "
                           "color:#FFFFD800;\">+%2金币</span></p></body></html>")
                .arg(words)
                .arg(amount);
        QCOMPARE(award->textLabel->text(), expected);
        const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
        QCOMPARE(award->size(), desktop);
        QCOMPARE(award->textLabel->width(), desktop.width());
        // For a desktop 1080 pixels high this is int((1080 + 135) * 0.5 + 50) = int(657.5) = 657,
        // truncated toward zero.
        QCOMPARE(award->textLabel->y(), int((desktop.height() + 135) * 0.5 + 50));
        QCOMPARE(award->closeButton != nullptr, button);
        QCOMPARE(award->remainingSeconds(), seconds);
        // The right answer's sound goes through the engine; the coin sound through QSound.
        QCOMPARE(soundsPlayed(), type == 2 ? QStringList{music("answerCorrect.mp3")} : QStringList{});

        QStringList texts;
        if (button) {
            QCOMPARE(award->closeButton->text(), QStringLiteral("关闭(5s)"));
            QCOMPARE(award->closeButton->size(), QSize(154, 50));
            texts << award->closeButton->text();
            QPushButton *closeButton = award->closeButton;
            // Records every change of the button's text until the award goes.
            auto *sampler = new QTimer(closeButton);
            connect(sampler, &QTimer::timeout, closeButton, [closeButton, &texts] {
                if (texts.last() != closeButton->text())
                    texts << closeButton->text();
            });
            sampler->start(20);
        }
        // It closes by itself and frees itself.
        QTRY_VERIFY(award.isNull());
        if (button)
            QCOMPARE(texts, (QStringList{"关闭(5s)", "关闭(4s)", "关闭(3s)", "关闭(2s)", "关闭(1s)"}));
    }

    void awardAnimation()
    {
        auto *award = new GoldAwardWidget(&m_live, 0, 1);
        award->show();
        // With the animation stopped, only the ticks sent below move the award, and they are sent
        // with id 1.
        award->stopAnimation(); // ticks are driven here
        const int id = 1;
        QCOMPARE(award->scale(), 0.4f);
        // Each of the first five ticks multiplies the scale by 1.2, starting from 0.4: 0.4 × 1.2 =
        // 0.48, and so on up to 0.82944 × 1.2 = 0.995328. The angle stays at 1 throughout.
        const QList<float> growth{0.48f, 0.576f, 0.6912f, 0.82944f, 0.995328f};
        for (float expected : growth) {
            tick(award, id);
            QVERIFY(qAbs(award->scale() - expected) < 1e-5f);
            QCOMPARE(award->angle(), 1.0f);
        }
        tick(award, id);
        tick(award, id);
        // Two more ticks leave the scale at 0.995328 and take the angle from 1 to 21; ticks()
        // counts all seven.
        QCOMPARE(award->angle(), 21.0f);
        QVERIFY(qAbs(award->scale() - 0.995328f) < 1e-5f);
        QCOMPARE(award->ticks(), 7);
        award->close();
    }

    void awardCloseButton()
    {
        // Both awards share m_live as parent. Clicking the first one's close button zeroes its
        // timerId at once, while its deletion comes later from the event loop, hence the QTRY.
        QPointer<GoldAwardWidget> first = new GoldAwardWidget(&m_live, 2, 3);
        QPointer<GoldAwardWidget> second = new GoldAwardWidget(&m_live, 3, 8);
        first->show();
        second->show();
        const int animation = first->property("timerId").toInt();
        QVERIFY(animation > 0);
        first->closeButton->click();
        QCOMPARE(first->property("timerId").toInt(), 0);
        QTRY_VERIFY(first.isNull());
        // The other award is independent.
        QVERIFY(!second.isNull());
        QVERIFY(second->isVisible());
        QVERIFY(second->textLabel->text().contains("+8金币"));
        second->close();
        QTRY_VERIFY(second.isNull());
    }
};

QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
