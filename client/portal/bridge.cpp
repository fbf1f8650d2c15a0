#include "bridge.h"

#include "kit/lifetime.h"
#include "kit/appproperties.h"
#include "kit/session.h"
#include "portalhost.h"
#include "lessonentry.h"
#include "mainwidget.h"
#include "pageaddress.h"
#include "webdialog.h"

#include <QApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QJsonValue>
#include <QList>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

const char *const Bridge::kChat = "CHAT";
const char *const Bridge::kEnterClass = "ENTER_CLASS";
const char *const Bridge::kChatReplay = "CHAT-REPLAY";
const char *const Bridge::kFeedBack = "FEED-BACK";
const char *const Bridge::kPraiseSelf = "PRAISE_SELF";
const char *const Bridge::kPraiseAll = "PRAISE_ALL";
const char *const Bridge::kAlert = "ALERT";
const char *const Bridge::kBackBtn = "BackBtn";
const char *const Bridge::kRedEvelopes = "RedEvelopes";
const char *const Bridge::kEnterFailed = LessonEntry::kEnterFailed;
const char *const Bridge::kLoginExpired = "登录已失效";

namespace {

// Page messages under way, and the channels of earlier page loads that wait for all of them to
// end. A message may wait in a nested event loop (a service call, a notice box) while its page
// loads anew; its channel must outlive it, since the channel's own code is below it on the stack.
int g_messagesInProgress = 0;
QList<QPointer<QWebChannel>> g_retiredChannels;

void releaseRetiredChannels()
{
    if (g_messagesInProgress > 0)
        return;
    for (const QPointer<QWebChannel> &channel : qAsConst(g_retiredChannels)) {
        if (channel)
            channel->deleteLater();
    }
    g_retiredChannels.clear();
}

class MessageScope
{
public:
    MessageScope() { ++g_messagesInProgress; }
    ~MessageScope()
    {
        --g_messagesInProgress;
        releaseRetiredChannels();
    }
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;
};

bool has(const QJsonObject &object, const char *name)
{
    return object.contains(QLatin1String(name));
}

int intMember(const QJsonObject &object, const char *name, int defaultValue = 0)
{
    return object.value(QLatin1String(name)).toInt(defaultValue);
}

QString textMember(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

QWebEnginePage *pageHolding(const QObject *bridge)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *view = qobject_cast<QWebEngineView *>(widget);
        if (!view)
            continue;
        QWebEnginePage *page = view->page();
        QWebChannel *channel = page ? page->webChannel() : nullptr;
        if (!channel)
            continue;
        const auto objects = channel->registeredObjects();
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            if (it.value() == bridge)
                return page;
        }
    }
    return nullptr;
}

} // namespace

Bridge::Bridge(QObject *parent) : QObject(parent), m_loginToken(Session::token())
{
}

Bridge::~Bridge() = default;

void Bridge::setPage(QWebEnginePage *page)
{
    m_page = page;
    m_documentUrl = page ? page->url() : QUrl();
}

QWebEnginePage *Bridge::page() const
{
    return m_page ? m_page.data() : pageHolding(this);
}

bool Bridge::isEntryPending()
{
    return LessonEntry::isPending();
}

void Bridge::sendToPage(QWebEnginePage *page, const QString &text)
{
    if (page)
        page->runJavaScript(PageAddress::receiveMessageScript(text));
}

bool Bridge::fromServicePage() const
{
    QWebEnginePage *source = page();
    if (!source) {
        qWarning() << "Bridge::onMsg: refused, the bridge serves no page";
        return false;
    }
    const QUrl url = source->url();
    if (!PageAddress::isServicePage(url)) {
        qWarning().noquote() << "Bridge::onMsg: refused, the page is not one of the service's:"
                             << url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                             QUrl::RemoveUserInfo)
                                    .toString();
        return false;
    }
    return true;
}

bool Bridge::belongsToEarlierLogin() const
{
    const QString token = Session::token();
    if (token != m_loginToken)
        return true;
    // A page of an earlier login may also reload after the next login began: its address still
    // carries the token it was opened with. And a document of an earlier login may still be
    // talking while the page already moves to an address of the current one.
    const auto ofEarlierLogin = [&token](const QUrl &url) {
        const QUrlQuery query(url);
        return query.hasQueryItem(QStringLiteral("token")) &&
               query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) != token;
    };
    return ofEarlierLogin(m_documentUrl) || (m_page && ofEarlierLogin(m_page->url()));
}

void Bridge::onMsg(QString msg)
{
    qDebug() << "Bridge::onMsg"
             << " msg: " << msg;
    qDebug() << "前端传递的参数为：" << msg;
    const MessageScope scope;

    if (!fromServicePage())
        return;
    // A page loaded for an earlier login (still in a hidden window, or its message still on the
    // way) must not act on the current one: its "login expired" would throw the new login out.
    if (belongsToEarlierLogin()) {
        qWarning().noquote() << "Bridge::onMsg: ignored, the page belongs to an earlier login";
        return;
    }

    const QJsonObject message = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QJsonValue typeValue = message.value(QStringLiteral("type"));
    if (!typeValue.isString())
        return;
    const QString type = typeValue.toString();

    if (type == QLatin1String(kChat) || type == QLatin1String(kEnterClass) ||
        type == QLatin1String(kChatReplay)) {
        LessonEntry::Guard guard;
        if (!guard.tryStart(QStringLiteral("Bridge::onMsg: ") + type))
            return;
        if (type == QLatin1String(kChat))
            enterChat(message);
        else if (type == QLatin1String(kEnterClass))
            enterClass(message);
        else
            chatReplay(message);
    } else if (type == QLatin1String(kFeedBack)) {
        feedBack(message);
    } else if (type == QLatin1String(kPraiseSelf) || type == QLatin1String(kPraiseAll)) {
        if (PortalHost *host = PortalHost::get())
            host->showPraise();
    } else if (type == QLatin1String(kAlert)) {
        alert(message);
    } else if (type == QLatin1String(kBackBtn)) {
        backButton(message);
    } else if (type == QLatin1String(kRedEvelopes)) {
        redEnvelopes(message);
    }
}

