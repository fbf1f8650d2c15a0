// bench_barevlc: the yardstick of the replay benchmark (bench/run): bare libvlc playing a video
// into a full-screen X window.
//
//   bench_barevlc LOCATION
//
// It opens and maps its window, prints "ready" and waits for a line on its standard input; then,
// with the clock running in bench_xwatch, it creates the libvlc instance and plays LOCATION (a URL
// or a file) into the window as Vantrel's player does, and runs until it is ended.

#include <X11/Xlib.h>

#include <vlc/vlc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool soundServerRuns()
{
    if (std::getenv("PULSE_SERVER"))
        return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime)
        return false;
    struct stat st;
    return stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0 ||
           stat((std::string(runtime) + "/pipewire-0").c_str(), &st) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_barevlc LOCATION\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_barevlc: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                            DisplayHeight(display, screen), 0, 0, BlackPixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);

    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;

    std::vector<const char *> args;
    if (!soundServerRuns())
        args.push_back("--aout=adummy");
    libvlc_instance_t *instance =
        libvlc_new(static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
    if (!instance)
        return 1;
    libvlc_media_t *media = std::string(argv[1]).find("://") != std::string::npos
                                ? libvlc_media_new_location(instance, argv[1])
                                : libvlc_media_new_path(instance, argv[1]);
    // As Vantrel plays with its default setting (hardware decoding off).
    libvlc_media_add_option(media, ":avcodec-hw=none");
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_video_set_mouse_input(player, 0);
    libvlc_video_set_key_input(player, 0);
    libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(window));
    libvlc_media_player_play(player);
    for (;;)
        pause();
}
