/*
 * The true/false dialog: the two answer buttons set the answer to "T" or "F", submit hands it to
 * the shared AnswerSubmission, and the submit button is enabled only while some child push button
 * is checked. Each show unchecks both buttons and clears the answer, so a kept dialog starts
 * empty. exec and isRunning pass to the submission, which runs the modal loop.
 */
#include "judgedialog.h"

#include "answersubmission.h"
#include "choicequestiondialog.h"
#include "kit/windowlook.h"
#include "questionanswer.h"

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

JudgeDialog::JudgeDialog(QWidget *parent, AnswerSubmission *submission)
    : QDialog(parent), m_submission(submission ? submission : new AnswerSubmission(this))
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    pushButtonSubmit->setEnabled(false);
    connect(pushButtonCorrect, &QPushButton::toggled, this, &JudgeDialog::updateSubmitButton);
    connect(pushButtonIncorrect, &QPushButton::toggled, this, &JudgeDialog::updateSubmitButton);
}

JudgeDialog::~JudgeDialog() = default;

void JudgeDialog::on_pushButtonIncorrect_clicked()
{
    m_answer = QStringLiteral("F");
}

void JudgeDialog::on_pushButtonCorrect_clicked()
{
    m_answer = QStringLiteral("T");
}

void JudgeDialog::on_pushButtonSubmit_clicked()
{
    // Nothing picked since the last show: no submission is made.
    if (m_answer.isEmpty())
        return;
    m_submission->submit(this, QuestionKind::TrueFalse, {m_answer});
}

void JudgeDialog::updateSubmitButton()
{
    bool anyChecked = false;
    // Scans every child push button, not only the two answer buttons.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->isChecked())
            anyChecked = true;
    }
    // Sets the state only when it differs from the current one.
    if (pushButtonSubmit->isEnabled() != anyChecked)
        pushButtonSubmit->setEnabled(anyChecked);
}

bool JudgeDialog::event(QEvent *event)
{
    // Rechecks the submit button on every paint as well as on each toggle.
    if (event->type() == QEvent::Paint)
        updateSubmitButton();
    return QDialog::event(event);
}

void JudgeDialog::showEvent(QShowEvent *event)
{
    // An exclusive button cannot be unchecked while it is the checked one of its group.
    pushButtonCorrect->setAutoExclusive(false);
    pushButtonIncorrect->setAutoExclusive(false);
    pushButtonCorrect->setChecked(false);
    pushButtonIncorrect->setChecked(false);
    pushButtonCorrect->setAutoExclusive(true);
    pushButtonIncorrect->setAutoExclusive(true);
    m_answer.clear();
    QDialog::showEvent(event);
}

int JudgeDialog::exec()
{
    // The submission runs the modal loop and returns its result.
    return m_submission->run(this);
}

bool JudgeDialog::isRunning() const
{
    return m_submission->isRunning(this);
}
