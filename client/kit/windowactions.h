#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QWidget;

// Keyboard shortcuts of the program's windows are actions added to the window, without auto-repeat.
QAction *addWindowShortcut(QWidget *window, const QString &name, const QKeySequence &keys);

// Opens the folder of the current log file (application property "logFileNamePath"): Ctrl+L in the
// login, main, live and replay windows.
void openLogFolder();
