// The window flows of the login road against lessonsim: the start-up version check (login window
// or updater), both logins into the main window, the login-status poll and the kicked path,
// logout and close. The program runs here in a folder of its own (set up by CMake), so that the
// outside programs it starts beside itself (the log-report tool) are the test's; the updater
// start, which ends the program, runs a copy of the real program as a child.

#include "core/controller.h"
#include "live/devicedetectionwidget.h"
#include "live/threesplitscreenwidget.h"
#include "live/twosplitscreenwidget.h"
#include "playback/twosplitscreenplaybackwidget.h"
#include "settings/setttingdialog.h"
#include "keyvaluestore.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "portal/pageaddress.h"
#include "portaltest.h"
#include "periphery/singleapplication.h"
#include "core/userevent.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QProcess>
#include <QSharedMemory>
#include <QTimerEvent>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

using lessonsim::Fault;
using lessonsim::OfferKind;
Q_DECLARE_METATYPE(lessonsim::Fault)

namespace {

const char kApplicationName[] = "OrvessaTavrin学生端";
const char kKickOutText[] = "您的账号已在其他设备登录。如非本人操作，建议检查账号安全";

// The stand-in updater: writes its arguments, each ended by a NUL, beside itself.
const char kUpdaterScript[] = "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")/update-arguments\"\n"
                              ": > \"$out.part\"\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                              "mv \"$out.part\" \"$out\"\n";

lessonsim::VersionOffer offer(OfferKind kind, const QString &versionCode, const QString &miniVersion,
                              const QString &updateLog = QString(), const QString &path = QString())
{
    lessonsim::VersionOffer o;
    o.kind = kind;
    o.versionCode = versionCode;
    o.miniVersion = miniVersion;
    o.updateLog = updateLog;
    o.pathOverride = path;
    return o;
}

} // namespace

class TestPortalFlows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<lessonsim::LessonSim> sim;
    Controller *controller = nullptr;
    QTemporaryDir programCopy; // the real program with a stand-in updater beside it

    LoginWidget *login() const { return controller->loginWidget(); }
    MainWidget *main() const { return controller->mainWidget(); }
    static QString programDir() { return QCoreApplication::applicationDirPath(); }
    static QString nudrekLog() { return programDir() + QStringLiteral("/log/nudrek.log"); }

    // The login-status poll's timers on the Controller (5000 ms each).
    QList<QAbstractEventDispatcher::TimerInfo> pollTimers() const
    {
        QList<QAbstractEventDispatcher::TimerInfo> timers;
        for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(controller)) {
            if (timer.interval == 5000)
                timers << timer;
        }
        return timers;
    }

    // Logs in through the login window unless the main window is up already.
    void ensureLoggedIn()
    {
        if (main() && main()->isVisible() && controller->isLoginStatusPolling())
            return;
        logInThrough(login(), *sim, false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(main()->isVisible());
        // The course-list tab's animated click of the hand-over loads its page once released.
        QTRY_VERIFY(!main()->pushButton->isDown());
    }

    static QStringList nudrekRuns()
    {
        QStringList runs;
        QFile file(nudrekLog());
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonArray arguments = QJsonDocument::fromJson(line).object().value("arguments").toArray();
            QStringList texts;
            for (const QJsonValue &value : arguments)
                texts << value.toString();
            runs << texts.join(QLatin1Char('|'));
        }
        return runs;
    }

    // Clears the program's single-instance mark in the temporary folder dir (its file there and
    // the system's shared memory of that file's key). Programs that ended at once leave such
    // marks; one whose file is gone can still hold the key of a new file of this folder, and the
    // program would take it for a running instance. With keepFile the folder keeps a mark file
    // whose key nothing holds, which the program's start then uses.
    static bool clearSingleInstanceMark(const QString &dir, bool keepFile = false)
    {
        const QString file =
            dir + QLatin1Char('/') +
            QFileInfo(QSharedMemory(QString::fromLatin1(singleInstanceKey)).nativeKey()).fileName();
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (keepFile) {
                QFile mark(file);
                if (!mark.open(QIODevice::Append))
                    return false;
            }
            QSharedMemory leftover;
            leftover.setNativeKey(file);
            if (!leftover.attach())
                return true;
            leftover.detach(); // the last one attached: removes it, and its file
        }
        return false;
    }

    void pressCloseShortcut()
    {
        QApplication::setActiveWindow(main());
        QTest::keyClick(main(), Qt::Key_F4, Qt::ControlModifier);
    }

    // The main window's close, from inside an event loop as in the running program; returns the
    // code the loop ended with (99: it did not end).
    int closeMainWindow(bool shortcut)
    {
        QEventLoop loop;
        QTimer::singleShot(0, main(), [this, shortcut]() {
            if (shortcut)
                pressCloseShortcut();
            else
                main()->pushButtonClose->click();
        });
        // Tests side by side on one display take the focus from each other at any moment, and a
        // shortcut reaches only the active window: a press that met another window is pressed again.
        QTimer retry;
        if (shortcut) {
            connect(&retry, &QTimer::timeout, main(), [this]() { pressCloseShortcut(); });
            retry.start(2000);
        }
        QTimer::singleShot(10000, &loop, [&loop]() { loop.exit(99); });
        const int code = loop.exec();
        retry.stop();
        // In the program the process ends here. The test goes on: QCoreApplication::exit marks
        // every later event loop of the thread to end at once, and running the application's own
        // loop once clears that mark (its aboutToQuit held back: nothing is shutting down).
        const bool blocked = qApp->blockSignals(true);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        qApp->blockSignals(blocked);
        return code;
    }

