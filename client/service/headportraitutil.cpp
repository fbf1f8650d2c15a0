/*
 * Cuts a picture into a round avatar by stretching it to a square and masking away everything
 * outside a filled circle.
 */
#include "headportraitutil.h"

#include <QBitmap>
#include <QPainter>

QPixmap HeadPortraitUtil::roundPixmap(const QPixmap &source, int radius)
{
    // Beyond this a square picture would overflow the paint engine's int geometry.
    constexpr int kMaxRadius = 8192;
    if (source.isNull() || radius < 1 || radius > kMaxRadius)
        return QPixmap();
    const QSize size(2 * radius, 2 * radius);

    // In a one-bit mask, white pixels are dropped and black ones kept, so only the black shape
    // painted below survives.
    QBitmap mask(size);
    mask.fill(Qt::white);
    {
        QPainter painter(&mask);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRect(QPoint(0, 0), size), 999, 999, Qt::AbsoluteSize);
    }

    QPixmap result = source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    result.setMask(mask);
    return result;
}
