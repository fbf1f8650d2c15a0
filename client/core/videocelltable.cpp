#include "videocelltable.h"

QHash<QString, WId> *VideoCellTable::cellsOf(int liveMode)
{
    if (liveMode == 4)
        return &m_threeSplitCells;
    if (liveMode == 5)
        return &m_twoSplitCells;
    return nullptr;
}

WId VideoCellTable::winId(int liveMode, const QString &unifiedId) const
{
    QMutexLocker lock(&m_mutex);
    const QHash<QString, WId> *cells = const_cast<VideoCellTable *>(this)->cellsOf(liveMode);
    return cells ? cells->value(unifiedId, 0) : 0;
}

void VideoCellTable::set(int liveMode, const QString &unifiedId, WId winId)
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, WId> *cells = cellsOf(liveMode);
    if (!cells)
        return;
    if (winId == 0)
        cells->remove(unifiedId);
    else
        cells->insert(unifiedId, winId);
}

void VideoCellTable::clear(int liveMode)
{
    QMutexLocker lock(&m_mutex);
    if (QHash<QString, WId> *cells = cellsOf(liveMode))
        cells->clear();
}
