#include "livewindow.h"

#include "canclehandsupwidget.h"
#include "hangupwidget.h"
#include "interactiveinviteddialog.h"
#include "linkcellpool.h"
#include "livegeometry.h"
#include "systemmonitoringwidget.h"
#include "threesplitscreentitlewidget.h"
#include "threesplitscreentoolbarwidget.h"
#include "transparencywidget.h"
#include "videolinkwheatwidget.h"

#include "classroom/choicequestiondialog.h"
#include "classroom/choicequestiondialogplus.h"
#include "classroom/correctdialog.h"
#include "classroom/goldawardwidget.h"
#include "classroom/judgedialog.h"
#include "classroom/mistakedialog.h"
#include "classroom/praisedialog.h"
#include "classroom/questionanswer.h"
#include "classroom/redpacketrainwidget.h"
#include "classroom/redpacketwidget.h"
#include "classroom/stopanswerdialog.h"
#include "kit/appproperties.h"
#include "kit/toast.h"
#include "kit/windowactions.h"
#include "portal/bridge.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

constexpr int kBarHeight = 60;
constexpr int kSlideMs = 200;
// Question dialogs stand this far above the screen's bottom.
constexpr int kQuestionBottomMargin = 100;
// Coin award type of a right answer.
constexpr int kAnswerAward = 2;
// Notices over the live window.
constexpr int kToastPixelSize = 20;

// The class page's chat switch: 1 mutes it while a question runs, 2 frees it.
QString answerStatusScript(int status)
{
    return QStringLiteral("changeAnsterStatus(%1)").arg(status);
}

