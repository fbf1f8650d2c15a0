#include "raindroplabel.h"

#include <QPropertyAnimation>

// The images are compiled into this static library; nothing else would pull them in.
static void initClassroomResources()
{
    Q_INIT_RESOURCE(classroom);
}

RaindropLabel::RaindropLabel(QWidget *parent) : QLabel(parent)
{
    initClassroomResources();
    setFixedSize(500, 400);
    setStyleSheet(QStringLiteral(
        "background-color: transparent;image: url(:/Vantrel/Resources/images/redPacketraindRop.png);"));
}

void RaindropLabel::animateDrop(QPoint start, QPoint end, int duration)
{
    // Owned by the drop and freed when it stops, so neither outlives the other.
    auto *animation = new QPropertyAnimation(this, "pos", this);
    animation->setStartValue(start);
    animation->setEndValue(end);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::Linear);
    show();
    connect(animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
