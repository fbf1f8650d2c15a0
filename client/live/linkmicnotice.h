#pragma once

#include <QSize>
#include <QString>

class Toast;

// A link-mic notice centred on an area of the given size. Its parent is the three-pane live window in
// both live modes; as a dialog-type window it shows over either live window.
Toast *makeLinkMicNotice(const QString &text, const QSize &area);
// The same, queued with the Controller's toast manager: shown once earlier queued notices are gone.
void queueLinkMicNotice(const QString &text, const QSize &area);

QSize primaryScreenSize();
// The whole desktop: all screens together.
QSize desktopSize();
