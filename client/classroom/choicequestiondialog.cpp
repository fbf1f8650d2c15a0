#include "choicequestiondialog.h"

#include "core/controller.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "kit/windowdrag.h"
#include "kit/appproperties.h"
#include "kit/windowlook.h"
#include "questionanswer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

namespace {

const char *const kPending = "answerPending";
const char *const kEndWhenDone = "endWhenDone";
const char *const kRunning = "modalRunning";

} // namespace

ChoiceQuestionDialog::ChoiceQuestionDialog(QWidget *parent) : QDialog(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    WindowDrag::install(this, WindowDrag::Limit::WindowAboveAvailableBottom);
    setType(0);
    setProperty("isPressed", false);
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
    if (count < 2 || count > 4)
        return;
    const QList<QPushButton *> buttons = optionButtons();
    for (int i = 0; i < buttons.size(); ++i)
        buttons.at(i)->setVisible(i < count);
}

void ChoiceQuestionDialog::setOptions(const QStringList &options)
{
    if (options.size() < 2 || options.size() > 4)
        return;
    const QList<QPushButton *> buttons = optionButtons();
    for (int i = 0; i < options.size(); ++i)
        buttons.at(i)->setText(options.at(i));
}

void ChoiceQuestionDialog::setType(int mode)
{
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
        m_selection = QStringList{letter};
    } else if (m_mode == 1) {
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
    if (m_selection.isEmpty() || isAnswerPending(this))
        return;
    const QStringList correct = property("result").toStringList();
    const bool right = m_mode == 0   ? isRightSingle(m_selection, correct)
                       : m_mode == 1 ? isRightMultiple(m_selection, correct)
                                     : false;
    submitAnswer(this, right, codeChoiceSelection(m_selection));
}

void ChoiceQuestionDialog::updateSubmitButton()
{
    bool anyChecked = false;
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->isChecked())
            anyChecked = true;
    }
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
    return runModal(this, [](QDialog *dialog) { return dialog->QDialog::exec(); });
}

// ---- the shared answer record

void ChoiceQuestionDialog::submitAnswer(QDialog *dialog, bool right, const QString &select)
{
    setAppProperty("respondence", true);
    QPointer<QDialog> guard(dialog);
    dialog->setProperty(kPending, true);
    // Hides now; the modal run returns its code once this submission has finished.
    dialog->done(right ? 1 : 0);

    setAppProperty("duration", Controller::getInstance()->questionElapsedSeconds());
    setAppProperty("select", select);

    // Waits in a nested event loop, where the question may end and the dialog may go.
    const QByteArray reply = HttpUtil::getInstance()->answer(appProperty("answerUrl").toString());
    QVariantMap info;
    JsonUtil::getAnswerInfo(reply, info);
    const int coins = info.value(QStringLiteral("acquireCoin")).toInt();
    // The local grade stands either way; the pupil is told when the service did not take the answer.
    const AnswerPost outcome = answerPostOutcome(reply, info);
    if (outcome != AnswerPost::Accepted)
        qWarning().noquote() << "ChoiceQuestionDialog::submitAnswer" << answerPostNotice(outcome)
                             << "problemId" << appProperty("problemId").toString() << "code"
                             << info.value(QStringLiteral("code")).toString();

    if (!guard) {
        qWarning() << "question ended while its answer was posted; acquireCoin" << coins << "not kept";
        return;
    }
    guard->setProperty("acquireCoin", coins);
    guard->setProperty(kAnswerPostNotice, answerPostNotice(outcome));
    guard->setProperty(kPending, false);
    // The host may still read the result after the modal run returns: the deletion comes from
    // the event loop afterwards.
    if (guard->property(kEndWhenDone).toBool())
        guard->deleteLater();
}

void ChoiceQuestionDialog::endQuestion(QDialog *dialog)
{
    if (!dialog)
        return;
    if (isAnswerPending(dialog)) {
        dialog->setProperty(kEndWhenDone, true);
        dialog->hide();
        return;
    }
    delete dialog;
}

bool ChoiceQuestionDialog::isAnswerPending(const QDialog *dialog)
{
    return dialog && dialog->property(kPending).toBool();
}

bool ChoiceQuestionDialog::isRunning(const QDialog *dialog)
{
    return dialog && dialog->property(kRunning).toBool();
}

int ChoiceQuestionDialog::runModal(QDialog *dialog, int (*baseExec)(QDialog *))
{
    if (isRunning(dialog)) {
        qWarning() << dialog->metaObject()->className() << "is still running; not run again";
        return -1;
    }
    QPointer<QDialog> guard(dialog);
    dialog->setProperty(kRunning, true);
    const int code = baseExec(dialog);
    if (guard)
        guard->setProperty(kRunning, false);
    return code;
}
