// The download, the message to the main program and the unpacking, against a loopback HTTP
// service, a local server standing for the main program and a scratch installation folder.
#include "../rar/packetwriter.h"
#include "httputil.h"
#include "packetserver.h"
#include "singleapplication.h"
#include "updatecontroller.h"
#include "updatelogic.h"
#include "versionupdatingwidget.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never equals any
// expected non-empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first. Returns false if the file cannot be opened or fewer
// bytes are written than given. The executable flag adds only the owner's execute bit to the
// permissions the file already has.
bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        return false;
    }
    if (executable) {
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    return true;
}

// Builds deterministic pseudo-random bytes from a fixed seed by shifting and xoring at each step.
// Such data barely compresses, which keeps the zip above the 1 MiB that initTestCase checks.
QByteArray noise(int size)
{
    QByteArray data(size, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Collects what the "main program" receives, one message per connection.
class MainProgramServer : public QObject
{
public:
    // Removes a leftover socket of the same name before listening, so a stale one from an earlier
    // run does not block listen.
    explicit MainProgramServer(const QString &name)
    {
        QLocalServer::removeServer(name);
        server.listen(name);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            // Drains every pending connection in one signal, because several may queue before the
            // slot runs. Bytes are gathered per socket in pending and become one message only when
            // that peer disconnects.
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                auto read = [this, socket] {
                    if (socket->bytesAvailable() > 0) {
                        pending[socket] += socket->readAll();
                    }
                };
                connect(socket, &QLocalSocket::readyRead, this, read);
                connect(socket, &QLocalSocket::disconnected, this, [this, socket, read] {
                    read();
                    messages << QString::fromUtf8(pending.take(socket));
                    socket->deleteLater();
                });
                // A client that wrote and closed before this slot ran is already unconnected here.
                // Its bytes are read and taken as its message at once, instead of waiting for
                // disconnected.
                read();
                if (socket->state() != QLocalSocket::ConnectedState) {
                    messages << QString::fromUtf8(pending.take(socket));
                    socket->deleteLater();
                }
            }
        });
    }
    QStringList messages;

private:
    QLocalServer server;
    // Holds partial bytes per open connection; take removes the entry when its message is
    // recorded.
    QHash<QLocalSocket *, QByteArray> pending;
};

// An https service on loopback with its own self-signed certificate.
struct TlsService
{
    bool start(const QString &folder, const QString &tag, const std::string &packet, int httpPort)
    {
        certificate = folder + "/" + tag + "-cert.pem";
        const QString key = folder + "/" + tag + "-key.pem";
        if (QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                          "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1",
                                          "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
            return false;
        }
        server = std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                      key.toLocal8Bit().constData());
        if (!server->is_valid()) {
            return false;
        }
        // Every path under /pkg/ gets the same packet bytes, whatever the file name; the lambda
        // holds its own copy of them.
        server->Get(R"(/pkg/.*)", [packet](const httplib::Request &, httplib::Response &res) {
            res.set_content(packet, "application/octet-stream");
        });
        server->Get(R"(/to-http/(.*))", [httpPort](const httplib::Request &req, httplib::Response &res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(httpPort) + "/pkg/" + req.matches[1].str());
        });
        // Binding happens on this thread, so the port is known before start returns; only the
        // listening loop runs on the background thread.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        return port > 0;
    }
    // Stops the listening loop before joining; without stop, join would wait on a loop that does
    // not end.
    ~TlsService()
    {
        if (server) {
            server->stop();
            thread.join();
        }
    }
    QString certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
};

QString expand(QString url, int http, int untrusted, int trusted, int refusing)
{
    url.replace("@H@", QString("http://127.0.0.1:%1").arg(http));
    url.replace("@S@", QString("https://127.0.0.1:%1").arg(untrusted));
    url.replace("@T@", QString("https://127.0.0.1:%1").arg(trusted));
    url.replace("@R@", QString("http://127.0.0.1:%1").arg(refusing));
    return url;
}

} // namespace

class TestUpdateController : public QObject
{
    Q_OBJECT

public:
    // The name comes from the SingleApplication in main; each run listens on it as the main
    // program.
    explicit TestUpdateController(const QString &serverName) : serverName(serverName) {}

private slots:
    void initTestCase();
    void downloadsAndUnpacks_data();
    void downloadsAndUnpacks();
    void failures_data();
    void failures();

private:
    // Holds the result of one run: the stack page shown when it ended (-1 until set) and every
    // message the main-program server received.
    struct Outcome
    {
        int page = -1;
        QStringList messages;
    };
    void prepareInstallation(const QString &folder, const QString &extractor);
    void run(const QString &url, qint64 fileSizeLimit, bool messageExpected, Outcome *outcome);

