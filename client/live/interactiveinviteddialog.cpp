/*
 * Runs the link-mic offer dialog: the caller fills it through setMode, setTitle and setContent, or
 * through showOffer. startCountdown then arms a one-second Qt timer, and both the timer id and the
 * remaining count live in dynamic properties of the dialog. timerEvent counts down on the Done
 * button. The offer ends the first time one of these happens: a button click, a run-out in
 * timerEvent, a hide from outside, or a run-out after the lesson was left. Each end sets
 * m_answered, the guard every later click or tick checks. Answers reach the LiveHost as texts
 * built by linkmic.
 */
#include "interactiveinviteddialog.h"

#include "linkmicmessages.h"
#include "linkmicnotice.h"
#include "linkmicresources.h"

#include "kit/windowactions.h"
#include "kit/appproperties.h"
#include "livehost.h"
#include "kit/toast.h"
#include "kit/windowlook.h"

#include <QAction>
#include <QDebug>
#include <QHideEvent>
#include <QKeySequence>
#include <QShowEvent>
#include <QTimerEvent>

namespace {

// The remaining count and the running timer's id are kept as dynamic properties of the dialog
// itself; a timer id of 0 means no countdown runs.
const char kCountProperty[] = "count";
const char kTimerIdProperty[] = "timerId";
constexpr int kTickMs = 1000;
constexpr int kDefaultSeconds = 10;

// %1 is the mode's word and %2 the seconds, so mode 1 with 7 seconds shows the hands-up word
// followed by "(7s)".
const char kButtonTemplate[] = "%1(%2s)";
const char kAgreeWord[] = "同意";
const char kHandUpWord[] = "举手";
const char kInvitationBody[] = "老师正邀请你连麦，同意后即可与老师交流啦";
const char kHandsUpCallBody[] = "老师正在发起互动发言，快来积极举手参加吧";
const char kDeclinedNotice[] = "你已拒绝连麦";

} // namespace

InteractiveInvitedDialog::InteractiveInvitedDialog(QWidget *parent) : QDialog(parent)
{
    initLinkMicResources();
    ui.setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    m_mode = 0;
    // Covers the whole primary screen; the size is empty when no screen is reported.
    setFixedSize(primaryScreenSize());

    // The keys press the buttons visibly; Escape never rejects the dialog by itself.
    auto addKeyAction = [this](const char *text, Qt::Key key, QPushButton *button) {
        auto *action = new QAction(QString::fromLatin1(text), this);
        action->setShortcut(QKeySequence(key));
        // A held key fires once, not once per auto-repeat.
        action->setAutoRepeat(false);
        connect(action, &QAction::triggered, button, [button]() { animateClickWhileShown(button); });
        addAction(action);
        return action;
    };
    // Qt treats Key_Return and the keypad's Key_Enter as different keys, so both are bound to
    // Done.
    m_returnAction = addKeyAction("&returnAction", Qt::Key_Return, ui.pushButtonDone);
    m_enterAction = addKeyAction("&enterAction", Qt::Key_Enter, ui.pushButtonDone);
    // Escape goes through Close, so a declining key press takes the same path, with the same
    // guard, as a click on Close.
    m_escAction = addKeyAction("&escAction", Qt::Key_Escape, ui.pushButtonClose);
}

InteractiveInvitedDialog::~InteractiveInvitedDialog() = default;

void InteractiveInvitedDialog::setMode(int mode)
{
    m_mode = mode;
    // Any other mode leaves the body and the button text as they were.
    if (mode == 0) {
        ui.textBrowser->setText(QString::fromUtf8(kInvitationBody));
        // Only the label shows the default seconds; no timer is started here.
        showButtonSeconds(kDefaultSeconds);
    } else if (mode == 1) {
        ui.textBrowser->setText(QString::fromUtf8(kHandsUpCallBody));
        showButtonSeconds(kDefaultSeconds);
    }
}

void InteractiveInvitedDialog::setTitle(const QString &text)
{
    ui.labelTitle->setText(text);
}

void InteractiveInvitedDialog::setContent(const QString &text)
{
    ui.textBrowser->setText(text);
}

void InteractiveInvitedDialog::startCountdown(int seconds)
{
    m_answered = false;
    // The count is stored before the old timer is killed, because stopCountdown touches only the
    // timer id, so the new count survives.
    setProperty(kCountProperty, seconds);
    // The previous timer is killed first, so at most one countdown timer of this dialog runs.
    stopCountdown();
    const int timerId = startTimer(kTickMs, Qt::CoarseTimer);
    qDebug() << "===================InteractiveInvitedDialog 启动一个定时器===================";
    setProperty(kTimerIdProperty, timerId);
    showButtonSeconds(seconds);
}

void InteractiveInvitedDialog::showOffer(int mode, int videoType, int seconds)
{
    // setMode writes the mode's default body first; a non-empty offerBody then replaces it, and an
    // empty one keeps the default.
    setMode(mode);
    const QString title = linkmic::offerTitle(mode, videoType);
    if (!title.isEmpty())
        setTitle(title);
    const QString body = linkmic::offerBody(mode, videoType);
    if (!body.isEmpty())
        setContent(body);
    // Counting starts before show, so the button already carries the seconds when the dialog
    // appears.
    startCountdown(seconds);
    // Sized again for each offer, picking up the primary screen as it is now.
    setFixedSize(primaryScreenSize());
    show();
}

