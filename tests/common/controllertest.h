#pragma once

// The one way tests bring up the program's Controller: its stores in a config folder of the test's
// own, the Controller with or without its long-lived windows, the pupil logged in (through the
// service, or through the login window as the pupil would) and in a lesson. Tests that include this
// link vantrel_client; the parts over lessonsim are there for tests that link lessonsim_core.

#include "core/controller.h"
#include "keyvaluestore.h"
#include "kit/appproperties.h"
#include "logcapture.h"
#include "portal/loginwidget.h"
#include "portal/mainwidget.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "settingutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

#include <memory>

// The pupil of the demo scenario.
constexpr char kMobile[] = "13800138000";
constexpr char kPassword[] = "vantrel2026";

// No reply of a test may reach the next one: every request of the program has been answered.
inline bool networkIdle()
{
    return QTest::qWaitFor(
        [] {
            return HttpUtil::getInstance()->networkAccessManager()->findChildren<QNetworkReply *>().isEmpty();
        },
        30000);
}

// The program's stores live in a config folder of the test's own; set before any store is opened.
inline void useConfigDir(const QString &path)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
}

inline QTemporaryDir &testConfigDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The working folder too: the analytics staging file and the engine's log folder are written there.
inline void useTestConfigDir()
{
    useConfigDir(testConfigDir().path());
    QDir::setCurrent(testConfigDir().path());
}

// The Controller with its stores in configDir (the test's own folder when none is given).
inline Controller *startController(const QString &configDir = QString())
{
    useConfigDir(configDir.isEmpty() ? testConfigDir().path() : configDir);
    return Controller::getInstance();
}

// The same, with the long-lived windows built as the program's start builds them (the login window
// first, the main window and the lesson windows with it).
inline Controller *startControllerWithWindows(const QString &configDir = QString())
{
    Controller *controller = startController(configDir);
    controller->loginWidget();
    return controller;
}

// The properties the course page leaves behind for a lesson, as the engine object is built from them.
inline void setLessonProperties(bool online = false)
{
    QCoreApplication *app = QCoreApplication::instance();
    app->setProperty("online", online);
    app->setProperty("channel", QStringLiteral("class-1"));
    app->setProperty("studentId", 1001);
    app->setProperty("rtmUserId", QStringLiteral("2002"));
    app->setProperty("hostUserId", QStringLiteral("3001"));
    app->setProperty("windowUserId", QStringLiteral("3002"));
    app->setProperty("videoUserId", QStringLiteral("3003"));
    app->setProperty("rtcToken", QStringLiteral("rtc-token-1"));
    app->setProperty("rtmToken", QStringLiteral("rtm-token-1"));
}

#if __has_include("lessonsim.h")
#include "lessonsim.h"
#include "lessonsimtest.h"

// The program's own configuration step pointed at sim through the stored settings file as well as
// the settings already read, so that a store opened later reads the same address.
// False when the settings file cannot be written.
inline bool storeProgramAddress(const lessonsim::LessonSim &sim)
{
    KeyValueStore settings(KeyValueStore::storeDir() + QStringLiteral("/settings.json"));
    const bool stored = settings.setValue("online", false) && settings.setValue("tavrinUrl", sim.baseUrl());
    // SettingUtil read the file once; the keys the table reads are set on it as well.
    SettingUtil::getInstance()->setValue("online", false);
    SettingUtil::getInstance()->setValue("tavrinUrl", sim.baseUrl());
    initAppProperties();
    return stored;
}

// The demo pupil logged in through the service's password login, its answer stored as the login
// window stores it. The whole answer goes to *reply when given. False when refused.
inline bool logInThroughService(QVariantMap *reply = nullptr, QString *error = nullptr)
{
    QVariantMap login;
    const QByteArray answer =
        HttpUtil::getInstance()->login(QCoreApplication::instance()->property("loginUrl").toString(),
                                       QString::fromLatin1(kMobile), QString::fromLatin1(kPassword));
    if (!JsonUtil::getLoginInfo(answer, login) || login.value(QStringLiteral("code")).toInt() != 0) {
        if (error)
            *error = QStringLiteral("login refused: ") + QString::fromUtf8(answer);
        return false;
    }
    for (const char *key : {"token", "userId", "mobile", "nickName"})
        QCoreApplication::instance()->setProperty(key, login.value(QString::fromLatin1(key)));
    if (reply)
        *reply = login;
    return true;
}

