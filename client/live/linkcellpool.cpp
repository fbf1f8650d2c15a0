/*
 * Keeps a fixed list of video cells for one live window and hands them to link-mic participants by
 * unified id. addVideoWindow takes a free cell, publishes its native window id to the LiveHost and
 * fills its name tag and photo; removeVideoWindow and removeAllChannelVideo free cells again.
 * Which participant a cell carries lives in the cell's own dynamic properties and object name, not
 * in a separate table. Names and photo addresses are cached per unified id in m_profiles, and
 * missing ones are requested from HttpUtil, whose replies come back through onUserInfo and
 * onDownloadPhoto. Downloaded photos are decoded in memory, checked for size and kept as files in
 * photoFolder.
 */
#include "linkcellpool.h"

#include "kit/session.h"
#include "livehost.h"
#include "live/usernamewidget.h"
#include "live/videolinkwheatwidget.h"
#include "service/httputil.h"
#include "service/jsonutil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include <memory>

namespace {

// kUnifiedId keeps the id as a property that freeCell does not reset, unlike the object name,
// which goes back to kFreeName.
const char *const kInUse = "visiable";
const char *const kUnifiedId = "unifiedId";
const char *const kFreeName = "VideoCellWidget";
// A photo is shown 60 px wide; anything far larger is not a photo we want to decode.
const int kMaxPhotoSide = 4096;

QString appProperty(const char *name)
{
    // An unset application property reads as an empty string.
    return QCoreApplication::instance()->property(name).toString();
}

} // namespace

LinkCellPool::LinkCellPool(QWidget *window, int liveMode, QSize cellSize)
    : QObject(window), m_window(window), m_liveMode(liveMode), m_cellSize(cellSize)
{
    for (int i = 0; i < kCellCount; ++i) {
        // The cells and the pool itself are children of window, so the window deletes them.
        auto *cell = new VideoLinkWheatWidget(window);
        cell->setFixedSize(cellSize);
        cell->hide();
        m_cells.append(cell);
    }
}

LinkCellPool::~LinkCellPool()
{
    // Publishes 0 for every cell still in use, withdrawing its native window from the host;
    // nothing happens without a host.
    LiveHost *host = LiveHost::get();
    if (!host)
        return;
    for (VideoLinkWheatWidget *cell : qAsConst(m_cells)) {
        if (isInUse(cell))
            host->setVideoCellWinId(m_liveMode, cell->objectName(), 0);
    }
}

bool LinkCellPool::isInUse(const QWidget *cell)
{
    return cell->property(kInUse).toBool();
}

QString LinkCellPool::unifiedIdOf(const QString &channel, quint32 uid)
{
    return QStringLiteral("%1_%2_0").arg(channel).arg(uid);
}

int LinkCellPool::inUseCount() const
{
    return int(std::count_if(m_cells.begin(), m_cells.end(), [](QWidget *c) { return isInUse(c); }));
}

VideoLinkWheatWidget *LinkCellPool::cellOf(const QString &unifiedId) const
{
    // Only cells in use are compared, so an id never matches a free cell renamed to kFreeName.
    if (unifiedId.isEmpty())
        return nullptr;
    for (VideoLinkWheatWidget *cell : m_cells) {
        if (isInUse(cell) && cell->objectName() == unifiedId)
            return cell;
    }
    return nullptr;
}

bool LinkCellPool::addVideoWindow(int styleType, quint32 uid, const QString &unifiedId,
                                  const QString &username, const QString &avatar)
{
    qDebug() << "增加一个视频窗口";
    // A duplicate id is refused before any cell is taken, so one participant never holds two
    // cells.
    if (unifiedId.isEmpty() || cellOf(unifiedId))
        return false;
    // Freed cells are moved to the end of the list, so this first free cell comes right after the
    // cells in use.
    auto free = std::find_if(m_cells.begin(), m_cells.end(), [](QWidget *c) { return !isInUse(c); });
    if (free == m_cells.end())
        return false;
    VideoLinkWheatWidget *cell = *free;
    cell->setObjectName(unifiedId);
    cell->setProperty(kUnifiedId, unifiedId);
    cell->setProperty(kInUse, true);
    if (LiveHost *host = LiveHost::get())
        host->setVideoCellWinId(m_liveMode, unifiedId, cell->winId());

    if (!username.isEmpty())
        rememberProfile(unifiedId, username, avatar);
    // value() returns a default Profile without inserting one, so an unknown participant has no
    // entry until the service answers.
    const Profile known = m_profiles.value(unifiedId);
    auto *tag = new UsernameWidget(m_window);
    tag->setUsername(known.name);
    tag->setStyleType(styleType);
    cell->setUsernameWidget(tag);
    cell->setPhotoPixmap(known.photo);

    // There are three cases. A participant never looked up gets a user-info request. A known one
    // without a photo and not yet tried gets only a photo fetch. Otherwise the cached name and
    // photo already shown are enough.
    if (!known.known) {
        QString id = unifiedId;
        HttpUtil::getInstance()->getUserInfo(id, QStringLiteral("%1?uIds=%2&live_room_id=%3")
                                                     .arg(appProperty("userInfoUrl"))
                                                     .arg(uid)
                                                     .arg(Session::channel()));
    } else if (known.photo.isNull() && !known.photoTried) {
        requestPhoto(unifiedId, known.avatar);
    }
    qDebug() << "增加一个视频窗口 结束" << unifiedId << username;
    return true;
}

