#pragma once

#include <QString>

// Plays a short sound file (the coin sound) without waiting for it. One player per file is kept for
// the whole run and never destroyed: Qt 5 deadlocks when a sound effect is destroyed while its
// sample is still loading, as happened when the application object deleted a just-started sound
// at exit.
void playSoundEffect(const QString &path);
