#pragma once

#include "ui_choicequestiondialog.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

class AnswerSubmission;

// The choice question with the options A to D, single choice (mode 0) or multiple choice (mode 1).
// It keeps only its form and the pupil's choice; grading, the post and the outcome belong to the
// answer record it shares with the other question dialogs (AnswerSubmission). Its modal run ends
// with 1 (right), 0 (wrong) or rejected.
class ChoiceQuestionDialog : public QDialog, public Ui::ChoiceQuestionDialog
{
    Q_OBJECT

public:
    // Without a submission object the dialog makes its own.
    explicit ChoiceQuestionDialog(QWidget *parent = nullptr, AnswerSubmission *submission = nullptr);
    ~ChoiceQuestionDialog() override;

    void setOptionCount(int count);
    void setOptions(const QStringList &options);
    void setType(int mode);

    int type() const { return m_mode; }
    QStringList selection() const { return m_selection; }
    AnswerSubmission *submission() const { return m_submission; }

    // Makes the dialog's own native window now, ahead of its first show (which would make it then).
    // Unlike winId(), it leaves the parent's other widgets as they are.
    void prepareWindow() { create(); }
    // Refuses (returns -1) while an earlier modal run of this dialog is still on the stack.
    int exec() override;
    bool isRunning() const;

public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();
    void on_pushButtonSubmit_clicked();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<QPushButton *> optionButtons() const;
    void optionClicked(QPushButton *button, const QString &letter);
    void updateSubmitButton();

    QStringList m_selection;
    int m_mode = 0;
    AnswerSubmission *m_submission = nullptr;
};
