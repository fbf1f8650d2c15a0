/*
 * The wrong-answer overlay, sized to the whole virtual desktop and shown without taking focus.
 * Each show starts CorrectDialog's shared countdown on the close button and asks the host for the
 * mistake sound. Timer events advance that countdown, and the close button stops it and hides the
 * overlay.
 */
#include "mistakedialog.h"

#include "correctdialog.h"
#include "kit/windowlook.h"

#include <QGuiApplication>
#include <QScreen>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

MistakeDialog::MistakeDialog(QWidget *parent) : QDialog(parent)
{
    initClassroomResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(QGuiApplication::primaryScreen()->virtualGeometry().size());
}

MistakeDialog::~MistakeDialog() = default;

void MistakeDialog::setAnswer(const QString &answer)
{
    // For example, the answer "AC" reads "正确答案:AC".
    label_2->setText(QStringLiteral("%1:%2").arg(QStringLiteral("正确答案"), answer));
}

void MistakeDialog::showEvent(QShowEvent *event)
{
    CorrectDialog::startCountdown(this, pushButtonClose);
    emit soundRequested(CorrectDialog::soundPath(QStringLiteral("answerMistake.mp3")));
    QWidget::showEvent(event);
}

void MistakeDialog::timerEvent(QTimerEvent *)
{
    CorrectDialog::countdownTick(this, pushButtonClose);
}

void MistakeDialog::on_pushButtonClose_clicked()
{
    CorrectDialog::stopCountdown(this);
    hide();
}
