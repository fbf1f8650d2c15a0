#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "libmirrow_global.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;
struct libvlc_event_manager_t;
struct libvlc_event_t;

// Plays one video (a network URL or a file location) into a native window through libvlc.
//
// Call order: construct, Init(url), Play(window) once, then Pause/Play()/SeekTo/SetRate/SetVolume and
// the getters; Stop() ends the playback early, Release() before or at destruction. All calls come from
// the thread that owns the object. libvlc reports on its own threads; the events are forwarded queued,
// so every signal is emitted on the owner's thread.
//
// Results: the opening and playing operations and SetRate return 0 or -1; with no media player the
// getters return 0, 0.0 or false and GetPlayState() returns -1.
class MIRROW_EXPORT VLCPlayer : public QObject
{
    Q_OBJECT

public:
    explicit VLCPlayer(QObject *parent = nullptr);
    ~VLCPlayer() override;

    int Init(QString url);
    int Play(unsigned int window);
    int Play();
    void Pause();
    void Stop();
    void Release();

    int SetRate(float rate);
    float GetRate();
    void SetVolume(int volume);
    int GetVolume();
    void SeekTo(float position);
    float GetPos();
    qint64 GetTime();
    qint64 GetPlayTime();
    void SetPlayTime(qint64 ms);
    int GetPlayState();
    bool IsOpen();
    bool IsPlaying();
    bool IsPause();
    bool SetTrack(int track);
    void RemoveBlack();

signals:
    // Fraction 0.0 .. 1.0; 1.0 at the end of the video.
    void positionChanged(float position);
    // Current time in milliseconds.
    void timeChanged(qlonglong time);
    // Length in milliseconds, at every transition to playing.
    void duration(qlonglong duration);
    // The video could not be opened or broke off while playing.
    void errorOccurred();

protected:
    static void handleEvents(const libvlc_event_t *event, void *data);

private:
    void releasePlayer(bool stopFirst);
    void releaseMedia();

    libvlc_instance_t *instance = nullptr;
    libvlc_media_player_t *mediaPlayer = nullptr;
    libvlc_media_t *media = nullptr;
    libvlc_event_manager_t *eventManager = nullptr;

    // Window binding only works on X11; elsewhere libvlc draws into its dummy output.
    bool bindXWindow = false;
    // Counts released players so that events of an earlier player, still queued, are dropped.
    std::atomic<quint64> playerGeneration{0};
};
