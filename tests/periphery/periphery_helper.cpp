// The program's start-up pieces run in a child process, so that the tests can watch the log file,
// crashes and the single instance from outside. The first argument picks the scenario; results are
// printed on standard output, one "key:value" line each.
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "core/secondinstance.h"
#include "kit/toast.h"
#include "periphery/crashreportguard.h"
#include "periphery/exceptionhandler.h"
#include "periphery/fileloghandler.h"
#include "periphery/quitsignals.h"
#include "periphery/singleapplication.h"

namespace {

const char *const applicationName = "OrvessaTavrin学生端";

void say(const QString &key, const QString &value = QString())
{
    const QByteArray line = (key + QLatin1Char(':') + value + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

bool handlerStillInstalled()
{
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    return current == fileLogHandler;
}

int logLevels(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDebug("before install");
    installFileLogHandler();
    qDebug("debug line");
    qInfo("info line");
    qWarning("warning line");
    qCritical("critical line");
    qDebug("中文 line");
    say("path", currentLogFilePath());
    say("property", app.property("logFileNamePath").toString());
    return 0;
}

// Logs each line read from standard input ("log <text>", or "big <length>" for a line of that many
// characters followed at once by "after big"), answering "done:" after each, until "quit".
int logInteractive(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installFileLogHandler();
    qDebug("first line");
    say("path", currentLogFilePath());
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), stdin)) {
        QString line = QString::fromUtf8(buf).trimmed();
        if (line == QLatin1String("quit"))
            break;
        if (line.startsWith(QLatin1String("log "))) {
            qDebug().noquote() << line.mid(4);
            say("done");
        } else if (line.startsWith(QLatin1String("big "))) {
            // One long line and, right behind it, a short one: a burst of our own.
            qDebug().noquote() << QString(line.mid(4).toInt(), QLatin1Char('x'));
            qDebug("after big");
            say("done");
        }
    }
    return 0;
}

int logThreads(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installFileLogHandler();
    const int threads = 8;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 500;
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(QThread::create([t, lines] {
            for (int i = 0; i < lines; ++i) {
                if (i % 2)
                    qDebug("thread %d line %d", t, i);
                else
                    qWarning("thread %d line %d", t, i);
            }
        }));
    }
    for (QThread *w : workers)
        w->start();
    for (QThread *w : workers) {
        w->wait();
        delete w;
    }
    qDebug("after threads");
    say("installed", handlerStillInstalled() ? QStringLiteral("1") : QStringLiteral("0"));
    say("path", currentLogFilePath());
    return 0;
}

void crashNow(const char *how)
{
    if (!std::strcmp(how, "abort"))
        std::abort();
    if (!std::strcmp(how, "fpe"))
        std::raise(SIGFPE);
    // A write to a page without access: a real memory fault, which no sanitizer reports first.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    volatile int *forbidden = static_cast<volatile int *>(page);
    *forbidden = 1;
}

// crash <main|thread> <segv|abort|fpe> <keep|replace> [nolock]
int crash(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QString::fromUtf8(applicationName));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
    CrashReportGuard guard;
    installFileLogHandler();
    say("installed", ExceptionHandler::install() ? QStringLiteral("1") : QStringLiteral("0"));
    const bool lock = !(argc > 5 && !std::strcmp(argv[5], "nolock"));
    say("locked", lock && lockUnhandledExceptionFilter() ? QStringLiteral("1") : QStringLiteral("0"));
    qDebug("before crash");
    say("log", currentLogFilePath());

    const bool onThread = argc > 2 && !std::strcmp(argv[2], "thread");
    const char *how = argc > 3 ? argv[3] : "segv";
    if (argc > 4 && !std::strcmp(argv[4], "replace")) {
        // What a library might do after start-up: both calls must leave the crash handler in place.
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGABRT, SIG_IGN);
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof(dfl));
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &dfl, nullptr);
        sigaction(SIGFPE, &dfl, nullptr);
        sigaction(SIGABRT, &dfl, nullptr);
        say("replaced");
    }
    if (onThread) {
        QThread *t = QThread::create([how] { crashNow(how); });
        t->start();
        t->wait();
    } else {
        crashNow(how);
    }
    say("survived");
    return 0;
}

int cleanRun(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
    {
        CrashReportGuard guard;
        say("running");
    }
    return 0;
}

// single <key>: a first instance reports the messages it receives until "quit" on standard input; a
// second one does what main does and reports whether its notice was painted.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<Toast *>(watched))
            painted = true;
        return false;
    }
    bool painted = false;
};

int single(int argc, char **argv)
{
    const QString key = QString::fromUtf8(argv[2]);
    SingleApplication app(argc, argv, key, key);
    if (app.isRunning()) {
        say("second");
        PaintWatch watch;
        app.installEventFilter(&watch);
        bool hidden = false;
        QString notice;
        // The notice is the only toast; note what it showed, where, and when its time is up.
        QTimer::singleShot(0, &app, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *toast = qobject_cast<Toast *>(w);
                if (!toast)
                    continue;
                QObject::connect(toast, &Toast::hideToast, [&hidden] { hidden = true; });
                const QScreen *screen = QGuiApplication::primaryScreen();
                notice = QStringLiteral("%1|%2,%3|%4,%5|%6,%7")
                             .arg(toast->findChild<QLabel *>(QStringLiteral("label"))->text())
                             .arg(toast->x())
                             .arg(toast->y())
                             .arg(toast->width())
                             .arg(toast->height())
                             .arg(screen->virtualGeometry().width())
                             .arg(screen->geometry().height());
            }
        });
        const int code = runAsSecondInstance(app);
        say("painted", watch.painted ? QStringLiteral("1") : QStringLiteral("0"));
        say("hidden", hidden ? QStringLiteral("1") : QStringLiteral("0"));
        say("notice", notice);
        return code;
    }
    // As the program does: a termination signal ends the run through its normal exit. Handled
    // before the test hears "first": a signal it sends then must find the handling in place.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&app](int signalNumber) {
        say("signal", QString::number(signalNumber));
        app.quit();
    });
    QObject::connect(&app, &SingleApplication::messageAvailable, [](const QString &m) { say("message", m); });
    QSocketNotifier stdinNotifier(0, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char buf[256];
        if (!std::fgets(buf, sizeof(buf), stdin) || QByteArray(buf).trimmed() == "quit")
            app.quit();
    });
    say("first");
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QByteArray scenario = argv[1];
    if (scenario == "log-levels")
        return logLevels(argc, argv);
    if (scenario == "log-interactive")
        return logInteractive(argc, argv);
    if (scenario == "log-threads")
        return logThreads(argc, argv);
    if (scenario == "crash")
        return crash(argc, argv);
    if (scenario == "clean-run")
        return cleanRun(argc, argv);
    if (scenario == "single" && argc > 2)
        return single(argc, argv);
    return 2;
}