// The right answer as the wrong-answer overlay tells it; empty when it has nothing to tell.
QString judgementText(const QStringList &correct)
{
    const QString first = correct.value(0);
    if (first == QLatin1String("T"))
        return QStringLiteral("对");
    if (first == QLatin1String("F"))
        return QStringLiteral("错");
    return QString();
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initLiveResources()
{
    Q_INIT_RESOURCE(live);
}

int liveDesktopHeight()
{
    return QApplication::desktop()->height();
}

int liveDesktopWidth()
{
    return QApplication::desktop()->width();
}

int livePrimaryScreenHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

LiveWindow::LiveWindow(int liveMode, QWidget *parent) : QWidget(parent), m_liveMode(liveMode)
{
    initLiveResources();
}

LiveWindow::~LiveWindow() = default;

void LiveWindow::setUpLive(QWebEngineView *page, QWidget *teacherPane, QSize cellSize, bool withFullScreen)
{
    m_page = page;
    m_teacherPane = teacherPane;

    m_titleBar = new ThreeSplitScreenTitleWidget(this);
    m_toolBar = new ThreeSplitScreenToolBarWidget(this, withFullScreen);
    m_toolBar->setLivePage(page);
    m_monitor = new SystemMonitoringWidget(this);
    m_titleBar->setFixedSize(width(), kBarHeight);
    m_toolBar->setFixedSize(width(), kBarHeight);

    connect(m_page, &QWebEngineView::loadFinished, this, &LiveWindow::onLoadFinished);

    m_invitation = new InteractiveInvitedDialog(this);
    m_invitation->hide();
    m_transparency = new TransparencyWidget(this);
    m_transparency->hide();
    m_cancelHandsUp = new CancleHandsUpWidget(m_transparency);
    m_cancelHandsUp->hide();
    m_hangUp = new HangUpWidget(m_transparency);
    m_hangUp->hide();
    watchMouse(m_transparency);
    m_correct = new CorrectDialog(this);
    m_correct->hide();
    m_mistake = new MistakeDialog(this);
    m_mistake->hide();
    m_stopAnswer = new StopAnswerDialog(this);
    m_stopAnswer->hide();
    m_praise = new PraiseDialog(this);
    m_praise->hide();

    m_cells = new LinkCellPool(this, m_liveMode, cellSize);
    for (QWidget *cell : m_cells->cells()) {
        cell->setFixedSize(cellSize);
        watchMouse(cell);
    }
}

void LiveWindow::watchMouse(QWidget *widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void LiveWindow::watchOverlays()
{
    for (QWidget *overlay : std::initializer_list<QWidget *>{m_correct, m_mistake, m_stopAnswer, m_praise})
        watchMouse(overlay);
}

void LiveWindow::addShortcuts()
{
    connect(addWindowShortcut(this, QStringLiteral("&openLogAction"), QKeySequence(QStringLiteral("Ctrl+L"))),
            &QAction::triggered, this, [] { openLogFolder(); });
    // Ctrl+F4 closes other windows; a live lesson is left only through the title bar.
    addWindowShortcut(this, QStringLiteral("&closeAction"), QKeySequence(QStringLiteral("Ctrl+F4")));
}

void LiveWindow::showWithMonitor()
{
    show();
    m_monitor->show();
}

void LiveWindow::loadUrl(const QString &url)
{
    m_page->setUrl(QUrl(url, QUrl::TolerantMode));
}

void LiveWindow::setLessonName(const QString &name)
{
    m_titleBar->setLessonName(name);
}

void LiveWindow::setNetworkQuality(int tx, int rx)
{
    m_monitor->setNetworkQuality(tx, rx);
}

void LiveWindow::setCpuOccupy(int cpuOccupy)
{
    m_monitor->setCpuOccupy(cpuOccupy);
}

void LiveWindow::runJavaScript(const QString &script)
{
    m_page->page()->runJavaScript(script);
}

void LiveWindow::setTeacherVideoUpdatesEnabled(bool on)
{
    m_teacherPane->setUpdatesEnabled(on);
}

void LiveWindow::onLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    // Every load, reloads included, gets a fresh channel and a fresh bridge.
    registerBridge(m_page->page());
}

// Bars

void LiveWindow::hideBars()
{
    m_monitor->hide();
    slideBarsOut();
}

void LiveWindow::hideBarWindows()
{
    m_titleBar->hide();
    m_toolBar->hide();
}

void LiveWindow::animateBar(QWidget *bar, const QRect &from, const QRect &to, void (LiveWindow::*finished)())
{
    auto *animation = new QPropertyAnimation(bar, "geometry", bar);
    animation->setDuration(kSlideMs);
    animation->setEasingCurve(QEasingCurve::OutCirc);
    animation->setStartValue(from);
    animation->setEndValue(to);
    if (finished)
        connect(animation, &QPropertyAnimation::finished, this, finished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LiveWindow::showBars()
{
    if (m_barsShown)
        return;
    m_titleBar->show();
    m_toolBar->show();
    m_barsShown = true;
    const int d = liveDesktopHeight();
    const QSize title = m_titleBar->size();
    const QSize tool = m_toolBar->size();
    animateBar(m_titleBar, QRect(0, -title.height(), title.width(), title.height()),
               QRect(0, 0, title.width(), title.height()), nullptr);
    animateBar(m_toolBar, QRect(0, d, tool.width(), tool.height()),
               QRect(0, d - tool.height(), tool.width(), tool.height()), &LiveWindow::onShowTitleBar);
}

void LiveWindow::slideBarsOut()
{
    // A slide-out while the slide-in still runs is ignored: the bars stay once it has ended.
    if (!m_barsShown || !m_barsSettled)
        return;
    m_barsSettled = false;
    const int d = liveDesktopHeight();
    const int deskWidth = liveDesktopWidth();
    const int titleHeight = m_titleBar->height();
    const QSize tool = m_toolBar->size();
    animateBar(m_titleBar, QRect(0, 0, deskWidth, titleHeight),
               QRect(0, -titleHeight, deskWidth, titleHeight), nullptr);
    animateBar(m_toolBar, QRect(0, d - tool.height(), tool.width(), tool.height()),
               QRect(0, d, tool.width(), tool.height()), &LiveWindow::onHideTitleBar);
}

void LiveWindow::onShowTitleBar()
{
    m_barsSettled = true;
    m_titleBar->update();
    m_toolBar->update();
}

void LiveWindow::onHideTitleBar()
{
    m_barsShown = false;
    hideBarWindows();
}

bool LiveWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
    if (liveBarsWanted(pos, liveDesktopHeight(), livePrimaryScreenHeight()))
        showBars();
    else
        slideBarsOut();
    return true;
}

bool LiveWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        windowStateChanged(windowState());
    return QWidget::event(event);
}

// Link mic

void LiveWindow::placeOnPanel(QWidget *button)
{
    // The panel covers the screen from its left edge to the courseware pane's right edge; the
    // button sits at that pane's bottom right corner, placed from the three-pane layout.
    m_transparency->move(0, 0);
    button->move(linkButtonPosition(liveDesktopWidth(), AppProperties::widgetPptVideoWidth(),
                                    AppProperties::widgetTeacherVideoWidth(),
                                    AppProperties::widgetPptVideoHeight(), m_transparency->height(),
                                    button->size()));
}

void LiveWindow::showHandsUp()
{
    AppProperties::setHandsUp(true);
    placeOnPanel(m_cancelHandsUp);
    m_transparency->show();
    m_cancelHandsUp->show();
}

void LiveWindow::hideHandsUp()
{
    AppProperties::setHandsUp(false);
    m_transparency->hide();
    m_cancelHandsUp->hide();
}

void LiveWindow::showCommunication()
{
    AppProperties::setCommunication(true);
    placeOnPanel(m_hangUp);
    m_transparency->show();
    m_hangUp->show();
}

void LiveWindow::hideCommunication()
{
    AppProperties::setCommunication(false);
    m_transparency->hide();
    m_hangUp->hide();
}

void LiveWindow::showInteractiveInvited(int mode, int videoType, int seconds)
{
    m_invitation->showOffer(mode, videoType, seconds);
}

void LiveWindow::hideInteractiveInvited()
{
    m_invitation->hide();
}

// Cells

void LiveWindow::addVideoWindow(int styleType, quint32 uid, const QString &unifiedId, const QString &username,
                                const QString &avatar)
{
    qDebug() << "增加一个视频窗口";
    // Only a cell taken changes the screen: a participant already shown, one without a usable id or
    // no free cell leaves the bars alone (a classmate repeating its acceptance must not keep the
    // title bar, and with it the way out of the lesson, from coming in).
    if (!m_cells->addVideoWindow(styleType, uid, unifiedId, username, avatar))
        return;
    if (hidesBarsForCells())
        hideBars();
    relayoutVideoWindows();
}

void LiveWindow::rememberProfile(const QString &unifiedId, const QString &username, const QString &avatar)
{
    m_cells->rememberProfile(unifiedId, username, avatar);
}

void LiveWindow::removeVideoWindow(const QString &unifiedId)
{
    m_cells->removeVideoWindow(unifiedId);
    relayoutVideoWindows();
}

void LiveWindow::removeAllChannelVideo()
{
    m_cells->removeAllChannelVideo();
    relayoutVideoWindows();
}

WId LiveWindow::videoCellWinId(const QString &unifiedId) const
{
    return m_cells->videoCellWinId(unifiedId);
}

void LiveWindow::setVideoCellWidgetUpdateEnable(const QString &unifiedId, bool enable)
{
    m_cells->setVideoCellWidgetUpdateEnable(unifiedId, enable);
}

void LiveWindow::setMicrophoneMute(const QString &unifiedId, bool mute)
{
    m_cells->setMicrophoneMute(unifiedId, mute);
}

void LiveWindow::onUserInfo(QString &unifiedId, QByteArray *bytes)
{
    qDebug().noquote() << QStringLiteral("%1::onUserInfo").arg(QLatin1String(metaObject()->className()));
    m_cells->onUserInfo(unifiedId, bytes);
}

void LiveWindow::onDownloadPhoto(QString &unifiedId, QByteArray *bytes)
{
    qDebug().noquote() << QStringLiteral("%1::onDownloadPhoto").arg(QLatin1String(metaObject()->className()));
    m_cells->onDownloadPhoto(unifiedId, bytes);
}

// Questions

QString LiveWindow::muteChatLogText() const
{
    return QStringLiteral("====================三分屏聊天禁言=============");
}

QString LiveWindow::unmuteChatLogText() const
{
    return QStringLiteral("================三分屏解除聊天禁言======================");
}

void LiveWindow::muteChat()
{
    qDebug().noquote() << muteChatLogText();
    runJavaScript(answerStatusScript(1));
}

void LiveWindow::unmuteChat()
{
    qDebug().noquote() << unmuteChatLogText();
    runJavaScript(answerStatusScript(2));
}

ChoiceQuestionDialog *LiveWindow::choiceQuestionDialog() const
{
    return m_choiceQuestion.data();
}

ChoiceQuestionDialogPlus *LiveWindow::choiceQuestionDialogPlus() const
{
    return m_choiceQuestionPlus.data();
}

JudgeDialog *LiveWindow::judgeDialog() const
{
    return m_judge.data();
}

void LiveWindow::showChoiceQuestion(const QStringList &options, const QStringList &correct, int type)
{
    showQuestion({Question::Choice, options, correct, type});
}

void LiveWindow::showChoiceQuestionPlus(const QStringList &options, const QStringList &correct)
{
    showQuestion({Question::ChoicePlus, options, correct, 0});
}

void LiveWindow::showJudgeQuestion(const QStringList &correct)
{
    showQuestion({Question::Judge, {}, correct, 0});
}

void LiveWindow::showQuestion(const Question &question)
{
    m_nextQuestion = question;
    if (m_questionRunning) {
        // This call comes from inside the running question's modal loop: ending that dialog lets
        // its run return, and the flow below it runs this question next in a dialog of its own.
        endQuestionDialogs();
        return;
    }
    QPointer<LiveWindow> self(this);
    m_questionRunning = true;
    while (m_nextQuestion) {
        const Question current = *m_nextQuestion;
        m_nextQuestion.reset();
        runQuestion(current);
        if (!self)
            return;
    }
    m_questionRunning = false;
}

QDialog *LiveWindow::questionDialogFor(const Question &question)
{
    switch (question.kind) {
    case Question::Choice:
        if (!m_choiceQuestion)
            m_choiceQuestion = new ChoiceQuestionDialog(this);
        m_choiceQuestion->setProperty("result", question.correct);
        // The dialog refuses option lists it cannot show; a reused one must not keep the last
        // question's options then.
        m_choiceQuestion->setOptionCount(4);
        m_choiceQuestion->setOptions({"A", "B", "C", "D"});
        m_choiceQuestion->setOptionCount(question.options.size());
        m_choiceQuestion->setOptions(question.options);
        m_choiceQuestion->setType(question.type);
        return m_choiceQuestion;
    case Question::ChoicePlus:
        // Its buttons are made from the options: one dialog per question.
        if (m_choiceQuestionPlus)
            ChoiceQuestionDialog::endQuestion(m_choiceQuestionPlus);
        m_choiceQuestionPlus = new ChoiceQuestionDialogPlus(this, question.options.size(), question.options);
        m_choiceQuestionPlus->setProperty("result", question.correct);
        return m_choiceQuestionPlus;
    case Question::Judge:
        if (!m_judge)
            m_judge = new JudgeDialog(this);
        m_judge->setProperty("result", question.correct);
        return m_judge;
    }
    return nullptr;
}

void LiveWindow::runQuestion(const Question &question)
{
    hideQuestionDialogs();
    QPointer<QDialog> dialog = questionDialogFor(question);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->geometry().size() : QSize(1920, 1080);
    dialog->move(static_cast<int>((area.width() - dialog->width()) * 0.5),
                 area.height() - dialog->height() - kQuestionBottomMargin);

    dialog->setProperty(kAnswerPostNotice, QString());
    QPointer<LiveWindow> self(this);
    const int code = dialog->exec();
    if (!self)
        return;

    // A newer question has ended this one and takes the screen; this one's result would cover it.
    if (!m_nextQuestion)
        showResult(dialog, code, question);
    // An answer the service did not take is told in any case, above the result.
    const QString notice = dialog ? dialog->property(kAnswerPostNotice).toString() : QString();
    if (!notice.isEmpty()) {
        auto *toast = new Toast(this, kToastPixelSize, notice);
        toast->show();
    }
    if (question.kind == Question::ChoicePlus && dialog && m_choiceQuestionPlus == dialog) {
        ChoiceQuestionDialog::endQuestion(m_choiceQuestionPlus);
        m_choiceQuestionPlus = nullptr;
    }
}

void LiveWindow::showResult(QDialog *dialog, int code, const Question &question)
{
    if (code == 1) {
        const int coins = dialog ? dialog->property("acquireCoin").toInt() : 0;
        if (coins < 1) {
            showCorrect();
        } else {
            auto *award = new GoldAwardWidget(this, kAnswerAward, coins);
            award->show();
        }
        return;
    }
    // Not answered: the dialog was closed or the question ended.
    if (!AppProperties::respondence())
        return;
    const QString answer =
        question.kind == Question::Judge ? judgementText(question.correct) : question.correct.join(QString());
    if (question.kind != Question::Judge || !answer.isEmpty())
        m_mistake->setAnswer(answer);
    showMistake();
}

void LiveWindow::hideQuestionDialogs()
{
    if (m_choiceQuestion)
        m_choiceQuestion->hide();
    if (m_choiceQuestionPlus)
        m_choiceQuestionPlus->hide();
    if (m_judge)
        m_judge->hide();
}

void LiveWindow::endQuestionDialogs()
{
    // A dialog still posting its answer is only hidden now: its modal run returns with the grade
    // the submission made, and the dialog goes once that submission has finished.
    ChoiceQuestionDialog::endQuestion(m_choiceQuestion);
    m_choiceQuestion = nullptr;
    ChoiceQuestionDialog::endQuestion(m_choiceQuestionPlus);
    m_choiceQuestionPlus = nullptr;
    ChoiceQuestionDialog::endQuestion(m_judge);
    m_judge = nullptr;
}

void LiveWindow::stopAnswer()
{
    m_nextQuestion.reset();
    endQuestionDialogs();
    if (!AppProperties::respondence())
        m_stopAnswer->show();
}

void LiveWindow::showCorrect()
{
    m_correct->show();
}

void LiveWindow::showMistake()
{
    m_mistake->show();
}

// Praise and red packets

void LiveWindow::showPraise()
{
    m_praise->show();
}

void LiveWindow::showRedPacket(int seconds)
{
    if (!isVisible())
        return;
    auto *packet = new RedPacketWidget(this, seconds);
    packet->show();
}

void LiveWindow::showRedPacketRain(int seconds)
{
    if (!isVisible())
        return;
    auto *rain = new RedPacketRainWidget(this, seconds);
    rain->show();
}
