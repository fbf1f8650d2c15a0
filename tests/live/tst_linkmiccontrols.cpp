// The pupil's link-mic controls over the real engine library and the stand-in SDKs: a teacher on the
// loopback hub records the messages that reach it. The offer's countdown (the decline at tick N+1,
// once), a withdrawn offer and a lesson left while counting (nothing sent), the answers by button and
// key with the properties they set, the lower-hand and hang-up confirmations and their notices, and
// the panel's size. Saves screenshots/linkmic-*.png.
#include "livetest.h"

#include "kit/appproperties.h"
#include "controllertest.h"
#include "core/controller.h"
#include "kit/toast.h"
#include "kit/toastmanger.h"
#include "live/canclehandsupwidget.h"
#include "live/hangupwidget.h"
#include "live/interactiveinviteddialog.h"
#include "live/linkmicmessages.h"
#include "live/transparencywidget.h"

#include "rtcsdktest.h"
#include "rtmsdktest.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include <memory>

namespace {

using namespace livetest;

const char kTeacher[] = "2002";
const char kChannel[] = "class-1";

void closeToasts()
{
    for (Toast *toast : toasts())
        delete toast;
}

// Answers the next modal box: confirms (1) or cancels (0) it and keeps its texts.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(bool confirm) : m_confirm(confirm)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                    m_texts << label->text();
            m_timer.stop();
            dialog->done(m_confirm ? 1 : 0);
        });
        m_timer.start();
    }
    QStringList texts() const { return m_texts; }

private:
    bool m_confirm;
    QTimer m_timer;
    QStringList m_texts;
};

// The lesson of class-1 (kChannel) with the teacher kTeacher, and the pupil as the link-mic
// messages name it.
void setLinkMicLessonProperties()
{
    setLessonProperties();
    QCoreApplication *app = QCoreApplication::instance();
    // The pupil as the messages name it; a name that would break pasted-together JSON.
    app->setProperty("userJoinLiveRoomId", QStringLiteral("class-1_1001_0"));
    app->setProperty("qoId", QStringLiteral("77"));
    app->setProperty("avatar", QStringLiteral("https://img.example/a.png"));
    app->setProperty("studentName", QStringLiteral("小\"明\"\\%2"));
    app->setProperty("videoType", 2);
    for (const char *name : {"handsUp", "communication", "waitCommunication", "talked"})
        app->setProperty(name, QVariant());
}

QString messageText(const QString &type)
{
    if (type == "MICROPHONE_HANDUP")
        return linkmic::handUpMessage();
    if (type == "MICROPHONE_CANCEL_HANDUP")
        return linkmic::cancelHandUpMessage();
    if (type == "MICROPHONE_APP_AGREE")
        return linkmic::appAgreeMessage();
    if (type == "MICROPHONE_APP_REJECT")
        return linkmic::appRejectMessage();
    return linkmic::hangUpMessage();
}

QString saveScreenshot(QWidget *widget, const QString &name, const QColor &backdrop)
{
    const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QPixmap shot = widget->grab();
    // The windows are translucent: show them over what would lie beneath.
    QPixmap composed(shot.size());
    composed.fill(backdrop);
    QPainter painter(&composed);
    painter.drawPixmap(0, 0, shot);
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    composed.save(path);
    return path;
}

} // namespace

class TestLinkMicControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        startController(m_config.path());
        m_teacher = std::make_unique<rtmsdk::test::Participant>(kTeacher);
        QCOMPARE(m_teacher->login(), 0);
        QCOMPARE(m_teacher->join(kChannel), 0);
    }

    void init()
    {
        rtcsdk::test::reset();
        rtmsdk::test::reset();
        setLinkMicLessonProperties();
        // One lesson for the whole run (leaving one costs a second); a case that leaves it makes the
        // next join again.
        Controller *controller = Controller::getInstance();
        if (!controller->hasEngine()) {
            controller->initSdk();
            QCOMPARE(controller->joinChannel(), 0);
        }
        QVERIFY(rtmsdk::test::waitIdle());
        m_teacher->takeReceived();
        rtmsdk::test::clearCalls();
        rtcsdk::test::clearCalls();
        m_dialog = std::make_unique<InteractiveInvitedDialog>();
    }

    void cleanup()
    {
        m_dialog.reset();
        closeToasts();
        QVERIFY(rtcsdk::test::waitIdle());
        QVERIFY(rtmsdk::test::waitIdle());
    }

    void cleanupTestCase()
    {
        Controller::getInstance()->releaseSdk();
        m_teacher.reset();
    }

    // Before the countdown the offer shows the texts for its mode and video type; a video type it
    // does not know keeps the title and takes the mode's own body.
    void offerTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("videoType");
        QTest::addColumn<QString>("titleWord");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("button");
        // clang-format off
        QTest::newRow("video invitation") << 0 << 2 << "视频" << "老师正在邀请你【视频互动】发言，同意后即可与老师交流" << "同意(10s)";
        QTest::newRow("voice invitation") << 0 << 1 << "语音" << "老师正在邀请你【语音互动】发言，同意后即可与老师交流" << "同意(10s)";
        QTest::newRow("voice hands-up call") << 1 << 1 << "语音" << "老师正在发起【语音互动】发言，快来积极举手参加吧" << "举手(7s)";
        QTest::newRow("invitation, other type") << 0 << 5 << "" << "老师正邀请你连麦，同意后即可与老师交流啦" << "同意(10s)";
        QTest::newRow("hands-up call, other type") << 1 << 0 << "" << "老师正在发起互动发言，快来积极举手参加吧" << "举手(7s)";
        // clang-format on
    }
    void offerTexts()
    {
        QFETCH(int, mode);
        QFETCH(int, videoType);
        QFETCH(QString, titleWord);
        QFETCH(QString, body);
        QFETCH(QString, button);
        auto *title = m_dialog->findChild<QLabel *>("labelTitle");
        title->setText(QStringLiteral("earlier title"));
        m_dialog->showOffer(mode, videoType, mode == 0 ? 10 : 7);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->size(), QGuiApplication::primaryScreen()->geometry().size());
        if (titleWord.isEmpty())
            QCOMPARE(title->text(), QStringLiteral("earlier title"));
        else
            QVERIFY2(title->text().contains(">" + titleWord + "</span>发言请求"), qPrintable(title->text()));
        QCOMPARE(m_dialog->findChild<QTextBrowser *>("textBrowser")->toPlainText(), body);
        QCOMPARE(m_dialog->findChild<QPushButton *>("pushButtonDone")->text(), button);
    }

    // The button shows N at the start and after the first tick, then one less each tick; at tick
    // N+1 the offer declines once (with the notice for an invitation) and goes, and later ticks do
    // nothing.
    void countdown_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("buttonAfterTicks"); // after tick 1, 2, ... N
        QTest::addColumn<bool>("notice");
        // clang-format off
        QTest::newRow("invitation, 10 s") << 0 << 10 << QStringList{"同意(10s)", "同意(9s)", "同意(8s)", "同意(7s)", "同意(6s)", "同意(5s)", "同意(4s)", "同意(3s)", "同意(2s)", "同意(1s)"} << true;
        QTest::newRow("hands-up call, 3 s") << 1 << 3 << QStringList{"举手(3s)", "举手(2s)", "举手(1s)"} << false;
        QTest::newRow("invitation, 0 s") << 0 << 0 << QStringList{} << true;
        QTest::newRow("hands-up call, -2 s") << 1 << -2 << QStringList{} << false;
        // clang-format on
    }
    void countdown()
    {
        QFETCH(int, mode);
        QFETCH(int, seconds);
        QFETCH(QStringList, buttonAfterTicks);
        QFETCH(bool, notice);
        auto *button = m_dialog->findChild<QPushButton *>("pushButtonDone");
        m_dialog->showOffer(mode, 2, seconds);
        QVERIFY(m_dialog->isCountingDown());
        for (const QString &expected : buttonAfterTicks) {
            tick(m_dialog.get());
            QCOMPARE(button->text(), expected);
            QVERIFY(m_dialog->isVisible());
        }
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(m_teacher->received().empty());

        tick(m_dialog.get()); // N+1
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(!m_dialog->isCountingDown());
        QVERIFY(m_teacher->waitForMessages(1));
        tick(m_dialog.get(), 3);
        QVERIFY(rtmsdk::test::waitIdle());
        const std::vector<rtmsdk::test::Received> seen = m_teacher->received();
        QCOMPARE(seen.size(), size_t(1));
        QVERIFY(seen[0].isPeer());
        QCOMPARE(QString::fromStdString(seen[0].text), linkmic::appRejectMessage());
        Toast *declined = toastSaying(QStringLiteral("你已拒绝连麦"));
        QCOMPARE(declined != nullptr, notice);
        if (declined)
            QVERIFY(declined->isVisible());
    }

    // The real one-second timer drives the countdown to its end.
    void countdownRunsOnItsOwn()
    {
        m_dialog->showOffer(1, 2, 1);
        QTRY_VERIFY(!m_dialog->isVisible());
        QVERIFY(m_teacher->waitForMessages(1));
        QCOMPARE(QString::fromStdString(m_teacher->received()[0].text), linkmic::appRejectMessage());
    }

    // A second offer restarts the countdown from its own value and clears the earlier answer.
    void secondOfferRestarts()
    {
        m_dialog->showOffer(0, 2, 10);
        tick(m_dialog.get(), 5);
        const int firstTimer = m_dialog->property("timerId").toInt();
        m_dialog->on_pushButtonClose_clicked();
        QVERIFY(m_teacher->waitForMessages(1));
        m_teacher->takeReceived();

        m_dialog->showOffer(1, 2, 2);
        QVERIFY(!m_dialog->isAnswered());
        QVERIFY(m_dialog->property("timerId").toInt() != firstTimer);
        QCOMPARE(m_dialog->findChild<QPushButton *>("pushButtonDone")->text(), QStringLiteral("举手(2s)"));
        tick(m_dialog.get(), 2);
        QVERIFY(m_dialog->isVisible());
        tick(m_dialog.get());
        QVERIFY(m_teacher->waitForMessages(1));
        QVERIFY(!m_dialog->isVisible());
    }

    // The teacher withdraws the invitation and the live window hides the offer: its countdown
    // stops, so no decline and no "你已拒绝连麦" follow; a new offer counts again.
    void withdrawnOfferSendsNothing()
    {
        m_dialog->showOffer(0, 2, 3);
        tick(m_dialog.get(), 2);
        m_dialog->hide();
        QVERIFY(!m_dialog->isCountingDown());
        tick(m_dialog.get(), 10);
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(m_teacher->received().empty());
        QVERIFY(!toastSaying(QStringLiteral("你已拒绝连麦")));

        m_dialog->showOffer(0, 2, 0);
        QVERIFY(m_dialog->isCountingDown());
        tick(m_dialog.get());
        QVERIFY(m_teacher->waitForMessages(1));
    }

    // The lesson is left (the engine released) while an offer still counts: its run-out sends
    // nothing and says nothing.
    void runOutAfterLeavingSendsNothing()
    {
        m_dialog->showOffer(0, 2, 0);
        Controller::getInstance()->releaseSdk();
        QVERIFY(rtmsdk::test::waitIdle());
        rtmsdk::test::clearCalls();
        tick(m_dialog.get(), 2);
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(!m_dialog->isCountingDown());
        QVERIFY(rtmsdk::test::calls().empty());
        QVERIFY(!toastSaying(QStringLiteral("你已拒绝连麦")));
    }

    // Each answer, by mouse or by its key (pressing the button visibly first), sends its message
    // once, sets the link-mic properties and ends the offer.
    void answers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("waitCommunication");
        QTest::addColumn<QVariant>("communication");
        QTest::addColumn<bool>("notice");
        const QVariant unset;
        // clang-format off
        QTest::newRow("agree, click") << 0 << "done" << "MICROPHONE_APP_AGREE" << QVariant(false) << QVariant(true) << false;
        QTest::newRow("agree, Return") << 0 << "Return" << "MICROPHONE_APP_AGREE" << QVariant(false) << QVariant(true) << false;
        QTest::newRow("agree, keypad Enter") << 0 << "Enter" << "MICROPHONE_APP_AGREE" << QVariant(false) << QVariant(true) << false;
        QTest::newRow("decline, click") << 0 << "close" << "MICROPHONE_APP_REJECT" << unset << unset << true;
        QTest::newRow("decline, Escape") << 0 << "Escape" << "MICROPHONE_APP_REJECT" << unset << unset << true;
        QTest::newRow("hand up, click") << 1 << "done" << "MICROPHONE_HANDUP" << QVariant(true) << unset << false;
        QTest::newRow("hand up, Return") << 1 << "Return" << "MICROPHONE_HANDUP" << QVariant(true) << unset << false;
        QTest::newRow("stay out, click") << 1 << "close" << "MICROPHONE_CANCEL_HANDUP" << QVariant(false) << unset << false;
        QTest::newRow("stay out, Escape") << 1 << "Escape" << "MICROPHONE_CANCEL_HANDUP" << QVariant(false) << unset << false;
        // clang-format on
    }
    void answers()
    {
        QFETCH(int, mode);
        QFETCH(QString, trigger);
        QFETCH(QString, type);
        QFETCH(QVariant, waitCommunication);
        QFETCH(QVariant, communication);
        QFETCH(bool, notice);
        setAppProperty("videoType", 1);
        m_dialog->showOffer(mode, 1, 10);
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        auto *done = m_dialog->findChild<QPushButton *>("pushButtonDone");
        auto *close = m_dialog->findChild<QPushButton *>("pushButtonClose");

        if (trigger == "done" || trigger == "close") {
            QTest::mouseClick(trigger == "done" ? done : close, Qt::LeftButton);
        } else {
            QPushButton *pressed = trigger == "Escape" ? close : done;
            if (trigger == "Return")
                QTest::keyClick(m_dialog.get(), Qt::Key_Return);
            else if (trigger == "Enter")
                QTest::keyClick(m_dialog.get(), Qt::Key_Enter, Qt::KeypadModifier);
            else
                QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
            // The key presses its button for a moment before it acts.
            QVERIFY(pressed->isDown());
            QVERIFY(m_dialog->isVisible());
        }
        QTRY_VERIFY(!m_dialog->isVisible());
        QVERIFY(m_teacher->waitForMessages(1));
        // Once the agreement reached the teacher, the Controller tells the channel too.
        const size_t broadcasts = type == "MICROPHONE_APP_AGREE" ? 1 : 0;
        QTRY_COMPARE(m_teacher->received().size(), 1 + broadcasts);
        QVERIFY(!m_dialog->isCountingDown());
        QCOMPARE(appProperty("waitCommunication"), waitCommunication);
        QCOMPARE(appProperty("communication"), communication);
        QCOMPARE(appProperty("handsUp"), QVariant()); // the live window's business
        QCOMPARE(toastSaying(QStringLiteral("你已拒绝连麦")) != nullptr, notice);

        // Nothing more follows: not the run-out, not a second press.
        tick(m_dialog.get(), 12);
        QTest::keyClick(m_dialog.get(), Qt::Key_Return);
        m_dialog->on_pushButtonClose_clicked();
        QVERIFY(rtmsdk::test::waitIdle());
        const std::vector<rtmsdk::test::Received> seen = m_teacher->received();
        QCOMPARE(seen.size(), 1 + broadcasts);
        QVERIFY(seen[0].isPeer());
        const QString text = QString::fromStdString(seen[0].text);
        QCOMPARE(text, messageText(type));
        if (broadcasts) {
            QCOMPARE(seen[1].channel, std::string(kChannel));
            QCOMPARE(QString::fromStdString(seen[1].text), text);
        }
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(object.value("type").toString(), type);
        QCOMPARE(object.value("data").toObject().value("userprofile").toObject().value("qo_id").toString(),
                 QStringLiteral("77"));
        const QJsonObject profile = object.value("data").toObject().value("userprofile").toObject();
        if (profile.contains("name"))
            QCOMPARE(profile.value("name").toString(), appProperty("studentName").toString());
        if (type == "MICROPHONE_HANDUP")
            QCOMPARE(object.value("videoType").toInt(-1), 1);
    }

    // The lower-hand button asks first; confirmed, it sends the lowered hand and queues its notice
    // behind one still showing; cancelled, nothing happens. It does not hide itself.
    void cancelHandsUp_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void cancelHandsUp()
    {
        QFETCH(bool, confirm);
        setAppProperty("waitCommunication", true);
        setAppProperty("handsUp", true);
        CancleHandsUpWidget widget;
        widget.show();
        auto *earlier = new Toast(nullptr, 20, QStringLiteral("等待老师选择中"));
        ToastManger *manager = Controller::getInstance()->getToastManger();
        manager->addToast(earlier);
        const int pending = manager->pendingCount();

        ModalAnswer answer(confirm);
        QTest::mouseClick(widget.findChild<QPushButton *>("pushButtonCancle"), Qt::LeftButton);
        QVERIFY(answer.texts().contains(QStringLiteral("确定取消举手吗？")));
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(widget.isVisible());
        QCOMPARE(appProperty("handsUp"), QVariant(true));
        Toast *notice = toastSaying(QStringLiteral("你已取消举手"));
        if (!confirm) {
            QVERIFY(m_teacher->received().empty());
            QCOMPARE(appProperty("waitCommunication"), QVariant(true));
            QVERIFY(!notice);
            return;
        }
        QVERIFY(m_teacher->waitForMessages(1));
        QCOMPARE(QString::fromStdString(m_teacher->received()[0].text), linkmic::cancelHandUpMessage());
        QCOMPARE(appProperty("waitCommunication"), QVariant(false));
        QVERIFY(notice);
        QCOMPARE(manager->pendingCount(), pending + 1);
        QVERIFY(!notice->isVisible());
        QVERIFY(earlier->isVisible());
        const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
        QCOMPARE(notice->pos(), QPoint(int((desktop.width() - notice->width()) * 0.5),
                                       int((desktop.height() - notice->height()) * 0.5)));
    }

    // The hang-up button asks first; confirmed, the pupil goes back to the audience, the hang-up
    // reaches the teacher, communication is cleared and the notice is queued.
    void hangUp_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void hangUp()
    {
        QFETCH(bool, confirm);
        setAppProperty("communication", true);
        HangUpWidget widget;
        widget.show();
        rtcsdk::test::clearCalls();

        ModalAnswer answer(confirm);
        QTest::mouseClick(widget.findChild<QPushButton *>("pushButtonHangUp"), Qt::LeftButton);
        QVERIFY(answer.texts().contains(QStringLiteral("确定要挂断吗？")));
        QVERIFY(rtmsdk::test::waitIdle());
        QVERIFY(widget.isVisible());
        int roleChanges = 0;
        for (const rtcsdk::test::Call &call : rtcsdk::test::calls())
            roleChanges += call.name == "setClientRole";
        Toast *notice = toastSaying(QStringLiteral("你已挂断连麦"));
        if (!confirm) {
            QCOMPARE(roleChanges, 0);
            QVERIFY(m_teacher->received().empty());
            QCOMPARE(appProperty("communication"), QVariant(true));
            QVERIFY(!notice);
            return;
        }
        QCOMPARE(roleChanges, 1);
        QVERIFY(m_teacher->waitForMessages(1));
        QCOMPARE(QString::fromStdString(m_teacher->received()[0].text), linkmic::hangUpMessage());
        QCOMPARE(appProperty("communication"), QVariant(false));
        QVERIFY(notice);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(notice->pos(), QPoint(int((screen.width() - notice->width()) * 0.5),
                                       int((screen.height() - notice->height()) * 0.5)));
    }

    // From the courseware pane's left edge to half-way through the space right of the teacher pane,
    // truncated; the full screen height.
    void panelSize()
    {
        QCOMPARE(TransparencyWidget::panelSize(1440, 480, 1920, 1080), QSize(1440, 1080));
        QCOMPARE(TransparencyWidget::panelSize(1000, 300, 1921, 900), QSize(1310, 900));
        setAppProperty("widgetPptVideoWidth", 500);
        setAppProperty("widgetTeacherVideoWidth", 100);
        TransparencyWidget panel;
        const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        QCOMPARE(panel.size(), QSize(int(500 + (desktop.width() - 600) * 0.5), screenHeight));
    }

    void screenshots()
    {
        m_dialog->showOffer(0, 2, 10);
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        const QString offer = saveScreenshot(m_dialog.get(), "linkmic-invitation.png", QColor("#3a6ea5"));
        QVERIFY(QFileInfo::exists(offer));

        CancleHandsUpWidget cancel;
        HangUpWidget hangUp;
        cancel.show();
        hangUp.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hangUp));
        QVERIFY(QFileInfo::exists(saveScreenshot(&cancel, "linkmic-cancelhandsup.png", QColor("#3a6ea5"))));
        QVERIFY(QFileInfo::exists(saveScreenshot(&hangUp, "linkmic-hangup.png", QColor("#3a6ea5"))));
    }

private:
    QTemporaryDir m_config;
    std::unique_ptr<rtmsdk::test::Participant> m_teacher;
    std::unique_ptr<InteractiveInvitedDialog> m_dialog;
};

QTEST_MAIN(TestLinkMicControls)
#include "tst_linkmiccontrols.moc"
