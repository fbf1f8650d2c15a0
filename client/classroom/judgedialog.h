#pragma once

#include "ui_judgedialog.h"

#include <QDialog>
#include <QString>

// The true/false question: the pupil picks true ("T") or false ("F") and submits. It keeps the
// answer record of ChoiceQuestionDialog (submission, endQuestion); it cannot be dragged.
class JudgeDialog : public QDialog, public Ui::JudgeDialog
{
    Q_OBJECT

public:
    explicit JudgeDialog(QWidget *parent = nullptr);
    ~JudgeDialog() override;

    QString answer() const { return m_answer; }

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
};
