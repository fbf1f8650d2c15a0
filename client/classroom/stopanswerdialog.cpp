/*
 * Shows the screen-sized "answer stopped" overlay without taking focus. Every show restarts the
 * countdown shared with CorrectDialog and asks for its sound. The close button stops the countdown
 * and only hides the dialog, so it can be shown again.
 */
#include "stopanswerdialog.h"

#include "correctdialog.h"
#include "kit/windowlook.h"

#include <QGuiApplication>
#include <QScreen>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

StopAnswerDialog::StopAnswerDialog(QWidget *parent) : QDialog(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(QGuiApplication::primaryScreen()->geometry().size());
}

StopAnswerDialog::~StopAnswerDialog() = default;

void StopAnswerDialog::showEvent(QShowEvent *event)
{
    CorrectDialog::startCountdown(this, pushButtonClose);
    emit soundRequested(CorrectDialog::soundPath(QStringLiteral("stopAnswer.mp3")));
    QWidget::showEvent(event);
}

void StopAnswerDialog::timerEvent(QTimerEvent *)
{
    // Every timer event of this dialog is handed to CorrectDialog's countdown step.
    CorrectDialog::countdownTick(this, pushButtonClose);
}

void StopAnswerDialog::on_pushButtonClose_clicked()
{
    // The countdown is stopped before hiding, so no tick arrives while the dialog is hidden.
    CorrectDialog::stopCountdown(this);
    hide();
}
