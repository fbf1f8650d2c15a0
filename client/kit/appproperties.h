#pragma once

#include <QString>
#include <QVariant>

// The built-in address of the production service (scheme and host only, no trailing slash).
extern const char *const kProductionServiceUrl;

// Fills the start-up configuration table: service endpoints and client identity as dynamic
// properties of the application object, and the application version. Called once by main before
// the Controller starts; the settings come from SettingUtil ("online", "tavrinUrl", "tavrinH5Url",
// "version"), the installed version from the program folder and the device id from DiDUtil.
void initAppProperties();

// The file beside the program that names the installed version ("3.1.0"); an upgrade packet
// brings it along.
extern const char *const kInstalledVersionFile;

// The version the file kInstalledVersionFile beside the program names, or an empty text when it is
// missing or holds no dotted version.
QString installedVersion();

// The application version: the installed version when the program folder names one, else the
// setting "version", else "3.0.0".
QString configuredVersion();

// The application property name, or an invalid QVariant when there is no application object
// (engine-only programs may run without one).
QVariant appProperty(const char *name);
// Sets the application property name; does nothing without an application object.
void setAppProperty(const char *name, const QVariant &value);

// Typed accessors of the application properties that several areas share. The names stay those
// the pages and the design use; these are the one place that spells them.
namespace AppProperties {

// Client identity, fixed at start-up.
QString appKey();
QString strSecret();
QString deviceId();
QString os();
QString device();
QString answerScene();
QString businessType();
QString tavrinH5Url();
bool online();

// Link-mic state of the live windows: hands raised, invitation waiting, on air; and the kind of
// link the teacher chose (1 voice, 2 video).
bool handsUp();
void setHandsUp(bool on);
bool waitCommunication();
void setWaitCommunication(bool on);
bool communication();
void setCommunication(bool on);
// Hands down, no invitation, off air.
void clearLinkMicFlags();
int videoType();
void setVideoType(int type);

// The open question: whether one runs, and whether the pupil has answered it.
bool problemStarted();
void setProblemStarted(bool on);
bool respondence();
void setRespondence(bool answered);

// Layout that the three-pane live window publishes for the panels placed over it.
int widgetPptVideoWidth();
int widgetPptVideoHeight();
int widgetTeacherVideoWidth();

// The recording of the lesson being replayed.
QString recordVideoPath();
void setRecordVideoPath(const QString &path);

// This run's log file (set by the log handler at its first message).
QString logFileNamePath();

} // namespace AppProperties