    QString serverName;
    // Loopback http service that holds the packet; the rows reach it through different paths in
    // their URLs.
    PacketServer http;
    // Holds both services' keys and certificates for the whole test case, so the trusted
    // certificate file is still there after initTestCase.
    QTemporaryDir certificateFolder;
    // Nobody vouches for this one's certificate: the download must not trust it.
    TlsService untrusted;
    // This one's certificate is added to the trusted authorities, as a real service's would be.
    TlsService trusted;
    // Holds the bytes every service serves, which the stored file is compared against.
    QByteArray packet;
    // Holds the contents of resources/big.bin in the packet, kept so the unpacked copy can be
    // checked byte for byte.
    QByteArray bigFile;
};

void TestUpdateController::initTestCase()
{
    // A file-size limit makes writes fail with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // 1,600,000 bytes of noise put the packet just over 1 MiB. Sizes are truncated to whole MB, so
    // the progress text reads 1MB/1MB, and the 256 KiB limit of the short-write row falls well
    // below the packet size.
    bigFile = noise(1600000);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("p.zip");
    // The packet holds a new main program with mode 0755, an image in a new subfolder and the big
    // file. It has no keep.txt, so that file's survival shows that unpacking adds files and does
    // not clear the folder.
    QVERIFY(writePacket(path, "zip",
                        {{"Vantrel", "new program", PacketEntry::File, {}, 0755},
                         {"image/new.png", "new image"},
                         {"resources/big.bin", bigFile}}));
    packet = readFile(path);
    QVERIFY(packet.size() > 1048576);
    http.setPacket(packet);

    // The https services take the http port so their /to-http route can redirect to it.
    QVERIFY(untrusted.start(certificateFolder.path(), "untrusted", packet.toStdString(), http.port()));
    QVERIFY(trusted.start(certificateFolder.path(), "trusted", packet.toStdString(), http.port()));
    // Replacing the process-wide default configuration makes later requests accept the trusted
    // service's certificate as an authority. The untrusted certificate is never added.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(trusted.certificate);
    QCOMPARE(authority.size(), 1);
    tls.addCaCertificate(authority.first());
    QSslConfiguration::setDefaultConfiguration(tls);
}

// Lays out an installed copy: an old executable main program, an unrelated file that must be kept,
// and an extractor chosen by the row. "real" copies the built Rar; "exit 1" and "crash" are
// scripts that fail or kill themselves with SIGSEGV; "not executable" lacks the execute bit. Any
// other value, such as "missing", leaves no Rar at all.
void TestUpdateController::prepareInstallation(const QString &folder, const QString &extractor)
{
    QVERIFY(writeFile(folder + "/Vantrel", "old program", true));
    QVERIFY(writeFile(folder + "/keep.txt", "kept"));
    if (extractor == "real") {
        QVERIFY(QFile::copy(VANTREL_OUT_DIR "/Rar", folder + "/Rar"));
    } else if (extractor == "exit 1") {
        QVERIFY(writeFile(folder + "/Rar", "#!/bin/sh\necho refused >&2\nexit 1\n", true));
    } else if (extractor == "crash") {
        QVERIFY(writeFile(folder + "/Rar", "#!/bin/sh\nkill -SEGV $$\n", true));
    } else if (extractor == "not executable") {
        QVERIFY(writeFile(folder + "/Rar", "#!/bin/sh\nexit 0\n"));
    }
}

void TestUpdateController::run(const QString &url, qint64 fileSizeLimit, bool messageExpected,
                               Outcome *outcome)
{
    // Created anew for each run on the application's server name, so only this run's messages are
    // collected; it is destroyed when run returns.
    MainProgramServer mainProgram(serverName);
    // The download is configured through application properties; packetName is derived from the
    // URL by the same function tst_updatelogic checks.
    qApp->setProperty("productId", "2");
    qApp->setProperty("packetUrl", url);
    qApp->setProperty("packetName", updatelogic::packetNameFromUrl(url));
    qApp->setProperty("nativeVersion", "1.0.0");
    qApp->setProperty("versionCode", "2.0.0");
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    // Page 4 and a zero bar clear what an earlier row left, so the finished check and the progress
    // values reflect this run only.
    window->setPage(4);
    window->progressBar->setValue(0);

    // The current file-size limit is saved so that only this run's download is limited; a
    // fileSizeLimit of 0 means no limit is set.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (fileSizeLimit > 0) {
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Only the stalled answer is meant to meet the transfer time-out, which is short for it alone:
    // every other download gets as long as the updater's own, so that a slow, busy machine's pause
    // between two blocks is not taken for a stall.
    HttpUtil::getInstance()->setTransferTimeout(url.contains(QLatin1String("/stall/")) ? 1500 : 30000);
    UpdateController::getInstance()->startDownload();
    // A successful update ends on page 3 and a failed one on page 6, as the two test functions
    // check.
    const auto finished = [window] {
        const int page = window->stackedWidget->currentIndex();
        return page == 3 || page == 6;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 30000);
    setrlimit(RLIMIT_FSIZE, &saved);
    outcome->page = window->stackedWidget->currentIndex();
    // The updater's send is blocking; this thread's event loop reads the message afterwards.
    if (messageExpected) {
        QTRY_VERIFY(!mainProgram.messages.isEmpty());
    }
    // Copied even when empty, so a failure row can check that nothing was sent.
    outcome->messages = mainProgram.messages;
}

