#pragma once

#include <QLabel>
#include <QPoint>

// One falling packet of the red-packet rain: a 500 x 400 label drawn with the raindrop image. It
// slides from a start to an end point and deletes itself when its fall ends.
class RaindropLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RaindropLabel(QWidget *parent = nullptr);

    void animateDrop(QPoint start, QPoint end, int duration);
};
