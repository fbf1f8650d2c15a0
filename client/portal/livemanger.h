#pragma once

#include <QObject>
#include <QString>

// Lesson entries and replay openings from the text of a page message, without a page: the same
// steps as the page bridge's "CHAT", an entry of a class lesson through its room, and a replay
// whose live mode comes from the lesson's room. Each operation reads the message's "data" and does
// not look at its "type". Like the bridge's entries, one runs at a time in the whole program.
class LiveManger : public QObject
{
    Q_OBJECT

public:
    explicit LiveManger(QObject *parent = nullptr);
    ~LiveManger() override;

    // "CHAT": the identifiers from "data", the room, the enter-live request, then the device check.
    void enterChat(const QString &msg);
    // "data" as "ENTER_CLASS" reads it, then on through the room as enterChat does, without the
    // check for unknown identifiers and without writing liveMode.
    void enterClass(const QString &msg);
    // "data" as "CHAT-REPLAY" reads it ("liveMode" only stored); with a "path" the room's "type"
    // becomes the live mode and, for a path that is not empty, picks the playback window.
    void enterPlayback(const QString &msg);
};
