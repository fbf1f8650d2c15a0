#pragma once

#include "ui_judgedialog.h"

#include <QDialog>
#include <QString>

class AnswerSubmission;

// The true/false question: the pupil picks true ("T") or false ("F") and submits. It keeps the
// answer record of the question dialogs (AnswerSubmission); it cannot be dragged.
class JudgeDialog : public QDialog, public Ui::JudgeDialog
{
    Q_OBJECT

public:
    // Without a submission object the dialog makes its own.
    explicit JudgeDialog(QWidget *parent = nullptr, AnswerSubmission *submission = nullptr);
    ~JudgeDialog() override;

    QString answer() const { return m_answer; }
    AnswerSubmission *submission() const { return m_submission; }

    // Makes the dialog's own native window now, ahead of its first show (which would make it then).
    // Unlike winId(), it leaves the parent's other widgets as they are.
    void prepareWindow() { create(); }
    // Refuses (returns -1) while an earlier modal run of this dialog is still on the stack.
    int exec() override;
    bool isRunning() const;

public slots:
    void on_pushButtonIncorrect_clicked();
    void on_pushButtonCorrect_clicked();
    void on_pushButtonSubmit_clicked();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateSubmitButton();

    QString m_answer;
    AnswerSubmission *m_submission = nullptr;
};
