#pragma once

#include <QString>

#include "common/singleinstance.h"

// The updater's application object: keeps a second updater from running beside the first and
// sends one-line messages to the main program's local server (the part both programs share). It
// receives nothing.
class SingleApplication : public SingleInstanceApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv, const QString &key, const QString &serverName);
    ~SingleApplication() override;

private:
    // The guard is an advisory lock on a file in the user's runtime folder: the kernel drops it
    // when the process ends in any way, so a crashed updater never blocks the next one.
    int _lockFd = -1;
};
