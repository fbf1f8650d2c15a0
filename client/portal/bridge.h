#pragma once

#include <QJsonObject>
#include <QUrl>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebChannel;
class QWebEnginePage;

// The web-channel object "bridge": the one way the service's pages reach the program. A page calls
// onMsg with the text of a JSON object {"type": kind, "data": {...}}; the bridge writes what the
// message carries into application properties and hands over to the Controller's windows.
//
// Messages are acted on only when they come from a page of the service (the origin of the
// application property tavrinH5Url). The bridge finds its page through registerBridge or, for a
// host that registers it by hand, as the page whose current web channel holds it.
class Bridge : public QObject
{
    Q_OBJECT

public:
    explicit Bridge(QObject *parent = nullptr);
    ~Bridge() override;

    // The page this bridge serves. Optional: without it the bridge looks for the page whose web
    // channel holds it when a message arrives.
    void setPage(QWebEnginePage *page);
    QWebEnginePage *page() const;

    // Runs "recvMessage('<text>');" in page, the text escaped as one script string.
    static void sendToPage(QWebEnginePage *page, const QString &text);

    // True while a lesson entry or a replay opening is under way (anywhere in the program); a
    // further "CHAT", "ENTER_CLASS" or "CHAT-REPLAY" is refused meanwhile.
    static bool isEntryPending();

    // The page message kinds.
    static const char *const kChat;         // "CHAT"
    static const char *const kEnterClass;   // "ENTER_CLASS"
    static const char *const kChatReplay;   // "CHAT-REPLAY"
    static const char *const kFeedBack;     // "FEED-BACK"
    static const char *const kPraiseSelf;   // "PRAISE_SELF"
    static const char *const kPraiseAll;    // "PRAISE_ALL"
    static const char *const kAlert;        // "ALERT"
    static const char *const kBackBtn;      // "BackBtn"
    static const char *const kRedEvelopes;  // "RedEvelopes"
    static const char *const kEnterFailed;  // "进入直播间失败"
    static const char *const kLoginExpired; // "登录已失效"

signals:
    void sendQuestion(QString msg);

public slots:
    void onMsg(QString msg);
    void sltPlayerClose();

private:
    // The message's own origin check; false (and logged) for a page of another origin or none.
    bool fromServicePage() const;

    void enterChat(const QJsonObject &message);
    void enterClass(const QJsonObject &message);
    void chatReplay(const QJsonObject &message);
    void feedBack(const QJsonObject &message);
    void alert(const QJsonObject &message);
    void backButton(const QJsonObject &message);
    void redEnvelopes(const QJsonObject &message);

    QPointer<QWebEnginePage> m_page;
    bool belongsToEarlierLogin() const;
    // The login the page was loaded for; messages arriving under another login are ignored.
    QString m_loginToken;
    // The address of the document the bridge was registered for (each load registers a new one).
    // While the page moves to its next address, the document still shown keeps sending through
    // this bridge: its messages are judged by the address it was loaded with.
    QUrl m_documentUrl;
};

// Registers a new channel with a new bridge on page, the channel the page's web channel from now
// on, and returns the channel (a child of the page). The channel and bridge of an earlier
// registration by this function are released once nothing uses them any more.
QWebChannel *registerBridge(QWebEnginePage *page);
