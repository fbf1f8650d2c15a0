#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWidget>

// The native windows of the link-mic cells of both live windows, by the participant's unifiedId.
// The live windows publish their cells on the user-interface thread as they name and free them;
// the RTC callback handler looks them up on the SDK's thread to bind remote video.
class VideoCellTable
{
public:
    // The cell named unifiedId in the live window of liveMode (4 three-pane, 5 two-pane); 0 when
    // there is none or the mode has no live window.
    WId winId(int liveMode, const QString &unifiedId) const;
    // winId 0 frees the name.
    void set(int liveMode, const QString &unifiedId, WId winId);
    void clear(int liveMode);

private:
    QHash<QString, WId> *cellsOf(int liveMode);

    mutable QMutex m_mutex;
    QHash<QString, WId> m_threeSplitCells;
    QHash<QString, WId> m_twoSplitCells;
};
