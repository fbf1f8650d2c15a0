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
