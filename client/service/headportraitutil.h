#pragma once

#include <QObject>
#include <QPixmap>

// Circular avatars for the link-mic video cells.
class HeadPortraitUtil : public QObject
{
    Q_OBJECT

public:
    // source stretched to 2 x radius square and cut to the inscribed circle; transparent outside,
    // with a hard (one-bit) edge. A null source or a radius below 1 gives a null picture.
    static QPixmap roundPixmap(const QPixmap &source, int radius);
};
