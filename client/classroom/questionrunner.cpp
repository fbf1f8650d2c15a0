#include "questionrunner.h"

#include "answersubmission.h"
#include "choicequestiondialog.h"
#include "choicequestiondialogplus.h"
#include "correctdialog.h"
#include "goldawardwidget.h"
#include "judgedialog.h"
#include "kit/appproperties.h"
#include "kit/toast.h"
#include "mistakedialog.h"
#include "stopanswerdialog.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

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

QuestionRunner::QuestionRunner(QWidget *host, const QString &layoutName)
    : QObject(host), m_host(host), m_layoutName(layoutName), m_submission(new AnswerSubmission(this))
{
    m_correct = new CorrectDialog(host);
    m_correct->hide();
    m_mistake = new MistakeDialog(host);
    m_mistake->hide();
    m_stopAnswer = new StopAnswerDialog(host);
    m_stopAnswer->hide();
    connect(m_correct, &CorrectDialog::soundRequested, this, &QuestionRunner::soundRequested);
    connect(m_mistake, &MistakeDialog::soundRequested, this, &QuestionRunner::soundRequested);
    connect(m_stopAnswer, &StopAnswerDialog::soundRequested, this, &QuestionRunner::soundRequested);
    // The dialogs are made ready once the host is on screen, the only time it runs questions.
    host->installEventFilter(this);
}

bool QuestionRunner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Show)
        // Off the path of the host's own first paint.
        QTimer::singleShot(0, this, &QuestionRunner::prepareDialogs);
    return QObject::eventFilter(watched, event);
}

QuestionRunner::~QuestionRunner() = default;

void QuestionRunner::prepareDialogs()
{
    if (!m_spareChoice && !m_choiceQuestion)
        m_spareChoice = new ChoiceQuestionDialog(m_host, m_submission);
    if (!m_spareJudge && !m_judge)
        m_spareJudge = new JudgeDialog(m_host, m_submission);
    // A window's native part is made on its first show otherwise, which costs most of the time
    // between a question's arrival and its dialog on screen.
    if (m_spareChoice)
        m_spareChoice->prepareWindow();
    if (m_spareJudge)
        m_spareJudge->prepareWindow();
}

template <typename Dialog> Dialog *QuestionRunner::takeSpare(QPointer<Dialog> &spare)
{
    Dialog *dialog = spare.data();
    spare = nullptr;
    return dialog;
}

template <typename Dialog>
void QuestionRunner::retire(QPointer<Dialog> &slot, QPointer<Dialog> &spare, bool keep)
{
    Dialog *dialog = slot.data();
    slot = nullptr;
    if (!dialog)
        return;
    if (!keep || m_submission->isPending(dialog) || m_submission->isRunning(dialog) || spare) {
        m_submission->end(dialog);
        // Its successor is made ready between questions, off the next question's path.
        QTimer::singleShot(0, this, &QuestionRunner::prepareDialogs);
        return;
    }
    dialog->hide();
    spare = dialog;
}

QList<QWidget *> QuestionRunner::overlays() const
{
    return {m_correct, m_mistake, m_stopAnswer};
}

void QuestionRunner::muteChat()
{
    qDebug().noquote() << QStringLiteral("====================%1聊天禁言=============").arg(m_layoutName);
    emit pageScriptRequested(answerStatusScript(1));
}

void QuestionRunner::unmuteChat()
{
    qDebug().noquote()
        << QStringLiteral("================%1解除聊天禁言======================").arg(m_layoutName);
    emit pageScriptRequested(answerStatusScript(2));
}

ChoiceQuestionDialog *QuestionRunner::choiceQuestionDialog() const
{
    return m_choiceQuestion.data();
}

ChoiceQuestionDialogPlus *QuestionRunner::choiceQuestionDialogPlus() const
{
    return m_choiceQuestionPlus.data();
}

JudgeDialog *QuestionRunner::judgeDialog() const
{
    return m_judge.data();
}

bool QuestionRunner::runQuestion(int problemType, const QStringList &options, const QStringList &correct,
                                 const QElapsedTimer &clock)
{
    m_submission->openQuestion(clock);
    // Each show returns once its dialog has closed and the result is shown; further events of
    // the lesson are dispatched meanwhile.
    switch (problemType) {
    case 0:
        showChoiceQuestion(options, correct, 0);
        return true;
    case 1:
        showChoiceQuestion(options, correct, 1);
        return true;
    case 2:
        showJudgeQuestion(correct);
        return true;
    case 3:
        showChoiceQuestionPlus(options, correct);
        return true;
    default:
        return false;
    }
}

void QuestionRunner::showChoiceQuestion(const QStringList &options, const QStringList &correct, int type)
{
    showQuestion({Question::Choice, options, correct, type});
}

void QuestionRunner::showChoiceQuestionPlus(const QStringList &options, const QStringList &correct)
{
    showQuestion({Question::ChoicePlus, options, correct, 0});
}

void QuestionRunner::showJudgeQuestion(const QStringList &correct)
{
    showQuestion({Question::Judge, {}, correct, 0});
}

void QuestionRunner::showQuestion(const Question &question)
{
    m_nextQuestion = question;
    if (m_questionRunning) {
        // This call comes from inside the running question's modal loop: ending that dialog lets
        // its run return, and the flow below it runs this question next in a dialog of its own.
        endQuestionDialogs(false);
        return;
    }
    QPointer<QuestionRunner> self(this);
    m_questionRunning = true;
    while (m_nextQuestion) {
        const Question current = *m_nextQuestion;
        m_nextQuestion.reset();
        run(current);
        if (!self)
            return;
    }
    m_questionRunning = false;
}

