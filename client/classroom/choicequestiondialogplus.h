#pragma once

#include "ui_choicequestiondialogplus.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

class AnswerSubmission;
class QLabel;
class QPushButton;

// The choice question with up to eight options (A to H), any number of which may be checked. The
// option buttons are made from the question's options, so one dialog serves one question. It
// shares the answer record of the question dialogs (AnswerSubmission).
class ChoiceQuestionDialogPlus : public QDialog, public Ui::ChoiceQuestionDialogPlus
{
    Q_OBJECT

public:
    // Without a submission object the dialog makes its own.
    ChoiceQuestionDialogPlus(QWidget *parent, int count, QStringList options,
                             AnswerSubmission *submission = nullptr);
    ~ChoiceQuestionDialogPlus() override;

    QStringList selection() const { return m_stringList; }
    QList<QPushButton *> optionButtons() const { return m_optionButtons; }
    QPushButton *submitButton() const { return m_submitButton; }
    QLabel *titleLabel() const { return m_titleLabel; }
    AnswerSubmission *submission() const { return m_submission; }
    // Readies the dialog for a new question: the option buttons take the texts of options, and
    // nothing is chosen. Refused (false) for another number of options, whose buttons this dialog
    // does not have.
    bool setOptions(const QStringList &options);

    // Makes the dialog's own native window now, ahead of its first show (which would make it then).
    // Unlike winId(), it leaves the parent's other widgets as they are.
    void prepareWindow() { create(); }
    // Refuses (returns -1) while an earlier modal run of this dialog is still on the stack.
    int exec() override;
    bool isRunning() const;

protected:
    bool event(QEvent *event) override;

private:
    void optionClicked(QPushButton *button);
    void submit();
    void updateSubmitButton();

    QStringList m_stringList;
    QPushButton *m_submitButton = nullptr;
    QList<QPushButton *> m_optionButtons;
    QLabel *m_titleLabel = nullptr;
    AnswerSubmission *m_submission = nullptr;
};
