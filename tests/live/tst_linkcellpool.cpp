/*
 * Drives one LinkCellPool inside a plain top-level widget against a running lessonsim service,
 * checking how cells are handed out, laid out, freed, named and given photos. initTestCase
 * reroutes HttpUtil's userInfo and headPhoto replies from the Controller to whichever pool is
 * current, so each test's pool gets the replies its own addVideoWindow calls cause. init builds a
 * fresh window with a four-cell pool, empties the photo folder and clears the sim's request
 * records. cleanup checks the network is idle before the window, and the pool with it, goes.
 * Several tests call onUserInfo and onDownloadPhoto directly to control exactly what a reply
 * holds.
 */
#include "livetest.h"

#include "controllertest.h"
#include "core/controller.h"
#include "lessonsimtest.h"
#include "live/linkcellpool.h"
#include "live/usernamewidget.h"
#include "live/videolinkwheatwidget.h"
#include "service/headportraitutil.h"
#include "service/httputil.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

using namespace livetest;

// Set as the application's "channel" property; unifiedIdOf builds ids from it, e.g. uid 3000000000
// gives "lesson3101_3000000000_0", and nameAndPhotoFromService expects it as the live_room_id
// query value.
const QString kChannel = QStringLiteral("lesson3101");
// Each relayout step is this width, so cells sit side by side: from origin (10, 20) the second
// cell lands at x 10 + 160 = 170.
const QSize kCell(160, 120);

// A 32 by 32 square of one colour encoded as PNG, fed to onDownloadPhoto as a photo that decodes.
QByteArray pngBytes(const QColor &colour)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compared against defaultRoundPhoto to tell a delivered photo from the default one.
QImage shownPhoto(const VideoLinkWheatWidget *cell)
{
    return cell->labelHeadPhoto->pixmap(Qt::ReturnByValue).toImage();
}

// Rounded with radius 30, matching what a cell shows when it has no usable photo, so such a cell
// compares equal to it.
QImage defaultRoundPhoto()
{
    return HeadPortraitUtil::roundPixmap(VideoLinkWheatWidget::defaultPhoto(), 30).toImage();
}

