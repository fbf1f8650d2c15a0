/*
 * Keeps one unifiedId-to-WId map per live mode behind a single mutex, so lookups from the SDK
 * thread and updates from the user-interface thread are serialised. cellsOf picks the map and
 * returns null for other modes, which makes the calls no-ops or return 0.
 */
#include "videocelltable.h"

#include "kit/session.h"

QHash<QString, WId> *VideoCellTable::cellsOf(int liveMode)
{
    switch (liveModeOf(liveMode)) {
    case LiveMode::ThreePane:
        return &m_threeSplitCells;
    case LiveMode::TwoPane:
        return &m_twoSplitCells;
    case LiveMode::Unknown:
        break;
    }
    return nullptr;
}

WId VideoCellTable::winId(int liveMode, const QString &unifiedId) const
{
    QMutexLocker lock(&m_mutex);
    // The const_cast is needed only because cellsOf is non-const; the map is only read here.
    const QHash<QString, WId> *cells = const_cast<VideoCellTable *>(this)->cellsOf(liveMode);
    // An unknown id gives 0, the same answer as a mode with no map.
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
