/*
 * Builds the speaking-participant window from its Designer form as a frameless dialog that shows
 * without taking focus, and fills its photo and name labels.
 */
#include "speakingwidget.h"

#include "service/headportraitutil.h"
#include "kit/windowlook.h"

#include <QPixmap>

static void initSpeakingResources()
{
    Q_INIT_RESOURCE(livewidgets);
}

SpeakingWidget::SpeakingWidget(QWidget *parent) : QWidget(parent)
{
    initSpeakingResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
    labelUsername->setTextFormat(Qt::PlainText);
}

void SpeakingWidget::setPhoto(QString path)
{
    const QPixmap photo(path);
    if (!photo.isNull())
        labelPhoto->setPixmap(HeadPortraitUtil::roundPixmap(photo, 30));
}

void SpeakingWidget::setName(QString name)
{
    // The name is elided to the label's width at the moment of the call. A name set before the
    // label gets its final size stays cut to the earlier width.
    labelUsername->setText(
        labelUsername->fontMetrics().elidedText(name, Qt::ElideRight, labelUsername->width()));
}
