#pragma once

#include "questionanswer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class QDialog;

// How a question dialog grades and codes the pupil's answer.
enum class QuestionKind
{
    SingleChoice,   // options A to D, one of them
    MultipleChoice, // options A to D, any of them
    EightOptions,   // options A to H, any of them, graded and coded by the buttons' texts
    TrueFalse,      // "T" or "F"
};

// What became of one answer, as a value for the host of the dialog.
struct AnswerOutcome
{
    bool submitted = false; // the pupil submitted an answer in this run
    bool right = false;     // the local grade
    QStringList selection;  // what the pupil chose, in the order chosen
    QString select;         // the coded selection the post carried
    int duration = 0;       // whole seconds from the question's start to the submission
    int coins = 0;          // granted by the service; 0 when the post did not get through
    AnswerPost post = AnswerPost::Failed;

    // What the pupil is told about the post; empty when it was taken or nothing was submitted.
    QString notice() const { return submitted ? answerPostNotice(post) : QString(); }
};
Q_DECLARE_METATYPE(AnswerOutcome)

// The answer record shared by the three question dialogs (ChoiceQuestionDialog,
// ChoiceQuestionDialogPlus, JudgeDialog): the question's clock, the grading, the post and the
// outcome. One object serves every dialog of a host; a dialog made without one gets its own.
//
// A question can end ("PROBLEM_END") while a submission waits for its answer post in a nested
// event loop. Hosts therefore end a dialog with end(), which defers the deletion of a dialog whose
// submission is pending until that submission has finished, so that the host still reads the run's
// outcome. A dialog deleted outright is never written to afterwards. A dialog whose modal run is
// still on the stack is not run again: a new question is shown in a new dialog.
class AnswerSubmission : public QObject
{
    Q_OBJECT

public:
    explicit AnswerSubmission(QObject *parent = nullptr);
    ~AnswerSubmission() override;

    // A question opens: answers count their duration from clock (started when it opened).
    void openQuestion(const QElapsedTimer &clock);
    int elapsedSeconds() const;

    static bool grade(QuestionKind kind, const QStringList &selection, const QStringList &correct);
    static QString code(QuestionKind kind, const QStringList &selection);

    // The pupil's submission from dialog, graded against the dialog's "result": sets "respondence",
    // ends the dialog's modal run with 1 (right) or 0 (wrong), stores "duration" and "select", posts
    // the answer and keeps the outcome. Nothing happens for an empty selection or while the
    // dialog's previous submission is still pending.
    void submit(QDialog *dialog, QuestionKind kind, const QStringList &selection);

    // QDialog::exec for the dialog, refused (-1) while an earlier run of it is on the stack. Each
    // run starts with a fresh outcome.
    int run(QDialog *dialog);
    // The outcome of the dialog's last run (or last submission).
    AnswerOutcome outcome(const QDialog *dialog) const;
    bool isPending(const QDialog *dialog) const;
    bool isRunning(const QDialog *dialog) const;
    // Ends the question for a dialog: deletes it now, or, while its submission waits for the
    // answer post, hides it and deletes it once that submission has finished.
    void end(QDialog *dialog);

signals:
    // A submission has finished its post.
    void answered(const AnswerOutcome &outcome);

private:
    struct DialogState
    {
        bool running = false;
        bool pending = false;
        bool endWhenDone = false;
        AnswerOutcome outcome;
    };
    DialogState &state(QDialog *dialog);

    QHash<const QDialog *, DialogState> m_dialogs;
    QElapsedTimer m_clock;
};
