#include "correctdialog.h"

#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

CorrectDialog::CorrectDialog(QWidget *parent) : QDialog(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(QGuiApplication::primaryScreen()->geometry().size());
}

CorrectDialog::~CorrectDialog() = default;

QString CorrectDialog::closeText(int seconds)
{
    return QStringLiteral("%1(%2s)").arg(QStringLiteral("关闭")).arg(seconds);
}

QString CorrectDialog::soundPath(const QString &soundFile)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/") +
           QStringLiteral("resources/musics/") + soundFile;
}

void CorrectDialog::stopCountdown(QDialog *overlay)
{
    const int id = overlay->property("timerId").toInt();
    if (id > 0)
        overlay->killTimer(id);
    overlay->setProperty("timerId", 0);
}

void CorrectDialog::startCountdown(QDialog *overlay, QPushButton *closeButton)
{
    // A timer left running by an early hide (Esc, a close request) is replaced, so exactly one runs.
    stopCountdown(overlay);
    overlay->setProperty("timerId", overlay->startTimer(1000, Qt::PreciseTimer));
    overlay->setProperty("count", 5);
    if (closeButton)
        closeButton->setText(closeText(5));
}

void CorrectDialog::countdownTick(QDialog *overlay, QPushButton *closeButton)
{
    const int count = overlay->property("count").toInt();
    if (count > 0) {
        if (closeButton)
            closeButton->setText(closeText(count));
        overlay->setProperty("count", count - 1);
    } else {
        stopCountdown(overlay);
        overlay->hide();
    }
}

void CorrectDialog::showEvent(QShowEvent *event)
{
    startCountdown(this, pushButtonClose);
    emit soundRequested(soundPath(QStringLiteral("answerCorrect.mp3")));
    // Not QDialog's own handling: the overlay is not placed over its parent.
    QWidget::showEvent(event);
}

void CorrectDialog::timerEvent(QTimerEvent *)
{
    countdownTick(this, pushButtonClose);
}

void CorrectDialog::on_pushButtonClose_clicked()
{
    stopCountdown(this);
    hide();
}