private slots:
    void initTestCase()
    {
        useTestConfigDir();
        programLog().install();
        sim = startLessonSimForProgram();
        QVERIFY(sim);
        controller = startController(testConfigDir().path());

        // Beside this program: the real log-report tool, and no updater (starting one ends the
        // program).
        const QString nudrek = programDir() + QStringLiteral("/Nudrek");
        QFile::remove(nudrek);
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_OUT_DIR "/Nudrek"), nudrek));
        QFile::remove(programDir() + QStringLiteral("/update"));
        QVERIFY(!QFileInfo::exists(programDir() + QStringLiteral("/update")));
        QDir(programDir() + QStringLiteral("/log")).removeRecursively();

        // A copy of the real program, its libraries beside it, and the stand-in updater.
        QVERIFY(programCopy.isValid());
        QVERIFY(QFile::copy(QStringLiteral(VANTREL_OUT_DIR "/Vantrel"), programCopy.filePath("Vantrel")));
        const QDir out(QStringLiteral(VANTREL_OUT_DIR));
        for (const QString &library : out.entryList({QStringLiteral("*.so*")}, QDir::Files))
            QVERIFY(QFile::link(out.filePath(library), programCopy.filePath(library)));
        QFile script(programCopy.filePath("update"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kUpdaterScript);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void init()
    {
        sim->clearFaults();
        QVERIFY(
            sim->setVersionOffer(offer(OfferKind::None, QStringLiteral("3.0.0"), QStringLiteral("3.0.0"))));
        qApp->setProperty("abandonUpdate", QVariant());
        sim->clearRecords();
    }

    void cleanupTestCase()
    {
        // The pages go before the web engine's profile does.
        controller->releaseWindows();
        QDir(programDir() + QStringLiteral("/log")).removeRecursively();
        QFile::remove(programDir() + QStringLiteral("/Nudrek"));
    }

    // The first start-up of the run (before any test builds a window): the login window is shown
    // before any web page exists, and the other long-lived windows follow by themselves, hidden.
    void startupShowsLoginBeforeWebWindows()
    {
        QVERIFY(!controller->mainWidget());
        controller->startup();

        LoginWidget *shown = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *login = qobject_cast<LoginWidget *>(widget); login && login->isVisible())
                shown = login;
        }
        QVERIFY(shown);
        int pages = 0;
        for (QWidget *widget : QApplication::allWidgets())
            pages += qobject_cast<QWebEngineView *>(widget) ? 1 : 0;
        QCOMPARE(pages, 0);

        QTRY_VERIFY(controller->mainWidget() && controller->setttingDialog() &&
                    controller->getThreeSplitScreenWidget() && controller->getTwoSplitScreenWidget() &&
                    controller->twoSplitScreenPlaybackWidget() &&
                    controller->mainWidget()->findChild<DeviceDetectionWidget *>());
        QCOMPARE(controller->loginWidget(), shown);
        QVERIFY(shown->isVisible());
        for (QWidget *window : std::initializer_list<QWidget *>{
                 controller->mainWidget(), controller->setttingDialog(),
                 controller->getThreeSplitScreenWidget(), controller->getTwoSplitScreenWidget(),
                 controller->twoSplitScreenPlaybackWidget()})
            QVERIFY(!window->isVisible());
    }

    // Start-up asks the service for the version and opens the login window, unless an update
    // must be installed first.
    void startup_data()
    {
        QTest::addColumn<int>("offerKind");
        QTest::addColumn<QString>("versionCode");
        QTest::addColumn<QString>("miniVersion");
        QTest::addColumn<bool>("abandonUpdate");
        QTest::addColumn<QByteArray>("reply"); // in place of lessonsim's own, when not empty
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("notice");
        const int none = int(OfferKind::None), forced = int(OfferKind::Forced),
                  optional = int(OfferKind::Optional);

        QTest::newRow("no offer") << none << "3.0.0"
                                  << "3.0.0" << false << QByteArray() << true << "";
        QTest::newRow("forced offer of this version") << forced << "3.0.0"
                                                      << "3.0.0" << false << QByteArray() << true << "";
        QTest::newRow("optional offer of this version") << optional << "3.0.0"
                                                        << "2.0.0" << false << QByteArray() << true << "";
        // The pupil declined the offer in the updater, which started the program again.
        QTest::newRow("optional offer declined") << optional << "3.1.0"
                                                 << "2.0.0" << true << QByteArray() << false << "";
        QTest::newRow("optional offer declined, below the minimum")
            << optional << "3.2.0"
            << "3.1.0" << true << QByteArray() << false << "";
        QTest::newRow("unknown update type")
            << none << "3.0.0"
            << "3.0.0" << false
            << QByteArray(
                   R"({"code":0,"value":{"updateType":3,"versionCode":"3.1.0","miniVersion":"3.1.0"}})")
            << true << "";
        QTest::newRow("version service broken")
            << none << "3.0.0"
            << "3.0.0" << false << QByteArray("<html>502</html>") << true << "";
        // The updater belongs beside the program; without it the pupil is told and logs in.
        QTest::newRow("forced offer, no updater")
            << forced << "3.1.0"
            << "3.0.0" << false << QByteArray() << true << QString::fromUtf8(Controller::updaterFailedText);
    }
    void startup()
    {
        QFETCH(int, offerKind);
        QFETCH(QString, versionCode);
        QFETCH(QString, miniVersion);
        QFETCH(bool, abandonUpdate);
        QFETCH(QByteArray, reply);
        QFETCH(bool, atOnce);
        QFETCH(QString, notice);
        QVERIFY(sim->setVersionOffer(offer(OfferKind(offerKind), versionCode, miniVersion)));
        if (!reply.isEmpty()) {
            Fault fault;
            fault.kind = Fault::Status;
            fault.httpStatus = 200;
            fault.body = reply;
            sim->setFault(QStringLiteral("getVersion"), fault);
        }
        if (abandonUpdate)
            qApp->setProperty("abandonUpdate", true);
        if (login())
            login()->hide();
        ModalAnswerer answerer;

        controller->startup();

        QCOMPARE(login()->isVisible(), atOnce);
        if (!atOnce)
            QTRY_VERIFY(login()->isVisible());
        QCOMPARE(answerer.texts(), notice.isEmpty() ? QStringList() : QStringList{notice});
        for (const ModalSeen &seen : answerer.seen)
            QVERIFY(seen.modal);
        const auto queries = sim->requests(QStringLiteral("getVersion"));
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.first().queryValue(QStringLiteral("source")), QStringLiteral("4"));
        QVERIFY(!main()->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
    }

    // An update the program must install first: it starts the updater beside itself with the
    // nine arguments and ends. The real program runs here from a folder with a stand-in updater.
    void updaterArguments_data()
    {
        QTest::addColumn<int>("offerKind");
        QTest::addColumn<QString>("versionCode");
        QTest::addColumn<QString>("miniVersion");
        QTest::addColumn<QString>("updateLog");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("programArguments");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("notes");
        const int forced = int(OfferKind::Forced), optional = int(OfferKind::Optional);

        // Blanks go from the notes, line breaks stay; the packet address stays one argument.
        QTest::newRow("forced offer")
            << forced << "3.1.0"
            << "2.0.0"
            << "  修复 了 若干 问题 \n 新增 回放 功能  "
            << "http://127.0.0.1:9/packets/upgrade packet.rar" << QStringList() << "update"
            << "3.1.0"
            << "修复了若干问题\n新增回放功能";
        QTest::newRow("forced offer without notes")
            << forced << "3.1.0"
            << "2.0.0"
            << ""
            << "http://127.0.0.1:9/packet.rar" << QStringList() << "update"
            << "3.1.0"
            << "";
        // A forced update is not the pupil's to decline.
        QTest::newRow("forced offer after a declined one")
            << forced << "3.1.0"
            << "2.0.0"
            << "说明"
            << "http://127.0.0.1:9/packet.rar" << QStringList{"abandonUpdate"} << "update"
            << "3.1.0"
            << "说明";
        QTest::newRow("optional offer") << optional << "3.2.0"
                                        << "2.0.0"
                                        << "说明"
                                        << "http://127.0.0.1:9/packet.rar" << QStringList() << "reminder"
                                        << "3.2.0"
                                        << "说明";
        QTest::newRow("optional offer below the minimum")
            << optional << "3.2.0"
            << "3.0.0"
            << "说明"
            << "http://127.0.0.1:9/packet.rar" << QStringList() << "update"
            << "3.0.0"
            << "说明";
    }
    void updaterArguments()
    {
        QFETCH(int, offerKind);
        QFETCH(QString, versionCode);
        QFETCH(QString, miniVersion);
        QFETCH(QString, updateLog);
        QFETCH(QString, path);
        QFETCH(QStringList, programArguments);
        QVERIFY(sim->setVersionOffer(offer(OfferKind(offerKind), versionCode, miniVersion, updateLog, path)));
        const QString recorded = programCopy.filePath("update-arguments");
        QFile::remove(recorded);

        // The installed version is 2.9.0; the program's own settings, web profile and cache,
        // runtime and temporary folders are the test's (it clears its web cache as it starts).
        QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const char *folder : {"config", "data", "cache", "runtime", "tmp"})
            QVERIFY(QDir(home.path()).mkpath(QLatin1String(folder)));
        KeyValueStore settings(home.filePath(QStringLiteral("config/Vantrel/settings.json")));
        QVERIFY(settings.setValue(QStringLiteral("online"), false));
        QVERIFY(settings.setValue(QStringLiteral("tavrinUrl"), sim->baseUrl()));
        QVERIFY(settings.setValue(QStringLiteral("tavrinH5Url"), sim->baseUrl()));
        QVERIFY(settings.setValue(QStringLiteral("version"), QStringLiteral("2.9.0")));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        QVERIFY(clearSingleInstanceMark(home.filePath(QStringLiteral("tmp")), true));
        program.start(programCopy.filePath("Vantrel"), programArguments);
        QVERIFY(program.waitForStarted());
        if (!program.waitForFinished(90000)) {
            program.kill();
            program.waitForFinished();
            QFAIL(qPrintable("the program did not end:\n" + program.readAllStandardError().right(4000)));
        }
        // It ended at once after starting the updater, leaving its single-instance mark behind for
        // its next start to clear; its next start here is in another folder.
        clearSingleInstanceMark(home.filePath(QStringLiteral("tmp")));
        const QByteArray output = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.right(4000));
        QVERIFY2(sim->requests(QStringLiteral("getVersion")).size() == 1, output.right(4000));

        // The updater is started detached and may still be writing.
        QTRY_VERIFY(QFileInfo::exists(recorded));
        QFile file(recorded);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> fields = file.readAll().split('\0');
        QCOMPARE(fields.takeLast(), QByteArray()); // after the last NUL
        QStringList arguments;
        for (const QByteArray &field : fields)
            arguments << QString::fromUtf8(field);
        QFETCH(QString, mode);
        QFETCH(QString, offered);
        QFETCH(QString, notes);
        QCOMPARE(arguments, (QStringList{"2", path, "vantrelixUpgradePacket.rar", mode, "2.9.0", offered,
                                         "Vantrel", QString::fromUtf8(kApplicationName), notes}));
    }

    // Both logins open the main window, maximised, greeting the pupil, on the course list (the
    // course-list tab is clicked after the login's own page was asked for) with the pupil's
    // identity, the page's bridge registered and the login-status poll on.
    void loginOpensTheMainWindow_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("path");
        QTest::newRow("SMS code") << true << "courseList"
                                  << "/slecture/tv/courseList/index";
        QTest::newRow("password") << false << "courseList"
                                  << "/slecture/tv/courseList/index";
    }
    void loginOpensTheMainWindow()
    {
        QFETCH(bool, sms);
        QFETCH(QString, page);
        QFETCH(QString, path);
        if (main()->isVisible())
            controller->hideMainWidget();
        const int startsBefore = stagedEvents().count(QStringLiteral("AppStart"));

        logInThrough(login(), *sim, sms);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(main()->isVisible());
        QVERIFY(main()->isMaximized());
        QCOMPARE(main()->label_2->text(), QStringLiteral("小帆!"));
        QCOMPARE(pollTimers().size(), 1);
        QCOMPARE(pollTimers().first().timerType, Qt::CoarseTimer);
        QCOMPARE(stagedEvents().count(QStringLiteral("AppStart")), startsBefore + 1);

        // lessonsim served the page to this pupil's current login, and the page reached its
        // bridge.
        QTRY_VERIFY(pageEventTexts(*sim, QStringLiteral("ready")).contains(page + QStringLiteral(": ")));
        QList<lessonsim::PageEvent> loads;
        for (const lessonsim::PageEvent &event : sim->pageEvents(QStringLiteral("load")))
            if (event.page == page)
                loads << event;
        QVERIFY(!loads.isEmpty());
        const QUrl served(loads.last().url);
        QCOMPARE(served.path(), path);
        const QUrlQuery query(served);
        QCOMPARE(query.queryItemValue(QStringLiteral("userId")), QStringLiteral("10086"));
        QCOMPARE(query.queryItemValue(QStringLiteral("did")), qApp->property("deviceId").toString());
        QCOMPARE(query.queryItemValue(QStringLiteral("token")), sim->token(kMobile));
        QVERIFY(main()->webChannel());
        QVERIFY(main()->webChannel()->registeredObjects().value(QStringLiteral("bridge")));

        // Back from a lesson: the main window shows again and tells its page to refresh.
        controller->hideMainWidget();
        QVERIFY(pollTimers().isEmpty());
        controller->showMainWidget();
        const QString refresh = page + QStringLiteral(": viewInteractMsg('REFRESH')");
        QTRY_COMPARE(pageEventTexts(*sim, QStringLiteral("call")).count(refresh), 1);
        QCOMPARE(pollTimers().size(), 1);
    }

    // Hidden for a lesson, the course page gives its memory back; back from the lesson it loads
    // again, gets a new bridge and is told to refresh once, after its load: what it is told while
    // released (the teacher gone) waits for that load too, and is not told twice.
    void releasedPageRefreshesAfterItsLoad()
    {
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        const QString page = QStringLiteral("courseList");
        const QString refresh = page + QStringLiteral(": viewInteractMsg('REFRESH')");
        {
            QSignalSpy first(main()->webEngineView, &QWebEngineView::loadFinished);
            main()->pushButton->click();
            QVERIFY(first.wait(30000));
        }
        QVERIFY(main()->webEngineView->url().path().contains(QStringLiteral("courseList")));
        const QUrl address = main()->webEngineView->url();
        const int refreshesBefore = pageEventTexts(*sim, QStringLiteral("call")).count(refresh);

        controller->hideMainWidget();
        main()->releasePage();
        QCOMPARE(main()->webEngineView->page()->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
        main()->runPageScript(QStringLiteral("viewInteractMsg('REFRESH')"));
        QSignalSpy loaded(main()->webEngineView, &QWebEngineView::loadFinished);
        controller->showMainWidget();

        QVERIFY(loaded.wait(30000));
        QCOMPARE(main()->webEngineView->url(), address);
        QTRY_COMPARE(pageEventTexts(*sim, QStringLiteral("call")).count(refresh), refreshesBefore + 1);
        QVERIFY(main()->webChannel()->registeredObjects().value(QStringLiteral("bridge")));
    }

    // Showing the main window again without hiding it leaves one poll, and hiding it stops it.
    void pollKeepsOneTimer()
    {
        ensureLoggedIn();
        controller->showMainWidget();
        controller->showMainWidget();
        QCOMPARE(pollTimers().size(), 1);
        QVERIFY(controller->isLoginStatusPolling());
        controller->hideMainWidget();
        QVERIFY(pollTimers().isEmpty());
        QVERIFY(!controller->isLoginStatusPolling());
        controller->showMainWidget();
        QCOMPARE(pollTimers().size(), 1);
    }

    // Each poll asks the service whether this login still holds; when it does not ("value" 1),
    // the pupil is taken back to the login window, without a notice.
    void loginStatusPoll_data()
    {
        QTest::addColumn<QByteArray>("reply"); // in place of lessonsim's own, when not empty
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("kicked");
        QTest::newRow("still logged in") << QByteArray() << false << false;
        QTest::newRow("logged in elsewhere") << QByteArray() << true << true;
        QTest::newRow("value 1") << QByteArray(R"({"code":0,"value":1})") << false << true;
        QTest::newRow("value 2") << QByteArray(R"({"code":0,"value":2})") << false << false;
        QTest::newRow("value as text") << QByteArray(R"({"code":0,"value":"1"})") << false << false;
        QTest::newRow("no value") << QByteArray(R"({"code":40003,"message":"登录已失效"})") << false << false;
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false << false;
    }
    void loginStatusPoll()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, elsewhere);
        QFETCH(bool, kicked);
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        sim->clearRecords();
        if (!reply.isEmpty()) {
            Fault fault;
            fault.kind = Fault::Status;
            fault.httpStatus = 200;
            fault.body = reply;
            sim->setFault(QStringLiteral("getLoginStatus"), fault);
        }
        if (elsewhere)
            QVERIFY(sim->logInElsewhere(kMobile));
        ModalAnswerer answerer;
        const int answersBefore = programLog().count(QStringLiteral("Controller::onLoginStatus"));

        // The poll's timer fires (restarted first, so that its own next round is seconds away).
        controller->startLoginStatusTimer();
        QTimerEvent tick(controller->property("timerId").toInt());
        QCoreApplication::sendEvent(controller, &tick);
        QTRY_VERIFY(programLog().count(QStringLiteral("Controller::onLoginStatus")) > answersBefore);

        const auto polls = sim->requests(QStringLiteral("getLoginStatus"));
        QVERIFY(!polls.isEmpty());
        QCOMPARE(polls.first().header("userId"), QByteArray("10086"));
        QCOMPARE(polls.first().header("deviceId"), qApp->property("deviceId").toByteArray());
        QCOMPARE(main()->isVisible(), !kicked);
        QCOMPARE(login()->isVisible(), kicked);
        QCOMPARE(controller->isLoginStatusPolling(), !kicked);
        QCOMPARE(pollTimers().size(), kicked ? 0 : 1);
        // No lesson was entered: the service hears of no leave.
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 0);
        QVERIFY(answerer.seen.isEmpty());
    }

    // The kick-out notice of the classroom service: however the pupil closes it, the client goes
    // back to the login window.
    void kickOutNotice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("acknowledged") << "pushButtonKnow";
        QTest::newRow("closed") << "pushButtonClose_4";
    }
    void kickOutNotice()
    {
        QFETCH(QString, button);
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        sim->clearRecords();
        ModalAnswerer answerer(button);

        controller->postUserEvent(new QByteArray(UserEventKind::kickOut), nullptr);
        QTRY_COMPARE(answerer.seen.size(), 1);
        QTRY_VERIFY(login()->isVisible());

        QCOMPARE(answerer.texts(), QStringList{QString::fromUtf8(kKickOutText)});
        QVERIFY(answerer.seen.first().modal);
        QVERIFY(!main()->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
        // No lesson was entered: the service hears of no leave.
        QCOMPARE(sim->requests(QStringLiteral("leaveLive")).size(), 0);
        QTRY_COMPARE(main()->webEngineView->url(), QUrl(QStringLiteral("about:blank")));
    }

    // Logout: the poll stops, the main window closes, the login window opens, the service is told
    // and "AppEnd" is recorded, whether or not the service answers.
    void logout_data()
    {
        QTest::addColumn<bool>("serviceDown");
        QTest::newRow("service answers") << false;
        QTest::newRow("service unreachable") << true;
    }
    void logout()
    {
        QFETCH(bool, serviceDown);
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        sim->clearRecords();
        if (serviceDown) {
            Fault dropped;
            dropped.kind = Fault::Drop;
            sim->setFault(QStringLiteral("logout"), dropped);
        }
        const int endsBefore = stagedEvents().count(QStringLiteral("AppEnd"));
        const QString token = sim->token(kMobile);

        main()->pushButtonLogout->click();

        QVERIFY(!main()->isVisible());
        QVERIFY(login()->isVisible());
        QVERIFY(!controller->isLoginStatusPolling());
        QVERIFY(pollTimers().isEmpty());
        const auto logouts = sim->requests(QStringLiteral("logout"));
        QVERIFY(!logouts.isEmpty());
        QCOMPARE(logouts.first().formValue(QStringLiteral("mobile")), QString::fromLatin1(kMobile));
        QCOMPARE(QString::fromUtf8(logouts.first().header("token")), token);
        QCOMPARE(stagedEvents().count(QStringLiteral("AppEnd")), endsBefore + 1);
        // The course page of this login goes: left loaded, it would find its token invalid and
        // throw out the next login.
        QTRY_COMPARE(main()->webEngineView->url(), QUrl(QStringLiteral("about:blank")));
    }

    // The login window is up while the service is asked to log out: a pupil who logs in again
    // before it answers starts a session of its own. The ended one's "AppEnd" comes before the new
    // "AppStart", and the new session's own end is recorded when it ends.
    void loginDuringLogoutWait()
    {
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        Fault hang;
        hang.kind = Fault::Hang;
        sim->setFault(QStringLiteral("logout"), hang);
        const int before = stagedEvents().size();
        bool loggedInMeanwhile = false;
        QTimer::singleShot(0, this, [&]() {
            logInThrough(login(), *sim, false);
            loggedInMeanwhile = !QTest::currentTestFailed();
            sim->clearFaults();
            sim->releaseHungRequests();
        });

        main()->pushButtonLogout->click();
        QVERIFY(loggedInMeanwhile);
        QTRY_VERIFY(main()->isVisible());
        QCOMPARE(stagedEvents().mid(before), (QStringList{"AppEnd", "AppStart"}));

        QTRY_VERIFY(!main()->pushButton->isDown());
        main()->pushButtonLogout->click();
        QVERIFY(login()->isVisible());
        QCOMPARE(stagedEvents().mid(before), (QStringList{"AppEnd", "AppStart", "AppEnd"}));
    }

    // Close: the log-report tool beside the program gets the mobile number and the log folder
    // when both are there; "AppEnd" is recorded and the program's event loop ends with 0.
    void close_data()
    {
        QTest::addColumn<bool>("shortcut");
        QTest::addColumn<bool>("logFolder");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("close button") << false << true << true;
        QTest::newRow("Ctrl+F4") << true << true << true;
        QTest::newRow("no log folder") << false << false << true;
        QTest::newRow("no mobile number") << false << true << false;
    }
    void close()
    {
        QFETCH(bool, shortcut);
        QFETCH(bool, logFolder);
        QFETCH(bool, mobile);
        const QString folder = programDir() + QStringLiteral("/log");
        QDir(folder).removeRecursively();
        if (logFolder)
            QVERIFY(QDir().mkpath(folder));
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        if (!mobile)
            qApp->setProperty("mobile", QString());
        const int endsBefore = stagedEvents().count(QStringLiteral("AppEnd"));
        QCOMPARE(closeMainWindow(shortcut), 0);

        QVERIFY(!main()->isVisible());
        QCOMPARE(stagedEvents().count(QStringLiteral("AppEnd")), endsBefore + 1);
        const QString expected = QString::fromLatin1(kMobile) + QLatin1Char('|') + folder;
        if (logFolder && mobile) {
            QTRY_COMPARE(nudrekRuns(), QStringList{expected});
            return;
        }
        // Nothing was started: a close that starts the tool afterwards leaves its own run only.
        QVERIFY(QDir().mkpath(folder));
        ensureLoggedIn();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(closeMainWindow(false), 0);
        QTRY_COMPARE(nudrekRuns(), QStringList{expected});
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPortalFlows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portalflows.moc"
