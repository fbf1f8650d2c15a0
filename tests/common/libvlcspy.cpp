/*
 * Interposes libvlc entry points in the test program. Each wrapper uses its return address to
 * decide whether the call came from outside libvlc. Such calls are recorded in the single
 * LibvlcSpy object and may get a failure the test asked for without reaching libvlc; everything
 * else goes on to the next definition of the same symbol. Creation counters rise only when the
 * real call returned non-null, so a forced failure adds nothing to them.
 */
#include "libvlcspy.h"

#include <dlfcn.h>
#include <vlc/vlc.h>

#include <cstring>

// One spy for the whole process, built on first use; tests clear it with reset() rather than
// getting a new one.
LibvlcSpy &LibvlcSpy::get()
{
    static LibvlcSpy spy;
    return spy;
}

namespace {

// RTLD_NEXT searches only the objects loaded after this one, so the call reaches the real libvlc
// instead of these wrappers; the lookup is repeated on every call.
template <typename Fn> Fn real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The player's own calls, not those libvlc makes into itself. A call that the player makes last in
// a function may be a tail jump, whose return address lies in the player's caller (this program),
// so anything not returning into libvlc or one of its plug-ins counts.
bool notFromLibvlc(void *caller)
{
    Dl_info info;
    // An address that dladdr cannot map to any loaded file is treated as the player's own call.
    if (dladdr(caller, &info) == 0 || !info.dli_fname)
        return true;
    // Matching is by path substring: a return address inside a file such as .../libvlc.so.5 or
    // .../vlc/plugins/... is libvlc's and is not recorded.
    return std::strstr(info.dli_fname, "/libvlc") == nullptr &&
           std::strstr(info.dli_fname, "/vlc/") == nullptr;
}

} // namespace

// Must expand inside each wrapper, so that __builtin_return_address(0) is the wrapper's own return
// address, the place its caller continues, rather than an address inside notFromLibvlc.
#define FROM_MIRROW notFromLibvlc(__builtin_return_address(0))

extern "C" {

libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
    if (FROM_MIRROW) {
        // Keeps only the latest instance's arguments, and clears them before failNew is checked,
        // so a forced failure still shows which arguments were asked for.
        LibvlcSpy::get().instanceArgs.clear();
        for (int i = 0; i < argc; ++i)
            LibvlcSpy::get().instanceArgs << QString::fromUtf8(argv[i]);
        if (LibvlcSpy::get().failNew)
            return nullptr;
    }
    libvlc_instance_t *instance = real<decltype(&libvlc_new)>("libvlc_new")(argc, argv);
    // Evaluated again after the real call; the return address has not changed, so the answer is
    // the same as above.
    if (instance && FROM_MIRROW) {
        ++LibvlcSpy::get().instancesCreated;
        // Remembered so that libvlc_release can tell a first release of this instance from later
        // ones.
        LibvlcSpy::get().liveInstances.insert(instance);
    }
    return instance;
}

// Releasing a media player releases its reference to the instance as its last step, which looks
// like a call of the player's own: each instance counts once, when it is first released.
void libvlc_release(libvlc_instance_t *instance)
{
    // remove() is true only for a recorded instance still in the set; a repeated release of the
    // same pointer, or one of an instance made elsewhere, is forwarded uncounted.
    if (FROM_MIRROW && LibvlcSpy::get().liveInstances.remove(instance))
        ++LibvlcSpy::get().instancesReleased;
    real<decltype(&libvlc_release)>("libvlc_release")(instance);
}

libvlc_media_t *libvlc_media_new_location(libvlc_instance_t *instance, const char *mrl)
{
    // Taken once, so the same decision governs both the forced failure and the count after the
    // real call.
    const bool mine = FROM_MIRROW;
    if (mine && LibvlcSpy::get().failMedia)
        return nullptr;
    libvlc_media_t *media =
        real<decltype(&libvlc_media_new_location)>("libvlc_media_new_location")(instance, mrl);
    if (mine && media)
        ++LibvlcSpy::get().mediaCreated;
    return media;
}

