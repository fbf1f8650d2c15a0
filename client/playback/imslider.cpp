/*
 * A press alone sets the value and signals it.
 */
#include "imslider.h"

#include <QMouseEvent>

ImSlider::ImSlider(QWidget *parent) : QSlider(parent)
{
}

void ImSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // Example: x=50 on a 200-pixel slider over 0 to 1000000 gives 250000; a value equal to the
    // current position emits nothing.
    const double fraction = width() > 0 ? double(event->pos().x()) / width() : 0.0;
    const int value = int(minimum() + double(maximum() - minimum()) * fraction);
    if (value != sliderPosition()) {
        setValue(value);
        emit sliderReleased();
    }
}
