#pragma once

#include <QApplication>
#include <QString>

// What both programs' application objects share: whether another instance was found at start, and
// one-line messages to a local server (one message per connection, UTF-8, no framing, ended by the
// sender's disconnect). How the instance is found out and whether it serves is each program's own:
// Vantrel's SingleApplication (client/periphery) and the updater's (update/) derive from this.
class SingleInstanceApplication : public QApplication
{
    Q_OBJECT

public:
    // socketTimeoutMs bounds each wait of sendMessage: for the connection, and for the bytes written.
    SingleInstanceApplication(int &argc, char **argv, QString key, QString serverName, int socketTimeoutMs);
    ~SingleInstanceApplication() override;

    bool isRunning() const { return m_isRunning; }
    // Sends message to the server. True when it was written; a failure is logged with the socket's
    // error text.
    bool sendMessage(const QString &message);

    QString key() const { return m_key; }
    QString serverName() const { return m_serverName; }
    int socketTimeoutMs() const { return m_socketTimeoutMs; }

protected:
    void setRunning(bool running) { m_isRunning = running; }

private:
    bool m_isRunning = false;
    QString m_key;
    QString m_serverName;
    int m_socketTimeoutMs;
};
