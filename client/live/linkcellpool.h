#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class VideoLinkWheatWidget;

// The link-mic cells of one live window: four cells, created hidden and free as children of the
// window, handed to participants as they join and taken back as they leave. Cells in use form the
// front of the list, in the order they were taken. Each cell in use is published to the Controller
// under the live mode of its window, so the engine finds the native window to render into.
//
// A cell is in use exactly when its dynamic property "visiable" is true: visibility says nothing
// while the live window itself is hidden.
//
// The window lays the cells out (relayout) after adding and removing; everything runs on the
// user-interface thread.
class LinkCellPool : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCellCount = 4;

    LinkCellPool(QWidget *window, int liveMode, QSize cellSize);
    ~LinkCellPool() override;

    const QList<VideoLinkWheatWidget *> &cells() const { return m_cells; }
    QSize cellSize() const { return m_cellSize; }
    int inUseCount() const;
    VideoLinkWheatWidget *cellOf(const QString &unifiedId) const;

    // Takes the first free cell for unifiedId. Asks the service for the name and photo when
    // username is empty and the participant's profile is not known yet, otherwise fetches the photo
    // from avatar unless it is known. False when unifiedId has a cell already or no cell is free;
    // then nothing is requested. A participant's profile is kept for the lesson (bounded), so a
    // participant whose cell comes and goes is looked up once.
    bool addVideoWindow(int styleType, quint32 uid, const QString &unifiedId, const QString &username,
                        const QString &avatar);
    // Keeps a participant's name and photo address for a cell to come; nothing is requested.
    void rememberProfile(const QString &unifiedId, const QString &username, const QString &avatar);
    // Frees the cell of unifiedId and moves it to the end of the list. False when none carries it.
    bool removeVideoWindow(const QString &unifiedId);
    // Frees every cell and forgets the profiles kept so far.
    void removeAllChannelVideo();

    // 0 when no cell carries unifiedId.
    WId videoCellWinId(const QString &unifiedId) const;
    void setVideoCellWidgetUpdateEnable(const QString &unifiedId, bool enable);
    void setMicrophoneMute(const QString &unifiedId, bool mute);

    // Replies forwarded by the Controller; the pool owns bytes. Replies for a participant without a
    // cell are dropped.
    void onUserInfo(const QString &unifiedId, QByteArray *bytes);
    void onDownloadPhoto(const QString &unifiedId, QByteArray *bytes);

    // Cell k in use goes to origin + k * step in the window, its name tag under its bottom-left
    // corner on screen: a row for the three-pane window, a column for the two-pane window.
    void relayout(const QPoint &origin, const QPoint &step);

    static bool isInUse(const QWidget *cell);
    // "<channel>_<uid>_0".
    static QString unifiedIdOf(const QString &channel, quint32 uid);
    // The photo address rule of the service client (HttpUtil::isFetchablePhotoUrl).
    static bool isAcceptedPhotoUrl(const QString &url);
    // unifiedId reduced to [A-Za-z0-9_-]; empty when nothing is left.
    static QString photoFileBaseName(const QString &unifiedId);
    // The folder "tmp" beside the program.
    static QString photoFolder();
    // Decodes a downloaded photo in memory; null for anything that is not a picture of sane size.
    static QPixmap decodePhoto(const QByteArray &bytes, QByteArray *format = nullptr);

private:
    struct Profile
    {
        QString name;
        QString avatar;
        QPixmap photo;
        bool known = false;      // announced, or the service answered a look-up
        bool photoTried = false; // the photo was asked for (a refusal or failure is not repeated)
    };
    static constexpr int kMaxProfiles = 64;
    Profile &profileOf(const QString &unifiedId);
    void requestPhoto(const QString &unifiedId, const QString &avatar);
    void keepPhotoFile(const QString &unifiedId, const QByteArray &bytes, const QByteArray &format);
    void freeCell(VideoLinkWheatWidget *cell);

    QWidget *m_window;
    int m_liveMode;
    QSize m_cellSize;
    QList<VideoLinkWheatWidget *> m_cells;
    QHash<QString, Profile> m_profiles;
};
