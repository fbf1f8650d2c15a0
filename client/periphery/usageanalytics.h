#pragma once

#include <QString>

// Usage analytics: "AppStart" after every successful login, "AppEnd" at logout and when the main
// window is closed. The events go through the analytics SDK to its staging file.

enum AppEventKind
{
    AppEventStart = 1,
    AppEventEnd = 2,
};

// kind 1 (AppEventStart): the login windows call it after a successful login;
// kind 2 (AppEventEnd): logout and the main window's close button call it.
void trackAppEvent(int kind);

// main calls this in place of writing the start mark itself, once the configuration table is filled
// and before the Controller starts: it notes whether this is the first start after installation (the
// mark was not yet set) for the "is_first_time" of this run's start events, then sets the mark.
void writeStartMark();

// The collection address for the analytics project chosen by "online".
QString analyticsServerUrl(bool online);

extern const char *const startMarkOrganisation; // "Orvessa Soft"
extern const char *const startMarkApplication;  // "tavrinClient"
extern const char *const startMarkKey;          // "vantrel"
