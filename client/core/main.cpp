#include "kit/appproperties.h"
#include "controller.h"
#include "environmentutil.h"
#include "periphery/crashreportguard.h"
#include "periphery/exceptionhandler.h"
#include "periphery/fileloghandler.h"
#include "periphery/quitsignals.h"
#include "periphery/singleapplication.h"
#include "periphery/usageanalytics.h"
#include "secondinstance.h"
#include "userdatautil.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QVariant>

namespace {

const char kAbandonUpdate[] = "abandonUpdate";

// With VANTREL_STARTUP_REPORT naming a file, the program writes what start-up configured (the Qt
// attributes, the application's name, version, font and properties) to that file and ends before
// the event loop: a support and test aid that needs no window.
bool writeStartupReport(const QString &path)
{
    QJsonObject attributes{
        {QStringLiteral("AA_ShareOpenGLContexts"),
         QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)},
        {QStringLiteral("AA_UseSoftwareOpenGL"), QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL)},
        {QStringLiteral("AA_UseOpenGLES"), QCoreApplication::testAttribute(Qt::AA_UseOpenGLES)},
    };
    QJsonObject properties;
    for (const QByteArray &name : qApp->dynamicPropertyNames())
        properties.insert(QString::fromUtf8(name), QJsonValue::fromVariant(qApp->property(name.constData())));
    const QJsonObject report{
        {QStringLiteral("applicationName"), QCoreApplication::applicationName()},
        {QStringLiteral("applicationVersion"), QCoreApplication::applicationVersion()},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(QCoreApplication::arguments())},
        {QStringLiteral("fontFamily"), QApplication::font().family()},
        {QStringLiteral("attributes"), attributes},
        {QStringLiteral("properties"), properties},
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(report).toJson());
    return file.commit();
}

// Every page the program shows comes from the one lesson site; one renderer process serves them
// all instead of one per view, hidden windows' pages included. Flags the user set are kept, and a
// limit of their own wins.
void limitWebRenderers()
{
    const char name[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    QByteArray flags = qgetenv(name);
    if (flags.contains("--renderer-process-limit"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--renderer-process-limit=1";
    qputenv(name, flags);
}

QString storedRenderingType()
{
    return UserDataUtil::getInstance()->getValue(QStringLiteral("renderingType")).toString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("OrvessaTavrin学生端"));

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    if (storedRenderingType() == QLatin1String("DirectX")) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    }

    limitWebRenderers();

    SingleApplication app(argc, argv, QString::fromLatin1(singleInstanceKey),
                          QString::fromLatin1(singleInstanceKey));
    if (app.isRunning())
        return runAsSecondInstance(app);

    // A session logout or kill ends the program through its normal exit: the lesson is left, the
    // settings and the log are written and the single-instance lock is released.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     []() { Controller::getInstance()->closeProgram(); });

    QCoreApplication::setApplicationVersion(configuredVersion());

    CrashReportGuard crashReportGuard;

    // Written before the log file exists, so it goes to the default output only.
    const QStringList arguments = QCoreApplication::arguments();
    qDebug() << "argumentList:" << arguments;
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kAbandonUpdate))
        app.setProperty(kAbandonUpdate, true);

    installFileLogHandler();
    ExceptionHandler::install();
    lockUnhandledExceptionFilter();

    EnvironmentUtil::clearWebCache();

    initAppProperties();

    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    QApplication::setFont(font);

    writeStartMark();

    Controller *controller = Controller::getInstance();

    const QString reportPath = qEnvironmentVariable("VANTREL_STARTUP_REPORT");
    if (!reportPath.isEmpty())
        return writeStartupReport(reportPath) ? 0 : 1;

    controller->startup();
    // Asked to end during the start-up check: the event loop would not see that request.
    if (controller->isClosing()) {
        controller->releaseWindows();
        return 0;
    }

    return app.exec();
}
