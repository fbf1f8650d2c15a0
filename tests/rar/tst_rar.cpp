// The packet extractor, run as the updater runs it: Rar x <packet> <folder> -o+
#include "packetwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Registers the entry list so QFETCH can carry it as a column of test data.
Q_DECLARE_METATYPE(QList<PacketEntry>)

namespace {

// Outcome of one extractor run; the defaults of -1, CrashExit and empty output remain when the
// process did not finish in time.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString output;
};

// Starts the built extractor with merged stdout and stderr, so output holds both, and waits up to
// 60 seconds. On time-out the process is killed and the default Run comes back, whose CrashExit
// status fails every caller's NormalExit check.
Run runRar(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VANTREL_OUT_DIR "/Rar"), args);
    Run run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    run.status = p.exitStatus();
    run.output = QString::fromLocal8Bit(p.readAll());
    return run;
}

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first, then replaces whatever the file held.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every path below root with its content (or link target), to prove nothing changed.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included, so a dot file or special file the extractor creates
    // still changes the snapshot.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Keys are relative to root, so two snapshots of the same tree compare equal. A link
        // records its target text, a folder a fixed marker, and a file its content.
        files.insert(QDir(root).relativeFilePath(path),
                     info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                                      : (info.isDir() ? QByteArray("<dir>") : readFile(path)));
    }
    return files;
}

} // namespace

// Runs the extractor binary end to end on packets made by writePacket, each test inside its own
// temporary folder.
class TestRar : public QObject
{
    Q_OBJECT

private slots:
    void unpacksOverTheFolder_data();
    void unpacksOverTheFolder();
    void refusesHostilePackets_data();
    void refusesHostilePackets();
    void refusesBadPacketsAndCommandLines_data();
    void refusesBadPacketsAndCommandLines();
};

// One row per packet format the extractor must accept, covering every filter writePacket knows.
void TestRar::unpacksOverTheFolder_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("zip") << "zip";
    QTest::newRow("tar") << "tar";
    QTest::newRow("tar.gz") << "tgz";
    QTest::newRow("tar.bz2") << "tbz2";
    QTest::newRow("tar.xz") << "txz";
    QTest::newRow("tar.zst") << "tzst";
    QTest::newRow("tar.lz4") << "tlz4";
    QTest::newRow("tar.Z") << "tZ";
    QTest::newRow("7z") << "7z";
}

void TestRar::unpacksOverTheFolder()
{
    QFETCH(QString, format);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("install");
    // Two existing files: one the packet replaces, and one the packet does not name, which must be
    // left as it is.
    writeFile(folder + "/Vantrel", "old program");
    writeFile(folder + "/keep.txt", "untouched");
    // A 300000-byte body checks that a large entry is written back whole, both directly and
    // through a link.
    const QByteArray big(300000, 'x');
    const QString packet = tmp.filePath("packet." + format);
    // The entries cover an executable mode, an explicit folder, a nested file whose folders are
    // not listed, a name starting with "./", a two-step chain of links and a link into a folder
    // the packet also fills.
    QVERIFY(writePacket(packet, format,
                        {{"Vantrel", "new program", PacketEntry::File, {}, 0755},
                         {"resources/", {}, PacketEntry::Dir},
                         {"resources/musics/big.bin", big},
                         {"./image/new.png", "png"},
                         // A library's chain of links, and a link through a real folder, stay allowed.
                         {"libMirrow.so.1.2", "library"},
                         {"libMirrow.so.1", {}, PacketEntry::Symlink, "libMirrow.so.1.2"},
                         {"libMirrow.so", {}, PacketEntry::Symlink, "libMirrow.so.1"},
                         {"image/sounds", {}, PacketEntry::Symlink, "../resources/musics"}}));

    // A running program keeps its old file open: it must be replaced, not written in place.
    QFile running(folder + "/Vantrel");
    // The handle is opened before the run and read after it.
    QVERIFY(running.open(QIODevice::ReadOnly));

    // The same four arguments the updater passes: command, packet, destination and the overwrite
    // switch.
    const Run run = runRar({"x", packet, folder, "-o+"});
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));

    QCOMPARE(readFile(folder + "/Vantrel"), QByteArray("new program"));
    // The 0755 mode given in the packet must arrive as owner execute permission.
    QVERIFY(QFileInfo(folder + "/Vantrel").permissions() & QFileDevice::ExeOwner);
    QCOMPARE(readFile(folder + "/resources/musics/big.bin"), big);
    QCOMPARE(readFile(folder + "/image/new.png"), QByteArray("png"));
    QVERIFY(QFileInfo(folder + "/libMirrow.so").isSymLink());
    // Both links of the chain resolve to the real library file.
    QCOMPARE(QFileInfo(folder + "/libMirrow.so").canonicalFilePath(),
             QFileInfo(folder + "/libMirrow.so.1.2").canonicalFilePath());
    QCOMPARE(readFile(folder + "/libMirrow.so"), QByteArray("library"));
    // Reading through the image/sounds link reaches the file written under resources/musics.
    QCOMPARE(readFile(folder + "/image/sounds/big.bin"), big);
    QCOMPARE(readFile(folder + "/keep.txt"), QByteArray("untouched"));
    QCOMPARE(running.readAll(), QByteArray("old program"));
}