// Reads one fully decoded query item, such as uIds or live_room_id, from a request recorded by
// lessonsim.
QString queryValue(const lessonsim::RecordedRequest &request, const char *key)
{
    return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace

// The link-mic cells of one live window against lessonsim as the service.
class TestLinkCellPool : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    std::unique_ptr<lessonsim::LessonSim> m_sim;
    // The pool is created with this window as parent, so resetting it deletes the pool too;
    // cleanup therefore only nulls m_pool.
    std::unique_ptr<QWidget> m_window;
    LinkCellPool *m_pool = nullptr;

    // A cell in use is named after its participant's unified id, so this lists the ids holding
    // cells in the pool's cell order.
    QStringList inUseNames() const
    {
        QStringList names;
        for (VideoLinkWheatWidget *cell : m_pool->cells())
            if (LinkCellPool::isInUse(cell))
                names.append(cell->objectName());
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        useConfigDir(m_config.path());
        QString error;
        m_sim = startLessonSimForProgram(nullptr, &error);
        QVERIFY2(m_sim, qPrintable(error));
        qApp->setProperty("channel", kChannel);
        Controller *controller = startController(m_config.path());
        controller->setLiveMode(4);
        // The Controller hands these replies to the live window of the lesson; here the pool
        // stands in for that window.
        HttpUtil *http = HttpUtil::getInstance();
        // Both Controller handlers are cut first so each reply reaches only the pool below.
        QObject::disconnect(http, &HttpUtil::userInfo, controller, nullptr);
        QObject::disconnect(http, &HttpUtil::headPhoto, controller, nullptr);
        // Between tests m_pool is null; the reply buffer is then deleted here so it does not leak.
        connect(http, &HttpUtil::userInfo, this, [this](QString &id, QByteArray *bytes) {
            if (m_pool)
                m_pool->onUserInfo(id, bytes);
            else
                delete bytes;
        });
        connect(http, &HttpUtil::headPhoto, this, [this](QString &id, QByteArray *bytes) {
            if (m_pool)
                m_pool->onDownloadPhoto(id, bytes);
            else
                delete bytes;
        });
    }

    void init()
    {
        // Every file check below expects only the photos the current test caused.
        QDir(LinkCellPool::photoFolder()).removeRecursively();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 600);
        // Four cells; fifthParticipantGetsNoCell depends on this count.
        m_pool = new LinkCellPool(m_window.get(), 4, kCell);
        m_window->show();
        // Request counts such as getUserInfo must not include those of earlier tests.
        m_sim->clearRecords();
    }

    void cleanup()
    {
        // Checked while the pool still exists; m_pool is then nulled before the window deletes it,
        // so a later reply goes to the deleting branch of the rerouted handlers.
        QVERIFY(networkIdle());
        m_pool = nullptr;
        m_window.reset();
    }

    void addRemoveAndLayout()
    {
        const QString a = LinkCellPool::unifiedIdOf(kChannel, 52002);
        const QString b = LinkCellPool::unifiedIdOf(kChannel, 52003);
        QVERIFY(m_pool->addVideoWindow(1, 0, a, "A", QString()));
        QVERIFY(m_pool->addVideoWindow(1, 0, b, "B", QString()));
        // A participant who has a cell keeps it; nothing else is taken.
        QVERIFY(!m_pool->addVideoWindow(1, 0, a, "A", QString()));
        QCOMPARE(inUseNames(), (QStringList{a, b}));

        // Cells in use are placed from the origin by the step: a at (10, 20), b at (10 + 160, 20).
        m_pool->relayout(QPoint(10, 20), QPoint(kCell.width(), 0));
        QCOMPARE(m_pool->cellOf(a)->pos(), QPoint(10, 20));
        QCOMPARE(m_pool->cellOf(b)->pos(), QPoint(170, 20));
        QVERIFY(m_pool->cellOf(b)->isVisible());
        UsernameWidget *tag = m_pool->cellOf(b)->usernameWidget();
        QVERIFY(tag && tag->isVisible());
        // The name tag is a separate widget placed in global coordinates over the cell's
        // bottom-left corner, its bottom edge on the cell's.
        QCOMPARE(tag->pos(), m_pool->cellOf(b)->mapToGlobal(QPoint(0, kCell.height() - tag->height())));

        // The engine finds each cell's native window through the Controller until it is freed.
        const WId bWin = m_pool->videoCellWinId(b);
        QVERIFY(bWin != 0);
        QCOMPARE(Controller::getInstance()->videoCellWinId(b), bWin);

        // Taken before removal so the freed widget itself can be checked afterwards.
        VideoLinkWheatWidget *aCell = m_pool->cellOf(a);
        QVERIFY(m_pool->removeVideoWindow(a));
        QVERIFY(!aCell->isVisible());
        QCOMPARE(aCell->objectName(), QStringLiteral("VideoCellWidget"));
        QCOMPARE(aCell->property("unifiedId").toString(), a);
        QVERIFY(!aCell->usernameWidget());
        QCOMPARE(m_pool->cells().last(), aCell);
        QCOMPARE(Controller::getInstance()->videoCellWinId(a), WId(0));
        QVERIFY(!m_pool->removeVideoWindow(a));

        // With a freed, b moves up to the origin.
        m_pool->relayout(QPoint(10, 20), QPoint(kCell.width(), 0));
        QCOMPARE(m_pool->cellOf(b)->pos(), QPoint(10, 20));

        // Frees every cell at once, emptying both the pool's and the Controller's window lookups.
        m_pool->removeAllChannelVideo();
        QVERIFY(inUseNames().isEmpty());
        QCOMPARE(Controller::getInstance()->videoCellWinId(b), WId(0));
        QCOMPARE(m_pool->videoCellWinId(b), WId(0));
        for (VideoLinkWheatWidget *cell : m_pool->cells())
            QVERIFY(!cell->isVisible());
    }

    void fifthParticipantGetsNoCell()
    {
        // Four participants take all four cells.
        for (quint32 uid = 1; uid <= 4; ++uid)
            QVERIFY(m_pool->addVideoWindow(1, uid, LinkCellPool::unifiedIdOf(kChannel, uid), "x", QString()));
        const QString fifth = LinkCellPool::unifiedIdOf(kChannel, 5);
        QVERIFY(!m_pool->addVideoWindow(1, 5, fifth, QString(), QString()));
        QVERIFY(!m_pool->cellOf(fifth));
        QCOMPARE(m_window->findChildren<UsernameWidget *>().size(), 4);
        QVERIFY(networkIdle());
        // Neither the four named participants nor the refused fifth caused a user-info request.
        QVERIFY(m_sim->requests("getUserInfo").isEmpty());
    }

    // While the live window is hidden no cell is visible, yet the cells in use stay taken.
    void hiddenWindowKeepsCellsInUse()
    {
        const QString a = LinkCellPool::unifiedIdOf(kChannel, 7);
        const QString b = LinkCellPool::unifiedIdOf(kChannel, 8);
        QVERIFY(m_pool->addVideoWindow(1, 7, a, "A", QString()));
        m_pool->relayout(QPoint(0, 0), QPoint(kCell.width(), 0));
        // Hiding the parent hides every cell with it.
        m_window->hide();
        QVERIFY(!m_pool->cellOf(a)->isVisible());
        // Added while hidden, b still takes a cell of its own rather than reusing a's.
        QVERIFY(m_pool->addVideoWindow(1, 8, b, "B", QString()));
        QCOMPARE(inUseNames(), (QStringList{a, b}));
        QVERIFY(m_pool->cellOf(a) != m_pool->cellOf(b));
        QCOMPARE(m_pool->cellOf(a)->usernameWidget()->labelUsername->text(), QStringLiteral("A"));
    }

    // Ids past the signed range name the cell and reach the service unchanged.
    void unsignedUid()
    {
        // Larger than the signed 32-bit maximum of 2147483647, so both the id and the uIds query
        // must carry it as unsigned digits.
        const quint32 uid = 3000000000u;
        const QString id = LinkCellPool::unifiedIdOf(kChannel, uid);
        QCOMPARE(id, QStringLiteral("lesson3101_3000000000_0"));
        // With an empty name the pool asks the service; exactly one getUserInfo request follows.
        QVERIFY(m_pool->addVideoWindow(1, uid, id, QString(), QString()));
        QTRY_COMPARE(m_sim->requests("getUserInfo").size(), 1);
        QCOMPARE(queryValue(m_sim->requests("getUserInfo").first(), "uIds"), QStringLiteral("3000000000"));
    }

    void nameAndPhotoFromService()
    {
        const QString id = LinkCellPool::unifiedIdOf(kChannel, 52002);
        QVERIFY(m_pool->addVideoWindow(1, 52002, id, QString(), QString()));
        VideoLinkWheatWidget *cell = m_pool->cellOf(id);
        QCOMPARE(cell->usernameWidget()->labelUsername->text(), QString());
        // Until the service replies the cell shows a blank name and the default photo.
        QCOMPARE(shownPhoto(cell), defaultRoundPhoto());

        QTRY_COMPARE(cell->usernameWidget()->labelUsername->text(), QStringLiteral("王小雨"));
        QCOMPARE(queryValue(m_sim->requests("getUserInfo").value(0), "live_room_id"), kChannel);
        // The downloaded photo is saved under the photo folder as the unified id plus ".png".
        QTRY_VERIFY(QFile::exists(LinkCellPool::photoFolder() + "/lesson3101_52002_0.png"));
        QTRY_VERIFY(shownPhoto(cell) != defaultRoundPhoto());

        // Muted and laid out so the screenshots show the tag's muted state on a visible cell.
        cell->usernameWidget()->setMicrophoneMute(true);
        m_pool->relayout(QPoint(0, 0), QPoint(kCell.width(), 0));
        const QString dir = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        QVERIFY(cell->grab().save(dir + "/linkcell.png"));
        QVERIFY(cell->usernameWidget()->grab().save(dir + "/linkcell-nametag.png"));
    }

    void namesArePlainAndElided_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("seven")  << "1234567"            << "1234567";
        // Past seven characters a name is cut to seven plus "...": the eleven-character "<img
        // src=a>" becomes "<img sr...".
        QTest::newRow("eight")  << "12345678"           << "1234567...";
        QTest::newRow("markup") << "<b>x"               << "<b>x";
        QTest::newRow("image")  << "<img src=a>"        << "<img sr...";
        QTest::newRow("empty")  << ""                   << "";
        // clang-format on
    }
    void namesArePlainAndElided()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString id = LinkCellPool::unifiedIdOf(kChannel, 9);
        // Every row adds with a non-empty name; the name under test is then set through
        // setUsername.
        QVERIFY(m_pool->addVideoWindow(1, 9, id, name.isEmpty() ? "-" : name, QString()));
        UsernameWidget *tag = m_pool->cellOf(id)->usernameWidget();
        tag->setUsername(name);
        QCOMPARE(tag->labelUsername->text(), shown);
        QCOMPARE(tag->labelUsername->textFormat(), Qt::PlainText);
    }

    // Profiles of other pupils come from their own messages: whatever they hold, nothing is
    // written outside tmp/ and a bad photo shows the default one.
    void hostileProfiles_data()
    {
        QTest::addColumn<QString>("unifiedId");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QString>("keptFile");
        QTest::addColumn<bool>("shownDefault");
        // Rows with PNG bytes differ only in their ids: quotes, slashes and dots are dropped from
        // the saved file name, e.g. "../../evil_2_0" becomes "evil_2_0.png" and "jpg/png_3_0"
        // becomes "jpgpng_3_0.png", while "../.." leaves no name, so its photo is shown but no
        // file is kept.
        const QByteArray png = pngBytes(Qt::red);
        // clang-format off
        QTest::newRow("quotes")         << "lesson\"3101'_1_0"      << ""                         << png                       << "lesson3101_1_0.png" << false;
        QTest::newRow("parent folders") << "../../evil_2_0"         << ""                         << png                       << "evil_2_0.png"       << false;
        QTest::newRow("only dots")      << "../.."                  << ""                         << png                       << ""                   << false;
        QTest::newRow("jpg in id")      << "jpg/png_3_0"            << ""                         << png                       << "jpgpng_3_0.png"     << false;
        // Bytes that are not a usable image, or none at all, keep no file and leave the default
        // photo shown.
        QTest::newRow("garbage bytes")  << "lesson3101_4_0"         << ""                         << QByteArray("\x89PNGjunk") << ""                   << true;
        QTest::newRow("empty bytes")    << "lesson3101_5_0"         << ""                         << QByteArray()              << ""                   << true;
        // Avatars with file or ftp schemes cause no download, so these cells keep the default
        // photo.
        QTest::newRow("file avatar")    << "lesson3101_6_0"         << "file:///etc/passwd"       << QByteArray()              << ""                   << true;
        QTest::newRow("ftp avatar")     << "lesson3101_7_0"         << "ftp://127.0.0.1/a.png"    << QByteArray()              << ""                   << true;
        // clang-format on
    }
    void hostileProfiles()
    {
        QFETCH(QString, unifiedId);
        QFETCH(QString, avatar);
        QFETCH(QByteArray, photo);
        QFETCH(QString, keptFile);
        QFETCH(bool, shownDefault);
        // Compared at the end: the test fails if any file outside the photo folder appeared or
        // went.
        const QStringList before = filesOutsideTmp();

        QVERIFY(m_pool->addVideoWindow(1, 0, unifiedId, "x", avatar));
        QVERIFY(networkIdle());
        QVERIFY(m_sim->requests("getHeadPhoto").isEmpty());
        // Handed straight to the pool: a name holding markup and quote characters, and the row's
        // avatar; no getHeadPhoto request may follow for any row.
        m_pool->onUserInfo(
            unifiedId,
            new QByteArray(QJsonDocument(QJsonObject{{"code", 0},
                                                     {"data", QJsonArray{QJsonObject{{"name", "<b>\"'"},
                                                                                     {"avatar", avatar}}}}})
                               .toJson()));
        QVERIFY(networkIdle());
        QVERIFY(m_sim->requests("getHeadPhoto").isEmpty());
        // Photo bytes are delivered when the row has some or when its avatar is empty; the file
        // and ftp rows get no photo at all.
        if (!photo.isEmpty() || avatar.isEmpty())
            m_pool->onDownloadPhoto(unifiedId, new QByteArray(photo));

        VideoLinkWheatWidget *cell = m_pool->cellOf(unifiedId);
        // The name is shown exactly as received.
        QCOMPARE(cell->usernameWidget()->labelUsername->text(), QStringLiteral("<b>\"'"));
        QCOMPARE(shownPhoto(cell) == defaultRoundPhoto(), shownDefault);
        const QStringList kept = QDir(LinkCellPool::photoFolder()).entryList(QDir::Files);
        QCOMPARE(kept, keptFile.isEmpty() ? QStringList() : QStringList{keptFile});
        QCOMPARE(filesOutsideTmp(), before);
    }

    // A reply that arrives after its participant left never lands on the next one's cell.
    void lateReplyIsDropped()
    {
        const QString a = LinkCellPool::unifiedIdOf(kChannel, 11);
        const QString b = LinkCellPool::unifiedIdOf(kChannel, 12);
        QVERIFY(m_pool->addVideoWindow(1, 0, a, "A", QString()));
        QVERIFY(m_pool->removeVideoWindow(a));
        QVERIFY(m_pool->addVideoWindow(1, 0, b, "B", QString()));
        // Both replies are for a, which no longer holds a cell: b keeps its name and default photo
        // and no file is written.
        m_pool->onUserInfo(a, new QByteArray(R"({"code":0,"data":[{"name":"Z","avatar":""}]})"));
        m_pool->onDownloadPhoto(a, new QByteArray(pngBytes(Qt::green)));
        QCOMPARE(m_pool->cellOf(b)->usernameWidget()->labelUsername->text(), QStringLiteral("B"));
        QCOMPARE(shownPhoto(m_pool->cellOf(b)), defaultRoundPhoto());
        QVERIFY(QDir(LinkCellPool::photoFolder()).entryList(QDir::Files).isEmpty());
    }

    void microphoneAndPainting()
    {
        const QString id = LinkCellPool::unifiedIdOf(kChannel, 13);
        // Added with 0 as first argument, unlike the other tests; the tag's background then
        // carries #0082f5.
        QVERIFY(m_pool->addVideoWindow(0, 0, id, "我", QString()));
        VideoLinkWheatWidget *cell = m_pool->cellOf(id);
        UsernameWidget *tag = cell->usernameWidget();
        QVERIFY(tag->widget->styleSheet().contains("#0082f5"));
        m_pool->setMicrophoneMute(id, true);
        QVERIFY(tag->labelMicrophone->styleSheet().contains("microphone-mute.png"));
        m_pool->setMicrophoneMute(id, false);
        QVERIFY(tag->labelMicrophone->styleSheet().contains("images/microphone.png"));

        m_pool->relayout(QPoint(0, 0), QPoint(kCell.width(), 0));
        // Updates turned off are turned back on by hiding and showing the cell again.
        m_pool->setVideoCellWidgetUpdateEnable(id, false);
        QVERIFY(!cell->updatesEnabled());
        cell->hide();
        cell->show();
        QVERIFY(cell->updatesEnabled());
    }
};

QTEST_MAIN(TestLinkCellPool)
#include "tst_linkcellpool.moc"
