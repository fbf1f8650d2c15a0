#pragma once

#include <QStringList>

// Turns the updater's command line (program path and nine arguments) into application
// properties, fills the window and shows the page of the mode. Returns 0 when the window is
// shown, -1 when the list is too short or the mode is unknown.
int startUpdater(const QStringList &arguments);