void libvlc_media_release(libvlc_media_t *media)
{
    // Counted on every release, unlike instances, so one media released twice counts twice.
    if (FROM_MIRROW)
        ++LibvlcSpy::get().mediaReleased;
    real<decltype(&libvlc_media_release)>("libvlc_media_release")(media);
}

void libvlc_media_add_option(libvlc_media_t *media, const char *option)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().mediaOptions << QString::fromUtf8(option);
    real<decltype(&libvlc_media_add_option)>("libvlc_media_add_option")(media, option);
}

libvlc_media_player_t *libvlc_media_player_new_from_media(libvlc_media_t *media)
{
    const bool mine = FROM_MIRROW;
    // Returns before libvlc is reached, so no player exists and playersCreated stays unchanged.
    if (mine && LibvlcSpy::get().failPlayer)
        return nullptr;
    libvlc_media_player_t *player =
        real<decltype(&libvlc_media_player_new_from_media)>("libvlc_media_player_new_from_media")(media);
    if (mine && player)
        ++LibvlcSpy::get().playersCreated;
    return player;
}

void libvlc_media_player_release(libvlc_media_player_t *player)
{
    if (FROM_MIRROW)
        ++LibvlcSpy::get().playersReleased;
    real<decltype(&libvlc_media_player_release)>("libvlc_media_player_release")(player);
}

int libvlc_media_player_play(libvlc_media_player_t *player)
{
    if (FROM_MIRROW) {
        // Recorded before failPlay is checked, so a test sees the attempt even when play is made
        // to fail with -1.
        LibvlcSpy::get().transport << QStringLiteral("play");
        if (LibvlcSpy::get().failPlay)
            return -1;
    }
    return real<decltype(&libvlc_media_player_play)>("libvlc_media_player_play")(player);
}

void libvlc_media_player_set_xwindow(libvlc_media_player_t *player, uint32_t drawable)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().xwindows << drawable;
    real<decltype(&libvlc_media_player_set_xwindow)>("libvlc_media_player_set_xwindow")(player, drawable);
}

int libvlc_media_player_set_rate(libvlc_media_player_t *player, float rate)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().rates << rate;
    return real<decltype(&libvlc_media_player_set_rate)>("libvlc_media_player_set_rate")(player, rate);
}

int libvlc_event_attach(libvlc_event_manager_t *manager, libvlc_event_type_t type, libvlc_callback_t callback,
                        void *data)
{
    // Counts every attach call whether or not the real attach succeeds; its result is returned
    // unchanged.
    if (FROM_MIRROW)
        ++LibvlcSpy::get().handlersAttached;
    return real<decltype(&libvlc_event_attach)>("libvlc_event_attach")(manager, type, callback, data);
}

void libvlc_event_detach(libvlc_event_manager_t *manager, libvlc_event_type_t type,
                         libvlc_callback_t callback, void *data)
{
    if (FROM_MIRROW)
        ++LibvlcSpy::get().handlersDetached;
    real<decltype(&libvlc_event_detach)>("libvlc_event_detach")(manager, type, callback, data);
}

void libvlc_media_player_pause(libvlc_media_player_t *player)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().transport << QStringLiteral("pause");
    real<decltype(&libvlc_media_player_pause)>("libvlc_media_player_pause")(player);
}

void libvlc_media_player_set_position(libvlc_media_player_t *player, float position)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().positions << position;
    real<decltype(&libvlc_media_player_set_position)>("libvlc_media_player_set_position")(player, position);
}

int libvlc_audio_set_volume(libvlc_media_player_t *player, int volume)
{
    if (FROM_MIRROW)
        LibvlcSpy::get().volumes << volume;
    return real<decltype(&libvlc_audio_set_volume)>("libvlc_audio_set_volume")(player, volume);
}

} // extern "C"