// Each row pairs a format with entries that try to write, or point, outside the destination.
void TestRar::refusesHostilePackets_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<PacketEntry>>("entries");

    // Each packet starts with a harmless file: a refused packet must leave even that unwritten.
    const PacketEntry first{"first.txt", "first"};
    // "@OUT@" stands for the absolute path of a folder beside the destination.
    QTest::newRow("absolute entry") << "tar" << QList<PacketEntry>{first, {"@OUT@/evil.txt", "evil"}};
    QTest::newRow("absolute entry, zip") << "zip" << QList<PacketEntry>{first, {"@OUT@/evil.txt", "evil"}};
    QTest::newRow("../ entry") << "tar" << QList<PacketEntry>{first, {"../outside/evil.txt", "evil"}};
    QTest::newRow("../ entry, zip") << "zip" << QList<PacketEntry>{first, {"../outside/evil.txt", "evil"}};
    // "a/.." cancels out, and the second ".." then leaves the folder, so only a check of every
    // component catches this name.
    QTest::newRow(".. inside the path")
        << "tar" << QList<PacketEntry>{first, {"a/../../outside/evil.txt", "e"}};
    // The backslash-separated form must be refused just like the slash form.
    QTest::newRow("backslash ..") << "zip" << QList<PacketEntry>{first, {"..\\outside\\evil.txt", "evil"}};
    // The link points outside, and the next entry would then write through it.
    QTest::newRow("link escaping by ..")
        << "tar"
        << QList<PacketEntry>{
               first, {"escape", {}, PacketEntry::Symlink, "../outside"}, {"escape/evil.txt", "evil"}};
    // Resolved from install/sub/deeper, three ".." steps reach the temporary folder, and "outside"
    // lies beside the destination.
    QTest::newRow("link escaping from a subfolder")
        << "tar" << QList<PacketEntry>{first, {"sub/deeper/l", {}, PacketEntry::Symlink, "../../../outside"}};
    QTest::newRow("link to an absolute path")
        << "tar" << QList<PacketEntry>{first, {"escape", {}, PacketEntry::Symlink, "@OUT@"}};
    // "." stays inside, but writing a later entry through a link the packet made is refused too.
    QTest::newRow("writing through a link of the packet")
        << "tar"
        << QList<PacketEntry>{first, {"here", {}, PacketEntry::Symlink, "."}, {"here/evil.txt", "evil"}};
    // Each link alone stays inside the folder when read as text, but the target passes through
    // another link of the same packet, which the text does not show.
    QTest::newRow("link through an earlier link of the packet")
        << "tar"
        << QList<PacketEntry>{
               first, {"b", {}, PacketEntry::Symlink, "."}, {"a", {}, PacketEntry::Symlink, "b/.."}};
    // a's target names b before b exists. With b = "." the target b/.. becomes ./.., one level
    // above the destination, so the check must consider links written later in the packet.
    QTest::newRow("link through a later link of the packet")
        << "tar"
        << QList<PacketEntry>{
               first, {"a", {}, PacketEntry::Symlink, "b/.."}, {"b", {}, PacketEntry::Symlink, "."}};
    // sub/b resolves to the destination itself, so sub/a's target b/../.. ends two levels above
    // the destination.
    QTest::newRow("link through a link in a subfolder")
        << "tar"
        << QList<PacketEntry>{first,
                              {"sub/", {}, PacketEntry::Dir},
                              {"sub/b", {}, PacketEntry::Symlink, ".."},
                              {"sub/a", {}, PacketEntry::Symlink, "b/../.."}};
    QTest::newRow("link through a link of the packet, zip")
        << "zip"
        << QList<PacketEntry>{
               first, {"b", {}, PacketEntry::Symlink, "."}, {"a", {}, PacketEntry::Symlink, "b/../outside"}};
    // A hard link whose target lies beside the destination must be refused even though it carries
    // no data.
    QTest::newRow("hard link out of the folder")
        << "tar" << QList<PacketEntry>{first, {"hard", {}, PacketEntry::Hardlink, "../outside/secret.txt"}};
}

// Checks for a non-zero exit and a message mentioning "entry". The snapshot covers the whole
// temporary folder, destination and outside folder alike, and must stay unchanged, so not even
// first.txt may be written.
void TestRar::refusesHostilePackets()
{
    QFETCH(QString, format);
    QFETCH(QList<PacketEntry>, entries);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("install");
    const QString outside = tmp.filePath("outside");
    writeFile(folder + "/Vantrel", "old program");
    writeFile(outside + "/secret.txt", "secret");
    // @OUT@ becomes a real absolute path only here, once the temporary folder exists.
    for (PacketEntry &e : entries) {
        e.name.replace("@OUT@", outside);
        e.target.replace("@OUT@", outside);
    }
    const QString packet = tmp.filePath("packet.bin");
    QVERIFY(writePacket(packet, format, entries));
    // Taken after the packet is written, so the packet file is part of both snapshots.
    const auto before = snapshot(tmp.path());

    const Run run = runRar({"x", packet, folder, "-o+"});
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode != 0, qPrintable(run.output));
    QVERIFY2(run.output.contains("entry"), qPrintable(run.output));
    QCOMPARE(snapshot(tmp.path()), before);
}

