/*
 * Sets up a link-mic cell and its photo. A photo that fails to load, or a null pixmap, shows the
 * bundled default photo instead, and whichever picture is shown is cut round with a 30 px radius.
 * The microphone state is passed on to the attached name tag, which the cell holds only through a
 * guarded pointer.
 */
#include "videolinkwheatwidget.h"

#include "live/usernamewidget.h"
#include "service/headportraitutil.h"

#include <QPixmap>

static void initLiveResources()
{
    Q_INIT_RESOURCE(livewidgets);
}

namespace {

const int kPhotoRadius = 30;

} // namespace

VideoLinkWheatWidget::VideoLinkWheatWidget(QWidget *parent) : QWidget(parent)
{
    initLiveResources();
    setupUi(this);
    // Keeps the existing window flags and only adds the frameless hint.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

QPixmap VideoLinkWheatWidget::defaultPhoto()
{
    // Static, so it may run before any cell exists; for that reason it initialises the resources
    // itself.
    initLiveResources();
    return QPixmap(QStringLiteral(":/Vantrel/Resources/images/defaultPhoto.png"));
}

void VideoLinkWheatWidget::setPhoto(QString path)
{
    // QPixmap falls back to the content when the extension lies, so a PNG saved as ".jpg" loads.
    setPhotoPixmap(QPixmap(path));
}

void VideoLinkWheatWidget::setPhotoPixmap(const QPixmap &photo)
{
    const QPixmap shown = photo.isNull() ? defaultPhoto() : photo;
    labelHeadPhoto->setPixmap(HeadPortraitUtil::roundPixmap(shown, kPhotoRadius));
}

void VideoLinkWheatWidget::setMicrophoneMute(bool mute)
{
    // A name tag that was never attached, or has been deleted, leaves this call with nothing to
    // do.
    if (m_usernameWidget)
        m_usernameWidget->setMicrophoneMute(mute);
}

void VideoLinkWheatWidget::setPhotoVisible(int visible)
{
    if (visible == 0)
        labelHeadPhoto->show();
    else if (visible == 1)
        labelHeadPhoto->hide();
}

void VideoLinkWheatWidget::showEvent(QShowEvent *event)
{
    // Painting is turned back on each time the cell is shown, whatever turned it off before.
    setUpdatesEnabled(true);
    QWidget::showEvent(event);
}
