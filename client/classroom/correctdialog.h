#pragma once

#include "ui_correctdialog.h"

#include <QDialog>

class QPushButton;

// The screen-sized overlay after a right answer that earned no coins. It shows its picture, plays
// its sound and hides itself after a countdown of one-second steps that its close button shows
// ("关闭(5s)" ... "关闭(1s)"). The countdown of the overlay family (CorrectDialog, MistakeDialog,
// StopAnswerDialog, PraiseDialog) is kept here: the timer's id in the dynamic property "timerId",
// the steps still to go in "count".
class CorrectDialog : public QDialog, public Ui::CorrectDialog
{
    Q_OBJECT

public:
    explicit CorrectDialog(QWidget *parent = nullptr);
    ~CorrectDialog() override;

    // The family's steps: a fresh countdown of five (closeButton may be null), one tick, and the
    // close button.
    static void startCountdown(QDialog *overlay, QPushButton *closeButton);
    static void countdownTick(QDialog *overlay, QPushButton *closeButton);
    static void stopCountdown(QDialog *overlay);
    static QString closeText(int seconds);
    // The program folder's path of a file under "resources/musics/".
    static QString soundPath(const QString &soundFile);

signals:
    // Each show asks for the overlay's sound; the host plays it (through the engine while one
    // exists).
    void soundRequested(const QString &path);

public slots:
    void on_pushButtonClose_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
};
