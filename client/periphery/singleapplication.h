#pragma once

#include <QSharedMemory>
#include <QString>

#include "common/singleinstance.h"

class QLocalServer;
class QLocalSocket;

// The program's application object. At construction it finds out, by a named shared-memory segment
// that holds the owner's process id, whether another instance runs; the first instance offers a
// local server on which other processes send it text messages (one message per connection, UTF-8,
// ended by the sender's disconnect). Sending is the part both programs share.
//
// main creates it first thing after the Qt attributes:
//     SingleApplication app(argc, argv, singleInstanceKey, singleInstanceKey);
//     if (app.isRunning())
//         return runAsSecondInstance(app); // core/secondinstance.h
class SingleApplication : public SingleInstanceApplication
{
    Q_OBJECT

public:
    // key and serverName are "Vantrel" in the program; tests pass their own so that they never meet a
    // running Vantrel or each other.
    SingleApplication(int &argc, char **argv, QString key, QString serverName);
    ~SingleApplication() override;

signals:
    void messageAvailable(QString message);

public slots:
    void onReceiveMessage();

private:
    // Whether an instance serves serverName(); with waitForStart it is given the time a first
    // instance takes between creating the segment and listening.
    bool serverAnswers(bool waitForStart) const;
    // Writes this process's id into the segment it created.
    void markOwner();
    // The owner the segment names when this process cannot see it (killed without its clean exit,
    // or in another pid namespace); 0 otherwise.
    qint64 invisibleOwner();
    // Whether the segment's owner serves its local server: a server that answers is a running
    // instance whatever its process id says.
    bool ownerServes();
    void startServer();

    QSharedMemory m_sharedMemory;
    QLocalServer *m_localServer = nullptr;
};

extern const char *const singleInstanceKey;  // "Vantrel"
extern const char *const raiseWindowMessage; // "raise_window_noop"
