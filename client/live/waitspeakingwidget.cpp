/*
 * Builds the waiting card. The animation is loaded from the image folder next to the executable
 * and started at once. The photo comes from the application property photoFilePath when the widget
 * is constructed.
 */
#include "waitspeakingwidget.h"

#include "service/headportraitutil.h"
#include "kit/windowlook.h"

#include <QCoreApplication>
#include <QMovie>
#include <QPixmap>

static void initWaitSpeakingResources()
{
    Q_INIT_RESOURCE(livewidgets);
}

WaitSpeakingWidget::WaitSpeakingWidget(QWidget *parent) : QWidget(parent)
{
    initWaitSpeakingResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    label->setTextFormat(Qt::PlainText);
    // The movie has this widget as its parent, so it is deleted with it. The empty format lets
    // QMovie detect the format from the file.
    m_movie = new QMovie(QCoreApplication::applicationDirPath() + QStringLiteral("/image/") +
                             QStringLiteral("waitSelect.gif"),
                         QByteArray(), this);
    labelGif->setMovie(m_movie);
    m_movie->start();
    setPhoto(QCoreApplication::instance()->property("photoFilePath").toString());
}

void WaitSpeakingWidget::setPhoto(QString path)
{
    // An empty path, or a file that does not load, keeps the current picture; no default is put in
    // its place.
    if (path.isEmpty())
        return;
    const QPixmap photo(path);
    if (!photo.isNull())
        labelPhoto->setPixmap(HeadPortraitUtil::roundPixmap(photo, 30));
}

void WaitSpeakingWidget::setName(QString name)
{
    label->setText(name);
}