LinkCellPool::Profile &LinkCellPool::profileOf(const QString &unifiedId)
{
    // A lesson has a handful of speakers; a table that grows beyond that is started afresh.
    if (!m_profiles.contains(unifiedId) && m_profiles.size() >= kMaxProfiles)
        m_profiles.clear();
    // Example: with 64 ids stored, a 65th new id empties the table and then becomes its only
    // entry; an id already present never clears it.
    return m_profiles[unifiedId];
}

void LinkCellPool::rememberProfile(const QString &unifiedId, const QString &username, const QString &avatar)
{
    if (unifiedId.isEmpty() || username.isEmpty())
        return;
    Profile &profile = profileOf(unifiedId);
    // A changed photo address drops the old photo and allows one new fetch.
    if (profile.avatar != avatar) {
        profile.photo = QPixmap();
        profile.photoTried = false;
    }
    profile.name = username;
    profile.avatar = avatar;
    profile.known = true;
}

void LinkCellPool::freeCell(VideoLinkWheatWidget *cell)
{
    // The host is told only for a cell in use, and while the object name is still the unified id,
    // before the rename below.
    if (isInUse(cell))
        if (LiveHost *host = LiveHost::get())
            host->setVideoCellWinId(m_liveMode, cell->objectName(), 0);
    cell->hide();
    cell->setProperty(kInUse, false);
    cell->setObjectName(QLatin1String(kFreeName));
    if (UsernameWidget *tag = cell->usernameWidget()) {
        tag->hide();
        // The tag is released and the cell's pointer cleared, so relayout never reaches it again.
        tag->deleteLater();
        cell->setUsernameWidget(nullptr);
    }
    cell->setPhotoPixmap(QPixmap());
}

bool LinkCellPool::removeVideoWindow(const QString &unifiedId)
{
    VideoLinkWheatWidget *cell = cellOf(unifiedId);
    if (!cell)
        return false;
    qDebug() << "================移除视频窗口:==========" << unifiedId;
    // The index is taken before freeing. Moving the freed cell to the end keeps the cells in use
    // at the front in order: removing B from [A, B, C, free] gives [A, C, free, B].
    const int index = m_cells.indexOf(cell);
    freeCell(cell);
    m_cells.move(index, m_cells.size() - 1);
    qDebug() << "移除" << index << "号位置";
    return true;
}

void LinkCellPool::removeAllChannelVideo()
{
    // The end of a round or of the lesson: the next speakers are looked up afresh.
    m_profiles.clear();
    for (VideoLinkWheatWidget *cell : qAsConst(m_cells)) {
        qDebug() << "================removeAllChannelVideo移除视频窗口:==========" << cell->objectName();
        freeCell(cell);
    }
}

WId LinkCellPool::videoCellWinId(const QString &unifiedId) const
{
    VideoLinkWheatWidget *cell = cellOf(unifiedId);
    // A cell in use already has its native window from addVideoWindow.
    return cell ? cell->winId() : 0;
}

void LinkCellPool::setVideoCellWidgetUpdateEnable(const QString &unifiedId, bool enable)
{
    qDebug() << "=======================setVideoCellWidgetUpdateEnable=========================";
    if (VideoLinkWheatWidget *cell = cellOf(unifiedId)) {
        qDebug() << "=================unifiedId:" << unifiedId << "enable:" << enable;
        cell->setUpdatesEnabled(enable);
    }
}

void LinkCellPool::setMicrophoneMute(const QString &unifiedId, bool mute)
{
    if (VideoLinkWheatWidget *cell = cellOf(unifiedId))
        cell->setMicrophoneMute(mute);
}

void LinkCellPool::onUserInfo(const QString &unifiedId, QByteArray *bytes)
{
    // The reply is owned from here and deleted on every return, including when it is dropped.
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "LinkCellPool::onUserInfo" << unifiedId;
    VideoLinkWheatWidget *cell = cellOf(unifiedId);
    // A participant removed before the answer arrived has no cell, and the answer is discarded
    // unparsed.
    if (!cell || !reply)
        return;
    QVariantMap info;
    const bool parsed = JsonUtil::getUserInfo(*reply, info);
    const QString name = info.value(QStringLiteral("name")).toString();
    const QString avatar = info.value(QStringLiteral("avatar")).toString();
    if (UsernameWidget *tag = cell->usernameWidget())
        tag->setUsername(name);
    if (!parsed)
        return;
    // The answer counts also when it names nobody: the participant is not asked for again.
    Profile &profile = profileOf(unifiedId);
    // Same reset rule as rememberProfile: a new photo address allows a new fetch.
    if (profile.avatar != avatar) {
        profile.photo = QPixmap();
        profile.photoTried = false;
    }
    profile.name = name;
    profile.avatar = avatar;
    profile.known = true;
    // Fetched each time the service answers, whatever photoTried says.
    requestPhoto(unifiedId, avatar);
}

