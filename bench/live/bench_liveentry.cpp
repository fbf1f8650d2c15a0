// What a pupil waits for on entering a lesson: from the device check's "进入直播间" to the live
// window shown with its class page loaded, beside loading the same page into a bare
// QWebEngineView; and the resident memory of a live lesson beside that bare view.

#include "core/controller.h"
#include "live/devicedetectionwidget.h"
#include "live/livewindow.h"
#include "live/threesplitscreenwidget.h"

#include "kit/appproperties.h"
#include "lessonsim.h"
#include "settingutil.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

namespace {

// Set in main only after the simulator has loaded its scenario and started. classPage reads it, so
// no benchmark may run before that assignment.
lessonsim::LessonSim *g_sim = nullptr;

// Builds the class page address on the simulator's base URL. It uses the same lesson and pupil ids
// that prepareLesson puts on the application.
QString classPage()
{
    return g_sim->baseUrl() + QStringLiteral("/slecture/interact/chat/3101?studentId=52001");
}

long residentKiB()
{
    // Takes resident memory from the VmRSS line. For example, "VmRSS:   123456 kB" gives 123456
    // once the six-character label is cut, the rest trimmed and split at the first space. The
    // result is 0 when the file cannot be opened or has no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

void prepareLesson()
{
    // These application properties are set once, before the loop, so every iteration enters the
    // same lesson. Their ids match the ones in classPage.
    qApp->setProperty("lessonId", 3101);
    qApp->setProperty("studentId", 52001);
    qApp->setProperty("lessonName", QStringLiteral("第1讲 巧算乘法"));
    qApp->setProperty("channel", QStringLiteral("lesson3101"));
    Controller::getInstance()->setLiveMode(4);
}

// The device check is shown and the spy attached before the clock starts. The clock covers only
// the span from the enter click to the class page's loadFinished.
void BM_EnterToLiveWindowLoaded(benchmark::State &state)
{
    Controller *controller = Controller::getInstance();
    prepareLesson();
    for (auto _ : state) {
        controller->showDeviceCheck();
        DeviceDetectionWidget *check = controller->deviceDetectionWidget();
        QWebEngineView *page = controller->getThreeSplitScreenWidget()->classPage();
        QSignalSpy loaded(page, &QWebEngineView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        check->pushButtonEnterLive->click();
        // After 30 s without a load, the run is marked failed and the loop ends, so no further
        // iterations run.
        if (!loaded.wait(30000)) {
            state.SkipWithError("the class page did not load");
            break;
        }
        // UseManualTime makes this the reported iteration time, in seconds. For example,
        // 1234000000 ns is reported as 1.234.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Sampled while the live lesson is up. The counter keeps the last iteration's value.
        state.counters["rss_KiB"] = double(residentKiB());
        // Under manual time, only the value set above counts. Leaving the lesson and blanking the
        // page between iterations therefore add nothing to the result.
        controller->leaveLesson(Controller::LeaveWay::Plain);
        controller->getThreeSplitScreenWidget()->classPage()->setUrl(QUrl(QStringLiteral("about:blank")));
        QSignalSpy blank(page, &QWebEngineView::loadFinished);
        // Waits up to 10 s for the blank page. A timeout here is not treated as an error.
        blank.wait(10000);
    }
}
BENCHMARK(BM_EnterToLiveWindowLoaded)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_BareViewLoad(benchmark::State &state)
{
    // The bare view is sized and shown once, then reused, so each iteration times only the load
    // itself.
    QWebEngineView view;
    view.resize(480, 720);
    view.show();
    for (auto _ : state) {
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        view.setUrl(QUrl(classPage()));
        if (!loaded.wait(30000)) {
            state.SkipWithError("the page did not load");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        view.setUrl(QUrl(QStringLiteral("about:blank")));
        QSignalSpy blank(&view, &QWebEngineView::loadFinished);
        blank.wait(10000);
    }
    // Read once, after all loads, so it can be compared with the live case's rss_KiB.
    state.counters["rss_KiB"] = double(residentKiB());
}
BENCHMARK(BM_BareViewLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set in the environment before QApplication and before any web view exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Anything written under the XDG config home during the run goes to a temporary folder, which
    // is removed when main returns.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    lessonsim::LessonSim sim;
    // Exits with 1 if the scenario fails to load or the simulator fails to start. g_sim is
    // assigned only after both succeed.
    if (!sim.loadScenarioFile(QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json")) ||
        !sim.start())
        return 1;
    g_sim = &sim;
    // Points the client's services at the simulator. This happens before initAppProperties runs
    // and before the windows are built.
    SettingUtil::getInstance()->setValue(QStringLiteral("online"), false);
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinUrl"), sim.baseUrl());
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinH5Url"), sim.baseUrl());
    initAppProperties();
    Controller::getInstance()->loginWidget(); // builds the long-lived windows
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Runs after all benchmarks, while the simulator and the application object still exist.
    Controller::getInstance()->releaseWindows();
    return 0;
}
