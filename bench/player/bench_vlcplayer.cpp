// Time from opening a video to knowing its length: VLCPlayer's Init + Play(window) until its first
// duration signal, beside the same done with bare libvlc calls.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <vlc/vlc.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "testclip.h"
#include "vlcplayer.h"

namespace {

// The file URL of the generated clip, fully encoded. main sets it before any benchmark runs.
QString clipUrl;

// Each iteration builds a fresh VLCPlayer with timing paused. The timed span is Init, Play(0) and
// the event loop until the first duration signal. The duration check and the deletion are paused
// as well.
void BM_VLCPlayerInitPlayToDuration(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto *player = new VLCPlayer;
        QEventLoop loop;
        // The loop quits on whichever comes first: the duration signal or the 15 s timer. Both are
        // tied to the loop, so they go away with it.
        QObject::connect(player, &VLCPlayer::duration, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        state.ResumeTiming();

        player->Init(clipUrl);
        player->Play(0);
        loop.exec();

        state.PauseTiming();
        // A timeout is noticed only here, through GetTime.
        if (player->GetTime() <= 0)
            state.SkipWithError("no duration");
        delete player;
        state.ResumeTiming();
    }
}

// Shared with onPlaying, which runs on a libvlc thread. It sets playing under the mutex and wakes
// the benchmark thread.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable cv;
    bool playing = false;
};

void onPlaying(const libvlc_event_t *, void *data)
{
    auto *w = static_cast<Waiter *>(data);
    std::lock_guard<std::mutex> lock(w->mutex);
    w->playing = true;
    w->cv.notify_one();
}

void BM_BareLibvlcToLength(benchmark::State &state)
{
    // The same instance options the player chooses off X11 without a sound server.
    std::vector<const char *> args{"--vout=vdummy"};
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Adds the dummy audio output when PULSE_SERVER is unset and XDG_RUNTIME_DIR is either empty
    // or holds neither a pulse/native nor a pipewire-0 entry.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") &&
        (runtimeDir.isEmpty() || (!QFileInfo::exists(runtimeDir + "/pulse/native") &&
                                  !QFileInfo::exists(runtimeDir + "/pipewire-0"))))
        args.push_back("--aout=adummy");
    const QByteArray url = clipUrl.toUtf8();

    for (auto _ : state) {
        state.PauseTiming();
        // A new instance is created per iteration, outside the timed span. The timed span runs
        // from media creation through play to the Playing event.
        libvlc_instance_t *instance = libvlc_new(int(args.size()), args.data());
        Waiter waiter;
        state.ResumeTiming();

        libvlc_media_t *media = libvlc_media_new_location(instance, url.constData());
        libvlc_media_add_option(media, ":avcodec-hw=none");
        libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
        libvlc_video_set_mouse_input(player, 0);
        libvlc_video_set_key_input(player, 0);
        libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerPlaying, onPlaying,
                            &waiter);
        libvlc_media_player_play(player);
        // Released right after play. The player created from this media holds its own reference.
        libvlc_media_release(media);
        {
            std::unique_lock<std::mutex> lock(waiter.mutex);
            // Waits up to 15 s. On timeout it falls through, and the length check below flags the
            // iteration.
            waiter.cv.wait_for(lock, std::chrono::seconds(15), [&] { return waiter.playing; });
        }
        const libvlc_time_t length = libvlc_media_player_get_length(player);

        state.PauseTiming();
        if (length <= 0)
            state.SkipWithError("no length");
        // Teardown is untimed. The handler is detached before the player is released.
        libvlc_media_player_stop(player);
        libvlc_event_detach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerPlaying, onPlaying,
                            &waiter);
        libvlc_media_player_release(player);
        libvlc_release(instance);
        state.ResumeTiming();
    }
}

// Each benchmark runs 20 iterations, measured in wall-clock time.
BENCHMARK(BM_VLCPlayerInitPlayToDuration)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_BareLibvlcToLength)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    // The clip goes into a temporary folder that lives until main returns. If it cannot be made,
    // the error is printed and main exits with 1.
    const QString clip = playertest::makeTestClip(dir.path(), 4, &error);
    if (clip.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    clipUrl = QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