void LinkCellPool::requestPhoto(const QString &unifiedId, const QString &avatar)
{
    auto known = m_profiles.find(unifiedId);
    // photoTried is set before the address check, so a refused address is not asked for again;
    // when there is no profile entry, nothing is marked.
    if (known != m_profiles.end())
        known->photoTried = true;
    if (!isAcceptedPhotoUrl(avatar)) {
        if (!avatar.isEmpty())
            qWarning() << "头像地址被拒绝" << unifiedId;
        return;
    }
    QString id = unifiedId;
    HttpUtil::getInstance()->getHeadPhoto(id, avatar);
}

void LinkCellPool::onDownloadPhoto(const QString &unifiedId, QByteArray *bytes)
{
    std::unique_ptr<QByteArray> reply(bytes);
    qDebug() << "LinkCellPool::onDownloadPhoto" << unifiedId << (reply ? reply->size() : 0) << "bytes";
    VideoLinkWheatWidget *cell = cellOf(unifiedId);
    if (!cell || !reply)
        return;
    QByteArray format;
    // format is filled only for an accepted picture, and it names the file extension below.
    const QPixmap photo = decodePhoto(*reply, &format);
    if (!photo.isNull()) {
        // The file is named from the kUnifiedId property, which equals unifiedId for a cell in
        // use.
        keepPhotoFile(cell->property(kUnifiedId).toString(), *reply, format);
        auto known = m_profiles.find(unifiedId);
        if (known != m_profiles.end())
            known->photo = photo;
    }
    // A failed decode puts a null pixmap on the cell and stores no photo in the profile.
    cell->setPhotoPixmap(photo);
}

bool LinkCellPool::isAcceptedPhotoUrl(const QString &url)
{
    return HttpUtil::isFetchablePhotoUrl(url);
}

QString LinkCellPool::photoFileBaseName(const QString &unifiedId)
{
    QString name;
    // Keeps only ASCII letters, digits, '_' and '-'. "ch.1/7_0" becomes "ch17_0", so no separator
    // or dot reaches the file name and the file stays directly in photoFolder.
    for (const QChar c : unifiedId) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '-')
            name.append(c);
    }
    return name;
}

QString LinkCellPool::photoFolder()
{
    // Relative to the executable's folder, not to the working directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tmp");
}

QPixmap LinkCellPool::decodePhoto(const QByteArray &bytes, QByteArray *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header before any pixels are decoded, so an oversized picture
    // is rejected without decoding it. A format that reports no valid size is rejected too.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide)
        return QPixmap();
    if (format)
        *format = reader.format();
    return QPixmap::fromImage(reader.read());
}

void LinkCellPool::keepPhotoFile(const QString &unifiedId, const QByteArray &bytes, const QByteArray &format)
{
    const QString base = photoFileBaseName(unifiedId);
    if (base.isEmpty())
        return;
    const QString folder = photoFolder();
    QDir().mkpath(folder);
    // "jpeg" is written as "jpg"; any other format name is filtered like an id, and an empty
    // result falls back to "img".
    const QString extension =
        format == "jpeg" ? QStringLiteral("jpg") : photoFileBaseName(QString::fromLatin1(format));
    QSaveFile file(folder + QLatin1Char('/') + base + QLatin1Char('.') +
                   (extension.isEmpty() ? QStringLiteral("img") : extension));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves any earlier file in place; each failure is logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qWarning() << "打开文件失败" << file.fileName();
}

void LinkCellPool::relayout(const QPoint &origin, const QPoint &step)
{
    qDebug() << "重新布局窗口";
    // k counts only cells in use: origin (10, 20) and step (0, 130) put the third such cell at
    // (10, 280).
    int k = 0;
    for (VideoLinkWheatWidget *cell : qAsConst(m_cells)) {
        if (!isInUse(cell))
            continue;
        cell->move(origin + step * k);
        cell->show();
        if (UsernameWidget *tag = cell->usernameWidget()) {
            // The tag goes to the cell's bottom-left corner in screen coordinates, lifted by its
            // own height so its bottom edge meets the cell's.
            tag->move(cell->mapToGlobal(QPoint(0, cell->height() - tag->height())));
            tag->show();
            // Raised so the tag stays above the cell.
            tag->raise();
        }
        ++k;
    }
    qDebug() << "当前视频的窗口数为:" << k;
}