void TestUpdateController::downloadsAndUnpacks_data()
{
    QTest::addColumn<QString>("url"); // @H@ is the http service, @T@ the trusted https one
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("lengthKnown");
    QTest::newRow("with a length") << "@H@/pkg/VantrelUpgrade.zip"
                                   << "VantrelUpgrade.zip" << true;
    QTest::newRow("without a length") << "@H@/chunked/VantrelUpgrade.zip"
                                      << "VantrelUpgrade.zip" << false;
    // Follows a redirect from http to http, unlike the https-to-http row in failures, which must
    // fail.
    QTest::newRow("redirect on the same scheme") << "@H@/redirect/VantrelUpgrade.zip"
                                                 << "VantrelUpgrade.zip" << true;
    // The query holds a slash, yet the stored name is just the decoded last path segment, with its
    // blank restored.
    QTest::newRow("encoded blank, query dropped") << "@H@/pkg/Vantrel%20Upgrade.zip?token=a/b"
                                                  << "Vantrel Upgrade.zip" << true;
    QTest::newRow("trusted https") << "@T@/pkg/VantrelUpgrade.zip"
                                   << "VantrelUpgrade.zip" << true;
}

void TestUpdateController::downloadsAndUnpacks()
{
    QFETCH(QString, url);
    QFETCH(QString, stored);
    QFETCH(bool, lengthKnown);
    QTemporaryDir folder;
    // Every row installs into a fresh folder, and the controller's install folder is switched to
    // it before the run.
    prepareInstallation(folder.path(), "real");
    UpdateController::setInstallDir(folder.path());

    Outcome outcome;
    // Port 0 fills @R@, which no row here uses.
    run(expand(url, http.port(), untrusted.port, trusted.port, 0), 0, true, &outcome);
    // A failed check inside run only returns from run, so the row must stop here too.
    if (QTest::currentTestFailed()) {
        return;
    }
    VersionUpdatingWidget *window = UpdateController::getInstance()->widget();
    QCOMPARE(outcome.page, 3);
    QCOMPARE(outcome.messages, QStringList{"onFinishedPackage"});
    if (url.startsWith("@H@")) {
        // Asked for as is, so that the announced length is the length of what is stored.
        QCOMPARE(http.lastHeader("Accept-Encoding"), std::string("identity"));
    }
    // The packet is stored under the decoded name and is identical to the served bytes, including
    // when the answer is chunked.
    QVERIFY(readFile(folder.filePath(stored)) == packet);
    QCOMPARE(readFile(folder.filePath("Vantrel")), QByteArray("new program"));
    QCOMPARE(readFile(folder.filePath("image/new.png")), QByteArray("new image"));
    QVERIFY(readFile(folder.filePath("resources/big.bin")) == bigFile);
    QCOMPARE(readFile(folder.filePath("keep.txt")), QByteArray("kept"));
    // Without a length the total is unknown, so the percentage and the size text are not checked.
    if (lengthKnown) {
        QCOMPARE(window->progressBar->value(), 100);
        QCOMPARE(window->label_5->text(), QString("1MB/1MB"));
    }
    // Only the unit is checked, because the rate depends on timing.
    QVERIFY(window->label_3->text().endsWith("KB/S"));
}

