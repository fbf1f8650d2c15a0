/*
 * Each object holds one libvlc instance, one media and one media player. The instance is taken
 * from VLCInstanceStarter in the constructor and is released only by Release(). Init() builds the
 * media and the player, and Play(window) attaches the event handlers once per player and binds the
 * window. Stop() and releasePlayer() tear the player down and raise playerGeneration. libvlc
 * callbacks arrive in handleEvents on libvlc's threads and are posted, queued, to the owner's
 * thread, where an event from a released player is dropped by comparing generations. Every getter
 * and setter checks mediaPlayer first, so calls made before Init or after Stop do nothing.
 */
#include "vlcplayer.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QMetaObject>

#include <vlc/vlc.h>

#include "playersettings.h"
#include "vlcinstancestarter.h"

namespace {

// Play(window) attaches from this list and releasePlayer() detaches from it, so every event type
// attached is also detached.
const libvlc_event_e kHandledEvents[] = {
    libvlc_MediaPlayerPositionChanged, libvlc_MediaPlayerTimeChanged,      libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerEndReached,      libvlc_MediaPlayerEncounteredError,
};

} // namespace

VLCPlayer::VLCPlayer(QObject *parent) : QObject(parent)
{
    // libvlc draws into a foreign window only through X11 (see VLCInstanceStarter::arguments).
    bindXWindow = QGuiApplication::platformName() == QLatin1String("xcb");

    // This may be null when libvlc cannot make an instance. Init() then returns -1 for every URL,
    // since nothing else in the class creates one.
    instance = VLCInstanceStarter::take(VLCInstanceStarter::arguments());
}

VLCPlayer::~VLCPlayer()
{
    Release();
}

int VLCPlayer::Init(QString url)
{
    if (!instance)
        return -1;
    // An earlier player, playing or not, would otherwise keep its window and its events.
    if (mediaPlayer || media)
        Stop();

    // Kept in a named string so that the pointer handed to libvlc stays valid for the whole call.
    const std::string location = url.toStdString();
    libvlc_media_t *newMedia = libvlc_media_new_location(instance, location.c_str());
    if (!newMedia)
        return -1;

    // The option is set on the media before the player is made from it, so it applies to this
    // video only.
    if (!mirrow::hardwareDecodeEnabled())
        libvlc_media_add_option(newMedia, ":avcodec-hw=none");

    libvlc_media_player_t *newPlayer = libvlc_media_player_new_from_media(newMedia);
    // The members are set only once both objects exist, so on failure the new media is released
    // here and the object stays unopened, with both members null.
    if (!newPlayer) {
        libvlc_media_release(newMedia);
        return -1;
    }
    media = newMedia;
    mediaPlayer = newPlayer;

    // libvlc then leaves the mouse and key events of the video window to the application.
    libvlc_video_set_mouse_input(mediaPlayer, 0);
    libvlc_video_set_key_input(mediaPlayer, 0);
    return 0;
}

int VLCPlayer::Play(unsigned int window)
{
    if (!mediaPlayer)
        return -1;

    // Releasing a player resets eventManager to null. A player made by a later Init() therefore
    // gets its handlers attached afresh on its first Play(window), and a second Play(window) on
    // the same player attaches nothing twice.
    if (!eventManager) {
        eventManager = libvlc_media_player_event_manager(mediaPlayer);
        for (libvlc_event_e type : kHandledEvents)
            libvlc_event_attach(eventManager, type, &VLCPlayer::handleEvents, this);
    }
    // A window of 0 leaves the choice of output to libvlc.
    if (window != 0 && bindXWindow)
        libvlc_media_player_set_xwindow(mediaPlayer, window);

    // A player that failed to start is released without a stop, and its media goes with it;
    // IsOpen() then answers false.
    if (Play() < 0) {
        releasePlayer(false);
        releaseMedia();
        return -1;
    }
    // The player holds its own reference to the media.
    releaseMedia();
    return 0;
}

int VLCPlayer::Play()
{
    if (!mediaPlayer)
        return -1;
    // libvlc keeps the finished input of an ended video and would answer 0 without playing; stopping
    // it first starts the video again from the beginning.
    if (libvlc_media_player_get_state(mediaPlayer) == libvlc_Ended)
        libvlc_media_player_stop(mediaPlayer);
    return libvlc_media_player_play(mediaPlayer);
}

void VLCPlayer::Pause()
{
    if (mediaPlayer)
        libvlc_media_player_pause(mediaPlayer);
}

void VLCPlayer::Stop()
{
    if (mediaPlayer) {
        // An ended player has nothing left to stop.
        const bool ended = GetPlayState() == libvlc_Ended;
        if (!ended)
            libvlc_media_player_pause(mediaPlayer);
        releasePlayer(!ended);
    }
    releaseMedia();
}

void VLCPlayer::Release()
{
    // Releases the player, then the media, then the instance both were made from, the reverse of
    // how they were created. A second call finds all three null and does nothing.
    releasePlayer(true);
    releaseMedia();
    if (instance) {
        libvlc_release(instance);
        instance = nullptr;
    }
}

void VLCPlayer::releasePlayer(bool stopFirst)
{
    if (!mediaPlayer)
        return;
    // Stopping joins libvlc's input thread, and detaching waits for a running handler, so no
    // handler runs for this player once it is released.
    if (stopFirst)
        libvlc_media_player_stop(mediaPlayer);
    if (eventManager) {
        for (libvlc_event_e type : kHandledEvents)
            libvlc_event_detach(eventManager, type, &VLCPlayer::handleEvents, this);
    }
    libvlc_media_player_release(mediaPlayer);
    mediaPlayer = nullptr;
    eventManager = nullptr;
    // An event already queued from this player carries the old generation and is dropped when
    // delivered. For example, an event posted at generation 3 that arrives after Stop() raised it
    // to 4 emits nothing.
    ++playerGeneration;
}

