#pragma once

#include <QApplication>
#include <QString>

// The updater's application object: keeps a second updater from running beside the first and
// sends one-line messages to the main program's local server. It receives nothing.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv, const QString &key, const QString &serverName);
    ~SingleApplication() override;

    bool isRunning();
    bool sendMessage(const QString &message);
    QString serverName() const { return _serverName; }

private:
    bool _isRunning = false;
    QString _key;
    QString _serverName;
    // The guard is an advisory lock on a file in the user's runtime folder: the kernel drops it
    // when the process ends in any way, so a crashed updater never blocks the next one.
    int _lockFd = -1;
};