void TestUpdateController::failures_data()
{
    QTest::addColumn<QString>("url"); // as above; @S@ the untrusted https service, @R@ a refusing port
    QTest::addColumn<QString>("extractor");
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<bool>("downloaded"); // the packet is stored and the main program told

    const QString name = "VantrelUpgrade.zip";
    // Each row up to "name of a library" must fail before anything is kept, so no packet may
    // remain and no message may be sent.
    QTest::newRow("404") << "@H@/missing/" + name << "real" << qint64(0) << false;
    QTest::newRow("connection refused") << "@R@/pkg/" + name << "real" << qint64(0) << false;
    QTest::newRow("stalled") << "@H@/stall/" + name << "real" << qint64(0) << false;
    QTest::newRow("body shorter than announced") << "@H@/short/" + name << "real" << qint64(0) << false;
    QTest::newRow("empty body") << "@H@/empty/" + name << "real" << qint64(0) << false;
    QTest::newRow("redirect to ftp") << "@H@/redirect-ftp/" + name << "real" << qint64(0) << false;
    QTest::newRow("redirect to a file") << "@H@/redirect-file/" + name << "real" << qint64(0) << false;
    QTest::newRow("unverified TLS peer") << "@S@/pkg/" + name << "real" << qint64(0) << false;
    QTest::newRow("redirect from https to http") << "@T@/to-http/" + name << "real" << qint64(0) << false;
    QTest::newRow("not http") << "file:///etc/hostname"
                              << "real" << qint64(0) << false;
    // A 256 KiB limit is far below the packet size, so writing the packet fails partway with EFBIG
    // rather than a signal.
    QTest::newRow("short write") << "@H@/pkg/" + name << "real" << qint64(256 * 1024) << false;
    // A URL ending in / gives an empty name, and ".." or an encoded slash gives a path-like name.
    // The last four rows name files already installed, which must not be overwritten.
    QTest::newRow("name ends with /") << "@H@/pkg/"
                                      << "real" << qint64(0) << false;
    QTest::newRow("name ..") << "@H@/pkg/.."
                             << "real" << qint64(0) << false;
    QTest::newRow("name with encoded /") << "@H@/pkg/..%2FVantrel"
                                         << "real" << qint64(0) << false;
    QTest::newRow("name of the extractor") << "@H@/pkg/Rar"
                                           << "real" << qint64(0) << false;
    QTest::newRow("name of the main program") << "@H@/pkg/Vantrel"
                                              << "real" << qint64(0) << false;
    QTest::newRow("name of the updater") << "@H@/pkg/update"
                                         << "real" << qint64(0) << false;
    QTest::newRow("name of a library") << "@H@/pkg/libCorvast.so"
                                       << "real" << qint64(0) << false;
    // Here the extractor fails only after the packet is stored and the main program told, so these
    // rows expect both the message and the packet file.
    QTest::newRow("extractor exits 1") << "@H@/pkg/" + name << "exit 1" << qint64(0) << true;
    QTest::newRow("extractor crashes") << "@H@/pkg/" + name << "crash" << qint64(0) << true;
    QTest::newRow("extractor missing") << "@H@/pkg/" + name << "missing" << qint64(0) << true;
    QTest::newRow("extractor not executable") << "@H@/pkg/" + name << "not executable" << qint64(0) << true;
}

void TestUpdateController::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, extractor);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(bool, downloaded);
    QTemporaryDir folder;
    prepareInstallation(folder.path(), extractor);
    UpdateController::setInstallDir(folder.path());
    // Hidden entries are included, so a leftover temporary file whose name starts with a dot would
    // also show up in the comparison.
    QStringList before =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // The probe listens on a free loopback port and closes it when its scope ends, leaving a port
    // that refuses connections.
    int refusingPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        refusingPort = probe.serverPort();
    }
    url = expand(url, http.port(), untrusted.port, trusted.port, refusingPort);

    Outcome outcome;
    run(url, fileSizeLimit, downloaded, &outcome);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Every row must end on page 6, with the old main program untouched and no new image, whether
    // the download or the unpacking failed.
    QCOMPARE(outcome.page, 6);
    QCOMPARE(readFile(folder.filePath("Vantrel")), QByteArray("old program"));
    QVERIFY(!QFile::exists(folder.filePath("image/new.png")));
    QStringList after = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (downloaded) {
        QCOMPARE(outcome.messages, QStringList{"onFinishedPackage"});
        // A stored packet is the only new entry allowed.
        before << "VantrelUpgrade.zip";
    } else {
        QVERIFY(outcome.messages.isEmpty());
    }
    before.sort();
    after.sort();
    // No packet, and no half-written temporary file, is left behind by a failed download.
    QCOMPARE(after, before);
}

int main(int argc, char **argv)
{
    // The process id keeps this run's application and server names apart from any other run at the
    // same time.
    const QString tag = QString::number(getpid());
    SingleApplication app(argc, argv, "tst_updatecontroller-" + tag, "vantrel-tst-main-" + tag);
    // The test receives the server name the application reports, so MainProgramServer listens
    // where the updater sends.
    TestUpdateController test(app.serverName());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatecontroller.moc"
