#pragma once

#include "ui_interactiveinviteddialog.h"

#include <QDialog>

class QAction;

// The full-screen link-mic offer with a one-second countdown on its button: mode 0 is the teacher's
// single invitation ("同意"), mode 1 a hands-up call ("举手"). The live window that owns it fills it,
// starts the countdown and shows it (or calls showOffer for all of that); the dialog then acts on the
// pupil's answer or its own run-out and sends the pupil's message through the Controller.
//
// A countdown of N seconds runs out at the (N+1)-th tick. An offer hidden from outside (the teacher
// withdrew it, the pupil left the lesson) stops its countdown and declines nothing; a run-out after
// the lesson's engine is gone sends nothing either.
class InteractiveInvitedDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InteractiveInvitedDialog(QWidget *parent = nullptr);
    ~InteractiveInvitedDialog() override;

    // 0 single invitation, 1 hands-up call; sets the mode's default body and button text (10 s).
    // Any other value is only stored.
    void setMode(int mode);
    int mode() const { return m_mode; }
    void setTitle(const QString &text);
    // Plain or rich text.
    void setContent(const QString &text);
    // Starts (or restarts) the countdown of seconds and clears the answer.
    void startCountdown(int seconds);
    // The whole offer as the live windows make it: mode, title and body for videoType (1 voice,
    // 2 video; another value keeps the title and the mode's body), the countdown, the primary
    // screen's size, shown without modality.
    void showOffer(int mode, int videoType, int seconds);

    // Seconds the button shows next; whether the current offer has been answered, has run out or
    // was withdrawn.
    int secondsLeft() const;
    bool isAnswered() const { return m_answered; }
    bool isCountingDown() const { return countdownTimerId() != 0; }

public slots:
    void on_pushButtonDone_clicked();
    void on_pushButtonClose_clicked();

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int countdownTimerId() const;
    void stopCountdown();
    void showButtonSeconds(int seconds);
    // Marks the offer answered, stops the countdown and hides the dialog.
    void finish();
    void showDeclinedNotice();

    Ui::InteractiveInvitedDialog ui;
    int m_mode = 0;
    bool m_answered = false;
    QAction *m_returnAction = nullptr;
    QAction *m_enterAction = nullptr;
    QAction *m_escAction = nullptr;
};
