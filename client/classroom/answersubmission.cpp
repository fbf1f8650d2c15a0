/*
 * Grades a pupil's answer to a question dialog, posts it to the service, and keeps per-dialog
 * state keyed by the dialog pointer. That state holds pending while a post is under way, running
 * while run's modal loop is open, and the last outcome. submit closes the dialog at once with the
 * local grade and then blocks in the answer request, during which the dialog or this object may be
 * destroyed. QPointer guards are checked afterwards for that reason. end deletes a dialog at once
 * or, while a post is pending, hides it and leaves the deletion to submit.
 */
#include "answersubmission.h"

#include "kit/appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"

#include <QDebug>
#include <QDialog>
#include <QPointer>

AnswerSubmission::AnswerSubmission(QObject *parent) : QObject(parent)
{
    // Registers AnswerOutcome with Qt's meta-type system so it can travel in queued signals and
    // QVariant.
    qRegisterMetaType<AnswerOutcome>();
}

AnswerSubmission::~AnswerSubmission() = default;

void AnswerSubmission::openQuestion(const QElapsedTimer &clock)
{
    // The timer is copied, so elapsed time runs from whenever the caller started it. A
    // never-started timer makes elapsedSeconds return 0.
    m_clock = clock;
}

int AnswerSubmission::elapsedSeconds() const
{
    if (!m_clock.isValid())
        return 0;
    // Truncates to whole seconds, so 2999 ms gives 2.
    return static_cast<int>(m_clock.elapsed() / 1000);
}

bool AnswerSubmission::grade(QuestionKind kind, const QStringList &selection, const QStringList &correct)
{
    // MultipleChoice and EightOptions are graded alike. TrueFalse looks only at the first selected
    // entry, or an empty string if there is none. Any other kind is graded wrong.
    switch (kind) {
    case QuestionKind::SingleChoice:
        return isRightSingle(selection, correct);
    case QuestionKind::MultipleChoice:
    case QuestionKind::EightOptions:
        return isRightMultiple(selection, correct);
    case QuestionKind::TrueFalse:
        return isRightJudgement(selection.value(0), correct);
    }
    return false;
}

QString AnswerSubmission::code(QuestionKind kind, const QStringList &selection)
{
    if (kind == QuestionKind::TrueFalse)
        return codeJudgement(selection.value(0));
    return codeChoiceSelection(selection);
}

AnswerSubmission::DialogState &AnswerSubmission::state(QDialog *dialog)
{
    // The query methods use value() and create no entry: for an unknown dialog they return a
    // default outcome and false.
    auto it = m_dialogs.find(dialog);
    if (it == m_dialogs.end()) {
        // The pointer is only a key here; the entry goes with the dialog.
        connect(dialog, &QObject::destroyed, this, [this, dialog] { m_dialogs.remove(dialog); });
        it = m_dialogs.insert(dialog, DialogState());
    }
    return *it;
}

void AnswerSubmission::submit(QDialog *dialog, QuestionKind kind, const QStringList &selection)
{
    // Ignores a null dialog, an empty selection, or a dialog whose earlier submission is still
    // posting, so a second click posts nothing.
    if (!dialog || selection.isEmpty() || isPending(dialog))
        return;
    AnswerOutcome outcome;
    outcome.submitted = true;
    outcome.selection = selection;
    // The correct answers come from the dialog's "result" property.
    outcome.right = grade(kind, selection, dialog->property("result").toStringList());
    outcome.select = code(kind, selection);

    setAppProperty("respondence", true);
    // Marked pending before the dialog closes and before the post, so an end() reached meanwhile
    // only hides the dialog and defers its deletion.
    state(dialog).pending = true;
    QPointer<QDialog> guard(dialog);
    QPointer<AnswerSubmission> self(this);
    // Hides now; the modal run returns its code once this submission has finished.
    dialog->done(outcome.right ? 1 : 0);

    // Measured after the dialog is closed and before the post.
    outcome.duration = elapsedSeconds();
    setAppProperty("duration", outcome.duration);
    setAppProperty("select", outcome.select);

    // Waits in a nested event loop, where the question may end and the dialog may go.
    const QByteArray reply = HttpUtil::getInstance()->answer(appProperty("answerUrl").toString());
    QVariantMap info;
    JsonUtil::getAnswerInfo(reply, info);
    outcome.coins = info.value(QStringLiteral("acquireCoin")).toInt();
    // The local grade stands either way; the pupil is told when the service did not take the answer.
    outcome.post = answerPostOutcome(reply, info);
    if (outcome.post != AnswerPost::Accepted)
        qWarning().noquote() << "ChoiceQuestionDialog::submitAnswer" << answerPostNotice(outcome.post)
                             << "problemId" << appProperty("problemId").toString() << "code"
                             << info.value(QStringLiteral("code")).toString();

    // The dialog is gone, so no entry remains to hold the outcome. answered is still emitted if
    // this object lives.
    if (!guard) {
        qWarning() << "question ended while its answer was posted; acquireCoin" << outcome.coins
                   << "not kept";
        if (self)
            emit answered(outcome);
        return;
    }
    if (!self)
        return;
    // Looked up again because the hash may have changed during the nested loop, which can
    // invalidate the earlier reference.
    DialogState &s = state(guard);
    s.outcome = outcome;
    s.pending = false;
    // The host may still read the outcome after the modal run returns: the deletion comes from
    // the event loop afterwards.
    if (s.endWhenDone)
        guard->deleteLater();
    emit answered(outcome);
}

int AnswerSubmission::run(QDialog *dialog)
{
    DialogState &s = state(dialog);
    // Refuses a second concurrent run of the same dialog, returning -1.
    if (s.running) {
        qWarning() << dialog->metaObject()->className() << "is still running; not run again";
        return -1;
    }
    s.running = true;
    // Clears the previous outcome, so outcome() reads a default until this run's submission
    // finishes.
    s.outcome = AnswerOutcome();
    QPointer<QDialog> guard(dialog);
    QPointer<AnswerSubmission> self(this);
    // The qualified call runs QDialog's own exec, not any override in a subclass.
    const int code = dialog->QDialog::exec();
    // Running is cleared only if both the dialog and this object survived the modal run.
    if (self && guard)
        state(guard).running = false;
    return code;
}

AnswerOutcome AnswerSubmission::outcome(const QDialog *dialog) const
{
    return m_dialogs.value(dialog).outcome;
}

bool AnswerSubmission::isPending(const QDialog *dialog) const
{
    return m_dialogs.value(dialog).pending;
}

bool AnswerSubmission::isRunning(const QDialog *dialog) const
{
    return m_dialogs.value(dialog).running;
}

void AnswerSubmission::end(QDialog *dialog)
{
    if (!dialog)
        return;
    // While a post is pending, submit deletes the dialog later once it finishes. Otherwise the
    // dialog is deleted now, and its destroyed signal removes the entry.
    if (isPending(dialog)) {
        state(dialog).endWhenDone = true;
        dialog->hide();
        return;
    }
    delete dialog;
}
