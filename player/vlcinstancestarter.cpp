#include "vlcinstancestarter.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

#include <vlc/vlc.h>

#include <future>
#include <mutex>

namespace {

// libvlc's own audio output waits for a sound server that may not exist (CI, a bare session).
bool soundServerRuns()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return false;
    return QFileInfo::exists(runtimeDir + QStringLiteral("/pulse/native")) ||
           QFileInfo::exists(runtimeDir + QStringLiteral("/pipewire-0"));
}

libvlc_instance_t *newInstance(const std::vector<std::string> &arguments)
{
    std::vector<const char *> argv;
    argv.reserve(arguments.size());
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    return libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
}

// The instance started and not yet taken. Released with the library when nobody took it.
struct Started
{
    std::mutex mutex;
    std::vector<std::string> arguments;
    std::future<libvlc_instance_t *> instance;

    ~Started()
    {
        if (instance.valid()) {
            if (libvlc_instance_t *unused = instance.get())
                libvlc_release(unused);
        }
    }
};

Started &started()
{
    static Started state;
    return state;
}

} // namespace

std::vector<std::string> VLCInstanceStarter::arguments()
{
    std::vector<std::string> result;
    // libvlc draws into a foreign window only through X11; on any other Qt platform (offscreen,
    // wayland) a window handle would make its video output crash, so it renders nowhere instead.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        result.emplace_back("--vout=vdummy");
    if (!soundServerRuns())
        result.emplace_back("--aout=adummy");
    return result;
}

void VLCInstanceStarter::startAhead()
{
    Started &state = started();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.instance.valid())
        return;
    state.arguments = arguments();
    state.instance = std::async(std::launch::async, newInstance, state.arguments);
}

libvlc_instance_t *VLCInstanceStarter::take(const std::vector<std::string> &wanted)
{
    Started &state = started();
    std::future<libvlc_instance_t *> early;
    std::vector<std::string> earlyArguments;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        early = std::move(state.instance);
        earlyArguments = std::move(state.arguments);
    }
    if (early.valid()) {
        libvlc_instance_t *instance = early.get();
        if (instance && earlyArguments == wanted)
            return instance;
        // Made for another session (a sound server came or went meanwhile) or not made at all.
        if (instance)
            libvlc_release(instance);
    }
    return newInstance(wanted);
}
