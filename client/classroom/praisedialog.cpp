#include "praisedialog.h"

#include "correctdialog.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMovie>
#include <QScreen>

PraiseDialog::PraiseDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(QGuiApplication::primaryScreen()->geometry().size());
    // A missing or unreadable file leaves the label empty; the dimming, sound and countdown stay.
    m_movie = std::make_unique<QMovie>(QCoreApplication::applicationDirPath() + QStringLiteral("/image/") +
                                       QStringLiteral("praise.gif"));
    label->setMovie(m_movie.get());
    // The animation runs only while the overlay is shown: decoding frames of a hidden one costs
    // the user-interface thread for nothing.
}

PraiseDialog::~PraiseDialog()
{
    label->setMovie(nullptr);
}

void PraiseDialog::showEvent(QShowEvent *event)
{
    if (m_movie->state() != QMovie::Running)
        m_movie->start();
    CorrectDialog::startCountdown(this, nullptr);
    emit soundRequested(CorrectDialog::soundPath(QStringLiteral("praise.mp3")));
    QWidget::showEvent(event);
}

void PraiseDialog::hideEvent(QHideEvent *event)
{
    m_movie->stop();
    QDialog::hideEvent(event);
}

void PraiseDialog::timerEvent(QTimerEvent *)
{
    CorrectDialog::countdownTick(this, nullptr);
}
