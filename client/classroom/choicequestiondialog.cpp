/*
 * Shows a four-option choice question and records the pupil's choice in the order it was made.
 * Each option's click slot passes its letter to optionClicked, which keeps m_selection by the mode
 * set in setType. The submit slot hands that list, with the matching QuestionKind, to the shared
 * AnswerSubmission, which grades it, ends the run and posts it. The submit button's enabled state
 * follows whether any push button is checked, tested on each paint and each toggle. Each show
 * unchecks all options and clears the selection, so a run of exec() starts blank.
 */
#include "choicequestiondialog.h"

#include "answersubmission.h"
#include "kit/windowdrag.h"
#include "kit/appproperties.h"
#include "kit/windowlook.h"
#include "questionanswer.h"

#include <QDebug>
#include <QMouseEvent>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

// A dialog built without a shared record parents its own AnswerSubmission to itself, so that
// record goes with the dialog.
ChoiceQuestionDialog::ChoiceQuestionDialog(QWidget *parent, AnswerSubmission *submission)
    : QDialog(parent), m_submission(submission ? submission : new AnswerSubmission(this))
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    WindowDrag::install(this, WindowDrag::Limit::WindowAboveAvailableBottom);
    // Mode 0 makes the buttons exclusive and sets the single-choice title before the first show.
    setType(0);
    setProperty("isPressed", false);
    // Stays disabled until an option is checked.
    pushButtonSubmit->setEnabled(false);
    // The submit rule is applied on every paint; a toggle applies it at once as well, so that the
    // button follows the choice even before the next repaint.
    for (QPushButton *button : optionButtons())
        connect(button, &QPushButton::toggled, this, &ChoiceQuestionDialog::updateSubmitButton);
}

ChoiceQuestionDialog::~ChoiceQuestionDialog() = default;

QList<QPushButton *> ChoiceQuestionDialog::optionButtons() const
{
    return {pushButton, pushButton_2, pushButton_3, pushButton_4};
}

void ChoiceQuestionDialog::setOptionCount(int count)
{
    // Counts outside 2 to 4 are ignored; with 3, the first three buttons show and D is hidden.
    if (count < 2 || count > 4)
        return;
    const QList<QPushButton *> buttons = optionButtons();
    for (int i = 0; i < buttons.size(); ++i)
        buttons.at(i)->setVisible(i < count);
}

void ChoiceQuestionDialog::setOptions(const QStringList &options)
{
    // With two or three options, only the first buttons get new texts; the rest keep theirs.
    if (options.size() < 2 || options.size() > 4)
        return;
    const QList<QPushButton *> buttons = optionButtons();
    for (int i = 0; i < options.size(); ++i)
        buttons.at(i)->setText(options.at(i));
}

void ChoiceQuestionDialog::setType(int mode)
{
    // A change of mode drops the current choice, since its letters were gathered under the other
    // rule. A mode other than 0 or 1 leaves the buttons' exclusivity and the title as they were.
    m_selection.clear();
    m_mode = mode;
    if (mode == 0) {
        for (QPushButton *button : optionButtons())
            button->setAutoExclusive(true);
        label->setText(QStringLiteral("单选题"));
    } else if (mode == 1) {
        for (QPushButton *button : optionButtons())
            button->setAutoExclusive(false);
        label->setText(QStringLiteral("多选题"));
    }
}

void ChoiceQuestionDialog::optionClicked(QPushButton *button, const QString &letter)
{
    if (m_mode == 0) {
        // Exclusive buttons allow one checked option, so the last click replaces the choice:
        // clicking B and then D gives {"D"}.
        m_selection = QStringList{letter};
    } else if (m_mode == 1) {
        // Multiple choice keeps the order of checking: C and then A gives {"C", "A"}, and
        // unchecking C leaves {"A"}.
        if (button->isChecked())
            m_selection.append(letter);
        else
            m_selection.removeAll(letter);
    }
}

void ChoiceQuestionDialog::on_pushButton_clicked()
{
    optionClicked(pushButton, QStringLiteral("A"));
}

void ChoiceQuestionDialog::on_pushButton_2_clicked()
{
    optionClicked(pushButton_2, QStringLiteral("B"));
}

void ChoiceQuestionDialog::on_pushButton_3_clicked()
{
    optionClicked(pushButton_3, QStringLiteral("C"));
}

void ChoiceQuestionDialog::on_pushButton_4_clicked()
{
    optionClicked(pushButton_4, QStringLiteral("D"));
}

void ChoiceQuestionDialog::on_pushButtonSubmit_clicked()
{
    // Any other mode records no choice, so there is nothing to submit.
    if (m_mode != 0 && m_mode != 1)
        return;
    m_submission->submit(this, m_mode == 0 ? QuestionKind::SingleChoice : QuestionKind::MultipleChoice,
                         m_selection);
}

void ChoiceQuestionDialog::updateSubmitButton()
{
    bool anyChecked = false;
    // Every push button child counts here, not only the four options.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->isChecked())
            anyChecked = true;
    }
    // Only a change is applied, so repeated paints do not set the button again.
    if (pushButtonSubmit->isEnabled() != anyChecked)
        pushButtonSubmit->setEnabled(anyChecked);
}

bool ChoiceQuestionDialog::event(QEvent *event)
{
    if (event->type() == QEvent::Paint)
        updateSubmitButton();
    return QDialog::event(event);
}

void ChoiceQuestionDialog::showEvent(QShowEvent *event)
{
    qDebug() << "ChoiceQuestionDialog::showEvent";
    qDebug() << "展示单选题窗口";
    // Every show starts with no choice and no checked option.
    m_selection.clear();
    const QList<QPushButton *> buttons = optionButtons();
    // An exclusive button cannot be unchecked while it is the checked one of its group.
    if (m_mode == 0) {
        for (QPushButton *button : buttons)
            button->setAutoExclusive(false);
    }
    for (QPushButton *button : buttons)
        button->setChecked(false);
    if (m_mode == 0) {
        for (QPushButton *button : buttons)
            button->setAutoExclusive(true);
    }
    QDialog::showEvent(event);
}

int ChoiceQuestionDialog::exec()
{
    // Delegates to the shared record, which returns -1 without running while an earlier run of
    // this dialog is still on the stack.
    return m_submission->run(this);
}

bool ChoiceQuestionDialog::isRunning() const
{
    return m_submission->isRunning(this);
}
