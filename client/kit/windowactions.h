#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class QAbstractButton;
class QAction;
class QCloseEvent;
class QWidget;

// Keyboard shortcuts of the program's windows are actions added to the window, without auto-repeat.
QAction *addWindowShortcut(QWidget *window, const QString &name, const QKeySequence &keys);

// A click of button by a key (or by the program): the button shows pressed for ms, as under the
// mouse, then clicks, once however often it is pressed meanwhile. Nothing on a disabled button. The
// click is dropped when the button's window has been hidden by then (the pupil went on, or the
// login or lesson it belonged to ended): the key was meant for the window as it was.
void animateClickWhileShown(QAbstractButton *button, int ms = 100);

// Opens the folder of the current log file (application property "logFileNamePath"): Ctrl+L in the
// login, main, live and replay windows.
void openLogFolder();

// A close of window asked for by the window system (Alt+F4, the taskbar's or the window manager's
// close) runs wayOut in its place and is ignored: the window's own way out decides what the pupil
// sees next. One that arrives after the program has hidden the window (the pupil pressed it as the
// window went) is ignored alone: the window's moment has passed, and its way out would act on
// whatever came after it. True when it was one; a close by the program itself (close()) is left to
// the window.
bool redirectWindowSystemClose(QWidget *window, QCloseEvent *event, const std::function<void()> &wayOut);