int InteractiveInvitedDialog::secondsLeft() const
{
    return property(kCountProperty).toInt();
}

int InteractiveInvitedDialog::countdownTimerId() const
{
    return property(kTimerIdProperty).toInt();
}

void InteractiveInvitedDialog::stopCountdown()
{
    const int timerId = countdownTimerId();
    // Qt's startTimer returns 0 on failure, and 0 is also the stored "no timer", so nothing is
    // killed in that case.
    if (timerId != 0)
        killTimer(timerId);
    setProperty(kTimerIdProperty, 0);
}

void InteractiveInvitedDialog::showButtonSeconds(int seconds)
{
    // Modes other than 0 and 1 have no word, and the button text stays unchanged.
    const char *word = m_mode == 0 ? kAgreeWord : m_mode == 1 ? kHandUpWord : nullptr;
    if (word)
        ui.pushButtonDone->setText(
            QString::fromUtf8(kButtonTemplate).arg(QString::fromUtf8(word)).arg(seconds));
}

void InteractiveInvitedDialog::finish()
{
    // The flag is set and the timer stopped before hide, so hideEvent sees an answered offer and
    // does not take the hide for a withdrawal.
    m_answered = true;
    stopCountdown();
    hide();
}

void InteractiveInvitedDialog::showDeclinedNotice()
{
    // Shown at once, not queued behind other notices.
    makeLinkMicNotice(QString::fromUtf8(kDeclinedNotice), primaryScreenSize())->show();
}

void InteractiveInvitedDialog::timerEvent(QTimerEvent *)
{
    // Trace for 3 seconds: ticks 1 to 3 show 3, 2 and 1 and store 2, 1 and 0; tick 4 finds 0 and
    // runs the offer out.
    const int count = secondsLeft();
    if (count > 0) {
        showButtonSeconds(count);
        setProperty(kCountProperty, count - 1);
        return;
    }
    // An answered offer never declines, even if a tick still arrives.
    if (m_answered)
        return;

    LiveHost *host = LiveHost::get();
    // After the lesson was left there is nobody to decline to: the offer just goes.
    if (!host || !host->hasEngine()) {
        qDebug() << "连麦邀请超时时已离开课堂，不再拒绝";
        finish();
        return;
    }
    // Only the single invitation shows the declined notice; a hands-up call that ran out declines
    // silently.
    if (m_mode == 0) {
        qDebug() << "单人邀请连麦超时已拒绝";
        host->disconnectChat(linkmic::appRejectMessage());
        showDeclinedNotice();
    } else if (m_mode == 1) {
        qDebug() << "多人抢麦超时未举手已拒绝";
        host->disconnectChat(linkmic::appRejectMessage());
    }
    // Reached for any mode; modes other than 0 and 1 end without a message.
    finish();
}

void InteractiveInvitedDialog::showEvent(QShowEvent *event)
{
    qDebug() << "InteractiveInvitedDialog::showEvent";
    qDebug() << "显示同意窗口";
    QDialog::showEvent(event);
}

void InteractiveInvitedDialog::hideEvent(QHideEvent *event)
{
    // Hidden by its owner while still counting: the offer was withdrawn (the teacher cancelled it or
    // the lesson is being left), so its run-out must not decline it afterwards. A hide by the window
    // system (minimising) is not a withdrawal.
    if (!event->spontaneous() && !m_answered && isCountingDown()) {
        qDebug() << "连麦邀请已撤回，停止倒计时";
        m_answered = true;
        stopCountdown();
    }
    QDialog::hideEvent(event);
}

void InteractiveInvitedDialog::on_pushButtonDone_clicked()
{
    // A key's animated click can land after the offer ran out or was withdrawn: it answers nothing.
    if (m_answered)
        return;
    // The dialog closes and the guard is set even when there is no host; then nothing is sent.
    finish();
    LiveHost *host = LiveHost::get();
    if (!host)
        return;
    if (m_mode == 0) {
        // Agreeing to an invitation means talking now, so waiting is cleared and communication is
        // set.
        host->connectChat(linkmic::appAgreeMessage());
        AppProperties::setWaitCommunication(false);
        AppProperties::setCommunication(true);
    } else if (m_mode == 1) {
        // A raised hand only waits to be picked, so waiting is set and communication is left
        // alone.
        host->allowHand(linkmic::handUpMessage());
        AppProperties::setWaitCommunication(true);
    }
}

void InteractiveInvitedDialog::on_pushButtonClose_clicked()
{
    if (m_answered)
        return;
    finish();
    LiveHost *host = LiveHost::get();
    if (m_mode == 0) {
        if (host)
            host->disconnectChat(linkmic::appRejectMessage());
        // The declined notice appears even when no host is there to carry the rejection.
        showDeclinedNotice();
    } else if (m_mode == 1) {
        // Waiting is cleared before the cancel is sent, and it is cleared even when there is no
        // host.
        AppProperties::setWaitCommunication(false);
        if (host)
            host->cancelHand(linkmic::cancelHandUpMessage());
    }
}
