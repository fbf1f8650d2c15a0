#pragma once

#include <QString>
#include <QVariant>

// The built-in address of the production service (scheme and host only, no trailing slash).
extern const char *const kProductionServiceUrl;

// Fills the start-up configuration table: service endpoints and client identity as dynamic
// properties of the application object, and the application version. Called once by main before
// the Controller starts; the settings come from SettingUtil ("online", "tavrinUrl", "tavrinH5Url",
// "version") and the device id from DiDUtil.
void initAppProperties();

// The application version from the setting "version", or "3.0.0" when it is empty.
QString configuredVersion();

// The application property name, or an invalid QVariant when there is no application object
// (engine-only programs may run without one).
QVariant appProperty(const char *name);
// Sets the application property name; does nothing without an application object.
void setAppProperty(const char *name, const QVariant &value);