// Exit code 2 means a malformed command line. Exit code 1 means a well-formed command whose packet
// or folder cannot be used.
void TestRar::refusesBadPacketsAndCommandLines_data()
{
    QTest::addColumn<QString>("packetKind");
    QTest::addColumn<QStringList>("args"); // @P@ packet, @F@ folder
    QTest::addColumn<int>("exitCode");

    const QStringList normal{"x", "@P@", "@F@", "-o+"};
    QTest::newRow("no arguments") << "good" << QStringList{} << 2;
    QTest::newRow("other command") << "good" << QStringList{"e", "@P@", "@F@", "-o+"} << 2;
    QTest::newRow("no -o+") << "good" << QStringList{"x", "@P@", "@F@"} << 2;
    QTest::newRow("extra argument") << "good" << QStringList{"x", "@P@", "@F@", "-o+", "more"} << 2;
    QTest::newRow("missing packet") << "missing" << normal << 1;
    QTest::newRow("not a packet") << "garbage" << normal << 1;
    QTest::newRow("truncated packet") << "truncated" << normal << 1;
    QTest::newRow("empty file") << "empty" << normal << 1;
    // Formats and filters beyond the packet formats stay off: an mtree listing copies local files
    // it names, and some filters decompress by starting an outside program.
    QTest::newRow("mtree naming a local file") << "mtree" << normal << 1;
    QTest::newRow("filter run by an outside program") << "outside program" << normal << 1;
    // The destination must already exist; the extractor must not create a missing one.
    QTest::newRow("missing folder") << "good" << QStringList{"x", "@P@", "@F@/nowhere", "-o+"} << 1;
}

void TestRar::refusesBadPacketsAndCommandLines()
{
    QFETCH(QString, packetKind);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("install");
    writeFile(folder + "/Vantrel", "old program");
    const QString packet = tmp.filePath("packet.zip");
    writeFile(tmp.filePath("secret.txt"), "secret");
    // A stand-in for a decompressor that libarchive would start by name from PATH.
    const QString bin = tmp.filePath("bin");
    // When run, the script leaves a marker file beside itself and drains its input; the last check
    // requires that the marker never appears.
    writeFile(bin + "/grzip", "#!/bin/sh\ntouch \"$0.started\"\ncat >/dev/null\n");
    QVERIFY(QFile::setPermissions(bin + "/grzip", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Putting the script's folder first on PATH means a lookup by that name finds it before any
    // installed program.
    env.insert("PATH", bin + ":" + env.value("PATH"));
    QByteArray incompressible;
    for (int i = 0; i < 200000; ++i) {
        incompressible.append(char((i * 7919) ^ (i >> 3)));
    }
    if (packetKind != "missing") {
        // Every kind except "missing" starts from a real tgz whose first entry is harmless, so a
        // partial extraction would change the snapshot.
        QVERIFY(writePacket(packet, "tgz", {{"first.txt", "first"}, {"Vantrel", incompressible}}));
    }
    // For "missing" this is empty, since readFile finds no file.
    QByteArray content = readFile(packet);
    if (packetKind == "garbage") {
        content = QByteArray(4096, '\x5a');
    } else if (packetKind == "truncated") {
        // Half the gzip stream: the start may decode, but the stream ends early.
        content.truncate(content.size() / 2);
    } else if (packetKind == "empty") {
        content.clear();
    } else if (packetKind == "mtree") {
        // An mtree listing whose only entry asks for its content to be taken from a local file
        // outside the destination.
        content = "#mtree\nstolen.txt type=file contents=" + tmp.filePath("secret.txt").toUtf8() + "\n";
    } else if (packetKind == "outside program") {
        // Bytes for the "outside program" row; if the extractor started such a filter, the script
        // on PATH would leave its marker.
        content = QByteArray("GRZipII\0\x02\x04:)", 12) + QByteArray(64, '\x01');
    }
    // "good" keeps the packet as written and "missing" must stay absent, so only the remaining
    // kinds overwrite the file.
    if (packetKind != "missing" && packetKind != "good") {
        writeFile(packet, content);
    }
    for (QString &a : args) {
        a.replace("@P@", packet).replace("@F@", folder);
    }
    // Only the destination is snapshotted, since the packet, secret and script all live beside it.
    const auto before = snapshot(folder);
    const Run run = runRar(args, env);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // Every refusal must print something, whichever exit code it uses.
    QVERIFY(!run.output.trimmed().isEmpty());
    QCOMPARE(snapshot(folder), before);
    QVERIFY(!QFile::exists(bin + "/grzip.started"));
}

QTEST_GUILESS_MAIN(TestRar)
#include "tst_rar.moc"