void Bridge::sltPlayerClose()
{
}

void Bridge::enterChat(const QJsonObject &message)
{
    LessonEntry::storeChatData(message);
    LessonEntry::logIdentifiers();
    if (LessonEntry::identifiersKnown())
        LessonEntry::enterThroughRoom();
}

void Bridge::enterClass(const QJsonObject &message)
{
    LessonEntry::storeClassData(message);
    LessonEntry::logIdentifiers();

    QVariantMap map;
    if (!LessonEntry::requestEnterLive(map))
        return;
    if (PortalHost *host = PortalHost::get())
        host->setLiveMode(map.value(QStringLiteral("liveMode")).toInt());
    if (map.value(QStringLiteral("code")).toInt() != 0) {
        // A refusal without a text of its own still tells the pupil what failed.
        LessonEntry::refuseWithNotice(map.value(QStringLiteral("message")).toString());
        return;
    }
    LessonEntry::takeOverEnterLiveReply(map, true);
    LessonEntry::handOverToDeviceCheck(map);
}

void Bridge::chatReplay(const QJsonObject &message)
{
    if (!has(message, "data"))
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    // A refused message changes nothing.
    if (!LessonEntry::replayAcceptable(data))
        return;
    LessonEntry::storeReplayData(data);

    PortalHost *host = PortalHost::get();
    if (has(data, "liveMode")) {
        const int liveMode = intMember(data, "liveMode", liveModeValue(LiveMode::ThreePane));
        Session::setLiveMode(liveMode);
        if (host)
            host->setLiveMode(liveMode);
    }
    if (!has(data, "path"))
        return;
    const QString path = textMember(data, "path");
    AppProperties::setRecordVideoPath(path);
    if (path.isEmpty()) {
        qDebug() << "recordVideoPath is null";
        return;
    }
    if (!host)
        return;
    const LiveMode mode = liveModeOf(host->liveMode());
    if (mode == LiveMode::TwoPane)
        host->showTwoSplitScreenPlaybackWidget();
    else if (mode == LiveMode::ThreePane)
        host->showThreeSplitScreenPlayBackWidget();
}

void Bridge::feedBack(const QJsonObject &message)
{
    if (!has(message, "data"))
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!has(data, "path"))
        return;
    const QString path = textMember(data, "path");
    if (!PageAddress::isWebAddress(path)) {
        qWarning() << "Bridge::onMsg: refused FEED-BACK, its path is not an http or https address";
        return;
    }
    setAppProperty("path", path);
    auto *dialog = new WebDialog(PortalHost::get() ? PortalHost::get()->mainWidget() : nullptr);
    // Drawn inside the main window, it is no window of its own that closing the main window's
    // dialogs would find: it closes with the login it was opened in.
    if (Lifetime *login = Lifetime::current(Lifetime::Login))
        login->hold(dialog);
    dialog->loadUrl(path);
    dialog->show();
}

void Bridge::alert(const QJsonObject &message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!has(data, "msg"))
        return;
    const QString text = textMember(data, "msg");
    LessonEntry::showNotice(text);
    // Said by the course page or by a lesson's class page: either way the whole login ends, as when
    // the login-status query says so.
    if (text == QString::fromUtf8(kLoginExpired)) {
        if (PortalHost *host = PortalHost::get())
            host->endExpiredLogin();
    }
}

void Bridge::backButton(const QJsonObject &message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!has(data, "show"))
        return;
    const QJsonValue show = data.value(QStringLiteral("show"));
    if (PortalHost *host = PortalHost::get())
        host->setBackButtonVisible(show.isBool() && show.toBool());
}

void Bridge::redEnvelopes(const QJsonObject &message)
{
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const int type = intMember(data, "type");
    const int time = intMember(data, "time");
    setAppProperty("redPacketId", textMember(data, "redPacketId"));
    setAppProperty("style", type);
    PortalHost *host = PortalHost::get();
    if (!host)
        return;
    if (type == 1)
        host->showRedPacket(time);
    else if (type == 2)
        host->showRedPacketRain(time);
}

QWebChannel *registerBridge(QWebEnginePage *page)
{
    if (!page)
        return nullptr;
    QWebChannel *previous = page->webChannel();
    auto *channel = new QWebChannel(page);
    auto *bridge = new Bridge(nullptr);
    bridge->setPage(page);
    // The bridge has no parent; it goes with its channel (and so with the page).
    QObject::connect(channel, &QObject::destroyed, bridge, &QObject::deleteLater);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    channel->setProperty("vantrelBridgeChannel", true);
    // Released once no page message is under way: the earlier bridge may still be inside one,
    // waiting in a nested event loop for the service or for the pupil.
    if (previous && previous != channel && previous->property("vantrelBridgeChannel").toBool())
        g_retiredChannels.append(previous);
    releaseRetiredChannels();
    return channel;
}