// The logged-in pupil in a lesson as the course page's bridge enters it: the lesson's properties,
// its room and the entry, and what the entry answers stored. False when refused.
inline bool enterLessonThroughService(int lessonId, int studentId, QString *error = nullptr)
{
    QCoreApplication *app = QCoreApplication::instance();
    app->setProperty("lessonId", lessonId);
    app->setProperty("productId", lessonId);
    app->setProperty("studentId", studentId);
    HttpUtil *http = HttpUtil::getInstance();
    QVariantMap room;
    if (!JsonUtil::getRoomIdInfo(http->getRoomId(QStringLiteral("%1?lesson_id=%2")
                                                     .arg(app->property("obtainRoomIdUrl").toString())
                                                     .arg(lessonId)),
                                 room)) {
        if (error)
            *error = QStringLiteral("getRoomId refused");
        return false;
    }
    if (!JsonUtil::getEnterLiveInfo(http->enterLive(app->property("enterLiveUrl").toString()), room) ||
        room.value(QStringLiteral("code")).toInt() != 0) {
        if (error)
            *error = QStringLiteral("enterLive refused");
        return false;
    }
    for (const char *key : {"channel", "userJoinLiveRoomId", "rtcToken", "rtmToken", "qoId"})
        app->setProperty(key, room.value(QString::fromLatin1(key)));
    app->setProperty("studentName", room.value(QStringLiteral("name")));
    app->setProperty("unifiedId", room.value(QStringLiteral("userJoinLiveRoomId")));
    return true;
}

// Logs the demo pupil in through the given login window as the pupil would: the SMS page (code
// from lessonsim) or the password page, then the login button. Returns once the login window has
// handed over (it is hidden); the caller checks what opened.
inline void logInThrough(QWidget *login, lessonsim::LessonSim &sim, bool sms)
{
    auto child = [login](const char *name) { return login->findChild<QWidget *>(QLatin1String(name)); };
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    auto *pages = login->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(pages);
    if (pages->currentIndex() != (sms ? 0 : 1))
        static_cast<QPushButton *>(child("pushButtonPasswordLogin"))->click();
    QCOMPARE(pages->currentIndex(), sms ? 0 : 1);
    if (sms) {
        static_cast<QLineEdit *>(child("lineEditPhone"))->setText(QString::fromLatin1(kMobile));
        auto *obtain = static_cast<QPushButton *>(child("pushButtonObtainVerification"));
        // A countdown of an earlier login may still run; the code issued then is still valid.
        if (obtain->isEnabled())
            obtain->click();
        QVERIFY(!sim.smsCode(kMobile).isEmpty());
        static_cast<QLineEdit *>(child("lineEditVerification"))->setText(sim.smsCode(kMobile));
        static_cast<QPushButton *>(child("pushButtonLogin"))->click();
    } else {
        static_cast<QLineEdit *>(child("lineEditPhone_2"))->setText(QString::fromLatin1(kMobile));
        static_cast<QLineEdit *>(child("lineEditPassword"))->setText(QString::fromLatin1(kPassword));
        static_cast<QPushButton *>(child("pushButtonLogin_2"))->click();
    }
    // The hand-over's second comes after the service's answer; a first login in a process also
    // starts the network stack and the pages' engine, which a busy machine may take several seconds
    // over. The limit only stops a login that never completes.
    QTRY_VERIFY(!login->isVisible());
}

// The whole program as the pupil finds it after the password login: the test's own config and
// working folder, the program's log captured, lessonsim with the demo scenario, the Controller's
// windows, and the main window shown with its course-list tab released. The caller checks
// QTest::currentTestFailed() after it.
inline void startLoggedInProgram(std::unique_ptr<lessonsim::LessonSim> &sim, Controller *&controller,
                                 QPointer<MainWidget> &main)
{
    useTestConfigDir();
    programLog().install();
    sim = startLessonSimForProgram();
    QVERIFY(sim);
    controller = startController(testConfigDir().path());
    QWidget *login = controller->loginWidget(); // builds the Controller's windows
    QVERIFY(login);
    main = controller->mainWidget();
    QVERIFY(main);
    logInThrough(login, *sim, false);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(main->isVisible());
    // The course-list tab's animated click of the hand-over loads its page once released.
    QTRY_VERIFY(!main->pushButton->isDown());
}
#endif