QDialog *QuestionRunner::questionDialogFor(const Question &question)
{
    switch (question.kind) {
    case Question::Choice:
        if (!m_choiceQuestion)
            m_choiceQuestion = takeSpare(m_spareChoice);
        if (!m_choiceQuestion)
            m_choiceQuestion = new ChoiceQuestionDialog(m_host, m_submission);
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
        retire(m_choiceQuestionPlus, m_sparePlus, true);
        // Its buttons are made from the options: a kept dialog serves only with as many of them.
        m_choiceQuestionPlus = takeSpare(m_sparePlus);
        if (m_choiceQuestionPlus && !m_choiceQuestionPlus->setOptions(question.options)) {
            delete m_choiceQuestionPlus;
            m_choiceQuestionPlus = nullptr;
        }
        if (!m_choiceQuestionPlus)
            m_choiceQuestionPlus =
                new ChoiceQuestionDialogPlus(m_host, question.options.size(), question.options, m_submission);
        m_choiceQuestionPlus->setProperty("result", question.correct);
        return m_choiceQuestionPlus;
    case Question::Judge:
        if (!m_judge)
            m_judge = takeSpare(m_spareJudge);
        if (!m_judge)
            m_judge = new JudgeDialog(m_host, m_submission);
        m_judge->setProperty("result", question.correct);
        return m_judge;
    }
    return nullptr;
}

void QuestionRunner::run(const Question &question)
{
    hideQuestionDialogs();
    QPointer<QDialog> dialog = questionDialogFor(question);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->geometry().size() : QSize(1920, 1080);
    dialog->move(static_cast<int>((area.width() - dialog->width()) * 0.5),
                 area.height() - dialog->height() - kQuestionBottomMargin);

    QPointer<QuestionRunner> self(this);
    const int lesson = m_lessonsEnded;
    const int code = m_submission->run(dialog);
    if (!self)
        return;
    // A dialog whose answer was still being posted when its question ended stays until that post
    // has finished, so its outcome is there to read.
    const AnswerOutcome outcome = dialog ? m_submission->outcome(dialog) : AnswerOutcome();

    // The lesson has ended meanwhile: nothing of it is shown over whatever the pupil is at now.
    if (lesson != m_lessonsEnded) {
        qInfo().noquote() << QStringLiteral(
                                 "QuestionRunner: the lesson has ended, no result shown (result %1, "
                                 "submitted %2, coins %3) %4")
                                 .arg(code)
                                 .arg(outcome.submitted)
                                 .arg(outcome.coins)
                                 .arg(outcome.notice());
        return;
    }

    // A newer question has ended this one and takes the screen; this one's result would cover it.
    if (!m_nextQuestion)
        showResult(outcome, code, question);
    // An answer the service did not take is told in any case, above the result.
    const QString notice = outcome.notice();
    if (!notice.isEmpty()) {
        auto *toast = new Toast(m_host, kToastPixelSize, notice);
        toast->show();
    }
    if (question.kind == Question::ChoicePlus && dialog && m_choiceQuestionPlus == dialog)
        retire(m_choiceQuestionPlus, m_sparePlus, true);
}

void QuestionRunner::showResult(const AnswerOutcome &outcome, int code, const Question &question)
{
    if (code == 1) {
        if (outcome.coins < 1) {
            showCorrect();
        } else {
            auto *award = new GoldAwardWidget(m_host, kAnswerAward, outcome.coins);
            connect(award, &GoldAwardWidget::soundRequested, this, &QuestionRunner::soundRequested);
            award->show();
        }
        return;
    }
    // Not answered: the dialog was closed or the question ended.
    if (!outcome.submitted)
        return;
    // Set every time, also when there is nothing to tell: the kept overlay must not show an earlier
    // question's answer.
    const QString answer =
        question.kind == Question::Judge ? judgementText(question.correct) : question.correct.join(QString());
    m_mistake->setAnswer(answer);
    showMistake();
}

void QuestionRunner::hideQuestionDialogs()
{
    if (m_choiceQuestion)
        m_choiceQuestion->hide();
    if (m_choiceQuestionPlus)
        m_choiceQuestionPlus->hide();
    if (m_judge)
        m_judge->hide();
}

void QuestionRunner::endQuestionDialogs(bool keep)
{
    // A dialog still posting its answer is only hidden now: its modal run returns with the grade
    // the submission made, and the dialog goes once that submission has finished.
    retire(m_choiceQuestion, m_spareChoice, keep);
    retire(m_choiceQuestionPlus, m_sparePlus, keep);
    retire(m_judge, m_spareJudge, keep);
}

void QuestionRunner::stopAnswer()
{
    m_nextQuestion.reset();
    endQuestionDialogs(true);
    // The Controller clears "respondence" when a question starts; a submission sets it.
    if (!appProperty("respondence").toBool())
        m_stopAnswer->show();
}

void QuestionRunner::endLesson()
{
    ++m_lessonsEnded;
    m_nextQuestion.reset();
    endQuestionDialogs(true);
    m_stopAnswer->hide();
}

void QuestionRunner::showCorrect()
{
    m_correct->show();
}

void QuestionRunner::showMistake()
{
    m_mistake->show();
}
