#pragma once

// What the playback windows need of the application: the two-pane replay's player, and the ends of
// a replay (the loading indicator, the playback-open flag, the way back to the main window). The
// application installs its one host when it starts; before that there is none and the windows only
// act on their own widgets (they are also built by code that has no host to hand over).
class PlaybackHost
{
public:
    static PlaybackHost *get() { return s_installed; }
    static void install(PlaybackHost *host) { s_installed = host; }

    // The two-pane replay's player; the int results are the player's, or negative without one.
    virtual void seekPlayer(float fraction) = 0;
    virtual void pausePlayer() = 0;
    virtual int resumePlayer() = 0;
    virtual int setPlayerRate(float rate) = 0;
    virtual void setPlayerVolume(int value) = 0;

    virtual void closeLoadingDialog() = 0;
    virtual void resetPlaybackFlag() = 0;
    virtual void leaveTwoSplitScreenPlayback() = 0;

protected:
    ~PlaybackHost() = default;

private:
    inline static PlaybackHost *s_installed = nullptr;
};
