/*
 * Builds a choice question with up to eight options at run time and records the options the pupil
 * checks by their texts. The constructor puts one checkable 50×50 button per option into a single
 * row, with the submit button last. Each click updates m_stringList, and each toggle tests again
 * whether submit may be enabled. Submitting hands a copy of the list to the shared
 * AnswerSubmission as an EightOptions answer. setOptions readies the same buttons for another
 * question with the same number of options.
 */
#include "choicequestiondialogplus.h"

#include "answersubmission.h"
#include "kit/windowdrag.h"
#include "kit/windowlook.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

const char *const kOptionStyle =
    "QPushButton{border:2px solid #0099FF;border-radius:25px;color:#0082f5;font:18px \"微软雅黑\";"
    "background:transparent;}"
    "QPushButton:hover{background-color:#250099ff;border:2px solid #0082f5;color:#0099FF;}"
    "QPushButton:checked{background-color:#0082f5;border:2px solid #0082f5;color:#ffffff;}";
const char *const kSubmitStyle =
    "QPushButton{border:none;background-color:#dd0099FF;color:#ffffff;border-radius:25px;"
    "font:18px \"微软雅黑\";}"
    "QPushButton:hover{background-color:#0099FF;}"
    "QPushButton:pressed{background-color:#ee0099FF;}";

} // namespace

// Without a shared record, the dialog owns one of its own.
ChoiceQuestionDialogPlus::ChoiceQuestionDialogPlus(QWidget *parent, int count, QStringList options,
                                                   AnswerSubmission *submission)
    : QDialog(parent), m_submission(submission ? submission : new AnswerSubmission(this))
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    WindowDrag::install(this, WindowDrag::Limit::WindowAboveAvailableBottom);

    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The width grows by 88 pixels per option on a base of 150: four options give 502 pixels.
    setFixedWidth(count * 88 + 150);

    // Buttons are made for the smaller of count and the number of options: count 5 with three
    // options gives three buttons.
    for (int i = 0; i < count && i < options.size(); ++i) {
        auto *button = new QPushButton(options.at(i), widget);
        button->setFixedSize(50, 50);
        button->setCheckable(true);
        // The buttons are not exclusive, so any number may be checked at once.
        button->setAutoExclusive(false);
        button->setStyleSheet(QString::fromUtf8(kOptionStyle));
        connect(button, &QPushButton::clicked, this, [this, button] { optionClicked(button); });
        connect(button, &QPushButton::toggled, this, &ChoiceQuestionDialogPlus::updateSubmitButton);
        row->addWidget(button);
        // A stretch after each button spreads the options across the row.
        row->addStretch(100);
        m_optionButtons.append(button);
    }

    m_submitButton = new QPushButton(QStringLiteral("提交"), widget);
    m_submitButton->setFixedSize(80, 50);
    m_submitButton->setStyleSheet(QString::fromUtf8(kSubmitStyle));
    m_submitButton->setEnabled(false);
    connect(m_submitButton, &QPushButton::clicked, this, &ChoiceQuestionDialogPlus::submit);
    row->addWidget(m_submitButton);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("image: url(:/Vantrel/Resources/images/choiceTitle.png);"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setText(QStringLiteral("选择题"));
    // Centres the title horizontally, using the width fixed above.
    m_titleLabel->move(static_cast<int>((width() - m_titleLabel->width()) * 0.5), 0);

    setProperty("isPressed", false);
}

ChoiceQuestionDialogPlus::~ChoiceQuestionDialogPlus() = default;

bool ChoiceQuestionDialogPlus::setOptions(const QStringList &options)
{
    // A list of another size is refused, since buttons are made only in the constructor.
    if (options.size() != m_optionButtons.size())
        return false;
    m_stringList.clear();
    for (int i = 0; i < options.size(); ++i) {
        // Unchecking a button also runs updateSubmitButton through toggled; the call below covers
        // buttons that were already unchecked.
        m_optionButtons.at(i)->setChecked(false);
        m_optionButtons.at(i)->setText(options.at(i));
    }
    updateSubmitButton();
    return true;
}

void ChoiceQuestionDialogPlus::optionClicked(QPushButton *button)
{
    // Checked texts are appended in click order; unchecking removes the first equal text.
    if (button->isChecked())
        m_stringList.append(button->text());
    else
        m_stringList.removeOne(button->text());
}

void ChoiceQuestionDialogPlus::submit()
{
    // Returns at once on an empty choice, or while this dialog's earlier submission still waits
    // for its post.
    if (m_stringList.isEmpty() || m_submission->isPending(this))
        return;
    // The submission waits for its post in a nested event loop, where further clicks can change
    // m_stringList; the copy keeps the submitted and logged list fixed.
    const QStringList selection = m_stringList;
    m_submission->submit(this, QuestionKind::EightOptions, selection);
    qDebug() << "m_stringList:" << selection;
}

void ChoiceQuestionDialogPlus::updateSubmitButton()
{
    bool anyChecked = false;
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->isChecked())
            anyChecked = true;
    }
    // m_submitButton is null until the constructor makes it, after the option buttons.
    if (m_submitButton && m_submitButton->isEnabled() != anyChecked)
        m_submitButton->setEnabled(anyChecked);
}

bool ChoiceQuestionDialogPlus::event(QEvent *event)
{
    if (event->type() == QEvent::Paint)
        updateSubmitButton();
    return QDialog::event(event);
}

int ChoiceQuestionDialogPlus::exec()
{
    // Delegates to the shared record, which refuses with -1 while an earlier run of this dialog is
    // on the stack.
    return m_submission->run(this);
}

bool ChoiceQuestionDialogPlus::isRunning() const
{
    return m_submission->isRunning(this);
}