void VLCPlayer::releaseMedia()
{
    if (media) {
        libvlc_media_release(media);
        media = nullptr;
    }
}

int VLCPlayer::SetRate(float rate)
{
    // Accepts rates in (0, 2]: 0.5 and 2.0 pass, while 0 and 2.5 return -1. The negated form also
    // rejects NaN, since every comparison with NaN is false.
    if (!(rate > 0.0f && rate <= 2.0f))
        return -1;
    if (!mediaPlayer)
        return -1;
    return libvlc_media_player_set_rate(mediaPlayer, rate);
}

float VLCPlayer::GetRate()
{
    return mediaPlayer ? libvlc_media_player_get_rate(mediaPlayer) : 0.0f;
}

void VLCPlayer::SetVolume(int volume)
{
    if (mediaPlayer)
        libvlc_audio_set_volume(mediaPlayer, volume);
}

int VLCPlayer::GetVolume()
{
    return mediaPlayer ? libvlc_audio_get_volume(mediaPlayer) : 0;
}

void VLCPlayer::SeekTo(float position)
{
    if (mediaPlayer)
        libvlc_media_player_set_position(mediaPlayer, position);
}

float VLCPlayer::GetPos()
{
    // Scaled to 0 .. 100, unlike the 0 .. 1 fraction that positionChanged carries: a fraction of
    // 0.25 reads here as 25.
    return mediaPlayer ? libvlc_media_player_get_position(mediaPlayer) * 100.0f : 0.0f;
}

qint64 VLCPlayer::GetTime()
{
    // Gives the length of the whole video in milliseconds; GetPlayTime() gives the current time
    // instead.
    return mediaPlayer ? libvlc_media_player_get_length(mediaPlayer) : 0;
}

qint64 VLCPlayer::GetPlayTime()
{
    return mediaPlayer ? libvlc_media_player_get_time(mediaPlayer) : 0;
}

void VLCPlayer::SetPlayTime(qint64 ms)
{
    if (mediaPlayer)
        libvlc_media_player_set_time(mediaPlayer, ms);
}

int VLCPlayer::GetPlayState()
{
    // -1 means there is no player; it lies outside libvlc's state values.
    return mediaPlayer ? static_cast<int>(libvlc_media_player_get_state(mediaPlayer)) : -1;
}

bool VLCPlayer::IsOpen()
{
    return mediaPlayer != nullptr;
}

bool VLCPlayer::IsPlaying()
{
    return mediaPlayer && libvlc_media_player_is_playing(mediaPlayer) != 0;
}

bool VLCPlayer::IsPause()
{
    const int state = GetPlayState();
    // A stopped player also counts as paused. With no player the state is -1 and the answer is
    // false.
    return state == libvlc_Paused || state == libvlc_Stopped;
}

bool VLCPlayer::SetTrack(int track)
{
    return mediaPlayer && libvlc_audio_set_track(mediaPlayer, track) == 0;
}

void VLCPlayer::RemoveBlack()
{
    // The setting belongs to the current player only. A player made by a later Init() plays at the
    // video's own aspect until this is called again.
    if (mediaPlayer)
        libvlc_video_set_aspect_ratio(mediaPlayer, "16:10");
}

// Runs on a libvlc thread, often with libvlc's locks held: it only copies the event's values and
// posts them to the owner's thread. Calling back into the player from here could deadlock.
void VLCPlayer::handleEvents(const libvlc_event_t *event, void *data)
{
    auto *self = static_cast<VLCPlayer *>(data);
    // Read on libvlc's thread when the event fires, so that the queued call knows which player the
    // event came from.
    const quint64 generation = self->playerGeneration.load();
    auto post = [self, generation](auto emitter) {
        // The queued call runs on the owner's thread. Qt drops it if self is destroyed first, and
        // the check inside also drops it when the player was released or replaced in the meantime.
        QMetaObject::invokeMethod(
            self,
            [self, generation, emitter] {
                if (generation == self->playerGeneration.load() && self->mediaPlayer)
                    emitter(self);
            },
            Qt::QueuedConnection);
    };

    switch (event->type) {
    case libvlc_MediaPlayerPlaying:
        // The length is read on the owner's thread at delivery, not taken from the event.
        post([](VLCPlayer *p) { emit p->duration(p->GetTime()); });
        break;
    case libvlc_MediaPlayerEndReached:
        post([](VLCPlayer *p) { emit p->positionChanged(1.0f); });
        break;
    case libvlc_MediaPlayerTimeChanged: {
        // The value is copied out of the event here, because the lambda runs after this callback
        // has returned.
        const qlonglong time = event->u.media_player_time_changed.new_time;
        post([time](VLCPlayer *p) { emit p->timeChanged(time); });
        break;
    }
    case libvlc_MediaPlayerPositionChanged: {
        const float position = event->u.media_player_position_changed.new_position;
        post([position](VLCPlayer *p) { emit p->positionChanged(position); });
        break;
    }
    case libvlc_MediaPlayerEncounteredError:
        post([](VLCPlayer *p) { emit p->errorOccurred(); });
        break;
    default:
        break;
    }
}
