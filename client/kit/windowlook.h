#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QColor;
class QWidget;

// The look and placement shared by the program's frameless windows.

// Drop-shadow colours: the about dialog and the message box; the login window, its settings popup
// and the feedback panel.
inline constexpr char kDarkShadowColour[] = "#ee000000";
inline constexpr char kGreyShadowColour[] = "#444444";

enum class WindowBackground
{
    Opaque,
    Translucent,
};

// A frameless window of kind (Qt::Dialog, Qt::Window, Qt::Popup, or Qt::Widget for a child drawn
// over its parent), with a translucent background unless background says otherwise. A dialog or
// window comes on top at every show, and takes the keyboard unless it has the attribute
// Qt::WA_ShowWithoutActivating (set it on notices, overlays and bars that must not take it).
void setFramelessLook(QWidget *window, Qt::WindowFlags kind,
                      WindowBackground background = WindowBackground::Translucent);
// The same with a translucent background and a drop shadow (blur 10, no offset) of colour around
// panel, the visible part of the window.
void setFramelessLook(QWidget *window, Qt::WindowFlags kind, QWidget *panel, const QColor &colour);

// Raises the open modal dialogs over the program's other windows, in the order they were opened,
// and returns the one that has the input (the last opened), or nullptr when none is open. A
// window shown while a modal dialog keeps input from it comes up under the dialogs by itself.
QWidget *raiseModalWindows();

// The top-left corner that centres size in area (truncated towards zero, as the windows always
// placed themselves).
QPoint centredIn(const QRect &area, const QSize &size);
// The available area of the primary screen (without panels and docks); empty without a screen.
QRect availableScreenArea();
// Moves window to the centre of the primary screen's available area.
void centreOnScreen(QWidget *window);
