#include "scrollarea.h"

#include <QDebug>

ScrollArea::ScrollArea(QWidget *parent) : QScrollArea(parent)
{
}

QString ScrollArea::sectionAt(int sum)
{
    if (sum < -430)
        return QStringLiteral("版本更新");
    if (sum < -260)
        return QStringLiteral("设备检测");
    // Back at the top the first section is the one in view, however the page got there (a jump
    // from far down passes no position in between).
    if (sum < -10 || sum >= 0)
        return QStringLiteral("系统设置");
    return QString();
}

void ScrollArea::scrollContentsBy(int dx, int dy)
{
    qDebug() << "==========dy===============" << dy;
    m_sum += dy;
    const QString section = sectionAt(m_sum);
    if (!section.isEmpty()) {
        qDebug() << "==========dy===============" << dy;
        emit updateButtonState(section);
    }
    QScrollArea::scrollContentsBy(dx, dy);
}
