#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class AnswerSubmission;
class ChoiceQuestionDialog;
class ChoiceQuestionDialogPlus;
class CorrectDialog;
class JudgeDialog;
class MistakeDialog;
class QDialog;
class QWidget;
class StopAnswerDialog;
struct AnswerOutcome;

// The teacher's questions in a live window (the host): the chat of the class page is muted while a
// question runs, the dialog that fits the problem type is run modally, the result follows the
// answer's outcome (the gold-coin award or the correct-answer overlay for a right answer, the
// wrong-answer overlay with the right answer for a wrong one, a notice when the service did not
// take the answer), and the end of a question closes the dialogs and tells a pupil who did not
// answer. The dialogs and overlays are windows of their own whose parent is the host.
//
// A question that arrives while another one's dialog runs ends that dialog and is run once that
// dialog's modal run has returned, so no dialog is run from inside its own run.
//
// Making a dialog's window costs most of the time between a question's arrival and its dialog on
// screen, so the dialogs are built with their windows ahead: once the host is on screen and after
// a question's dialog has gone. A kept dialog starts its next question with nothing chosen.
//
// What the runner cannot do itself it asks for: the page scripts go to the class page of the host
// and the overlays' sounds to whoever plays them (through the engine while one exists).
class QuestionRunner : public QObject
{
    Q_OBJECT

public:
    // layoutName names the host in the log lines of the chat switch ("三分屏", "两分屏").
    QuestionRunner(QWidget *host, const QString &layoutName);
    ~QuestionRunner() override;

    // The answer record every question dialog of this host shares.
    AnswerSubmission *submission() const { return m_submission; }

    void muteChat();
    void unmuteChat();
    // Runs the dialog of problemType (0 single choice, 1 multiple choice, 2 true/false, 3 options
    // A to H) and shows the result; answers count their duration from clock. Returns false, and
    // opens nothing, for any other problem type.
    bool runQuestion(int problemType, const QStringList &options, const QStringList &correct,
                     const QElapsedTimer &clock);
    // type 0 single choice, 1 multiple choice, options A to D.
    void showChoiceQuestion(const QStringList &options, const QStringList &correct, int type);
    // Options A to H; the kept dialog serves when it has as many options, a new one otherwise.
    void showChoiceQuestionPlus(const QStringList &options, const QStringList &correct);
    void showJudgeQuestion(const QStringList &correct);
    // Ends the question: a dialog still open unanswered closes and goes, one whose answer is still
    // being posted goes once that post has finished, any other is hidden and kept for the next
    // question; then tells a pupil who did not answer.
    void stopAnswer();
    // Ends the lesson's questions: the dialogs end as stopAnswer ends them, without the notice of
    // an unanswered question, and an answer still being posted shows no result when its reply
    // comes (the reply is only logged).
    void endLesson();
    void hideQuestionDialogs();
    void showCorrect();
    void showMistake();

    CorrectDialog *correctDialog() const { return m_correct; }
    MistakeDialog *mistakeDialog() const { return m_mistake; }
    StopAnswerDialog *stopAnswerDialog() const { return m_stopAnswer; }
    QList<QWidget *> overlays() const;
    ChoiceQuestionDialog *choiceQuestionDialog() const;
    ChoiceQuestionDialogPlus *choiceQuestionDialogPlus() const;
    JudgeDialog *judgeDialog() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A script for the host's class page.
    void pageScriptRequested(const QString &script);
    // A sound file for the host to play.
    void soundRequested(const QString &path);

private:
    struct Question
    {
        enum Kind
        {
            Choice,
            ChoicePlus,
            Judge
        };
        Kind kind = Choice;
        QStringList options;
        QStringList correct;
        int type = 0;
    };

    void showQuestion(const Question &question);
    void run(const Question &question);
    QDialog *questionDialogFor(const Question &question);
    void showResult(const AnswerOutcome &outcome, int code, const Question &question);
    // Ends every question dialog and empties its slot. With keep, the dialogs are kept hidden for
    // the next question; without, as when a newer question ends a running one, they go.
    void endQuestionDialogs(bool keep);
    // Builds the dialogs and their native windows ahead, so that a question only shows one.
    void prepareDialogs();
    // Ends a question's dialog and empties its slot: one still posting its answer goes once that
    // post has finished (AnswerSubmission::end), one still in its modal run goes now; with keep,
    // any other is hidden and kept as the spare for the next question.
    template <typename Dialog> void retire(QPointer<Dialog> &slot, QPointer<Dialog> &spare, bool keep);
    template <typename Dialog> static Dialog *takeSpare(QPointer<Dialog> &spare);

    QWidget *const m_host;
    const QString m_layoutName;
    AnswerSubmission *m_submission = nullptr;
    CorrectDialog *m_correct = nullptr;
    MistakeDialog *m_mistake = nullptr;
    StopAnswerDialog *m_stopAnswer = nullptr;

    // Deleted by stopAnswer (possibly later, see AnswerSubmission::end), hence guarded.
    QPointer<ChoiceQuestionDialog> m_choiceQuestion;
    QPointer<ChoiceQuestionDialogPlus> m_choiceQuestionPlus;
    QPointer<JudgeDialog> m_judge;
    // Hidden dialogs kept for the next question, their windows made; emptied when taken.
    QPointer<ChoiceQuestionDialog> m_spareChoice;
    QPointer<ChoiceQuestionDialogPlus> m_sparePlus;
    QPointer<JudgeDialog> m_spareJudge;
    // Set while a show operation runs its question; a question arriving meanwhile waits here.
    bool m_questionRunning = false;
    std::optional<Question> m_nextQuestion;
    // Counts the lessons ended; a question run in an earlier one shows no result.
    int m_lessonsEnded = 0;
};
