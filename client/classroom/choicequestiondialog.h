#pragma once

#include "ui_choicequestiondialog.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

// The choice question with the options A to D, single choice (mode 0) or multiple choice (mode 1).
// It grades the answer locally, posts the coded answer and leaves the coins granted for it in its
// dynamic property "acquireCoin"; its modal run ends with 1 (right), 0 (wrong) or rejected.
//
// The answer record shared by the three question dialogs lives here as static functions
// (submission, ending a question), so that each dialog keeps only its own form; grading and coding
// need no widget and are plain functions (questionanswer.h).
//
// A question can end ("PROBLEM_END") while a submission waits for its answer post in a nested
// event loop. Hosts therefore end a question dialog with endQuestion(), which defers the deletion
// of a dialog with a pending submission until that submission has finished, and keep the dialog in
// a QPointer across exec(). A dialog that is deleted outright is never written to afterwards.
// A dialog whose modal run is still on the stack (isRunning()) is not run again: a new question is
// shown in a new dialog.
class ChoiceQuestionDialog : public QDialog, public Ui::ChoiceQuestionDialog
{
    Q_OBJECT

public:
    explicit ChoiceQuestionDialog(QWidget *parent = nullptr);
    ~ChoiceQuestionDialog() override;

    void setOptionCount(int count);
    void setOptions(const QStringList &options);
    void setType(int mode);

    int type() const { return m_mode; }
    QStringList selection() const { return m_selection; }

    // Refuses (returns -1) while an earlier modal run of this dialog is still on the stack.
    int exec() override;
    bool isRunning() const { return isRunning(this); }

    // Shared answer record (grading and coding: questionanswer.h).
    // The submission after grading: sets "respondence", ends the modal run with the graded code,
    // stores "duration" and "select", posts the answer and keeps "acquireCoin" from the reply.
    static void submitAnswer(QDialog *dialog, bool right, const QString &select);
    // Ends the question for a dialog: deletes it now, or, while its submission waits for the
    // answer post, hides it and deletes it once that submission has finished.
    static void endQuestion(QDialog *dialog);
    static bool isAnswerPending(const QDialog *dialog);
    static bool isRunning(const QDialog *dialog);
    // QDialog::exec without recursion; used by the three dialogs' exec().
    static int runModal(QDialog *dialog, int (*baseExec)(QDialog *));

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
};
