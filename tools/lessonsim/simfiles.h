#pragma once

// Files lessonsim serves besides its JSON replies: the upgrade packet it builds and the avatar
// pictures of the pupils and participants.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace lessonsim {

// A zip archive holding entries (name -> content). Returns an empty array and sets *error when
// an entry name is unsafe (absolute, "..", empty) or the archive cannot be written.
QByteArray buildZip(const QMap<QString, QByteArray> &entries, QString *error);

// A size x size PNG picture: a disc in a colour derived from seed on a light background.
QByteArray avatarPng(quint32 seed, int size = 64);

} // namespace lessonsim
