#pragma once

// Shared by the full-screen replay tests: a chat-replay page served from loopback that records
// the "computeDanmaku(N)" calls it receives, and reading them back.

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <string>

#include "pagescript.h"
#include "recordingserver.h"

namespace replaytest {

// True when one of the box's labels says text (labels may hold markup).
inline bool boxSays(const QWidget *box, const QString &text)
{
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        QTextDocument doc;
        doc.setHtml(label->text());
        if (doc.toPlainText().contains(text))
            return true;
    }
    return false;
}

// The page is a flat colour so that a screenshot can tell it from the video.
const char kChatColour[] = "#20c040";

inline std::string chatPage()
{
    return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                       "<body style=\"margin:0;background:") +
           kChatColour +
           "\"><div id=\"n\">-</div><script>"
           "window.danmaku = [];"
           "function computeDanmaku(n) { window.danmaku.push(n);"
           " document.getElementById('n').textContent = n; }"
           "</script></body></html>";
}

// Serves the chat page for every lesson under /slecture/interact/chat-replay/.
inline void serveChatPage(RecordingServer &server)
{
    server.setResponder([](const RecordedRequest &request) {
        CannedReply reply;
        if (request.path.rfind("/slecture/interact/chat-replay/", 0) == 0) {
            reply.contentType = "text/html; charset=utf-8";
            reply.body = chatPage();
        } else {
            reply.status = 404;
        }
        return reply;
    });
}

// Sets the application properties the replay window reads.
inline void setReplayProperties(const QString &videoUrl, const RecordingServer &server, int liveMode)
{
    qApp->setProperty("recordVideoPath", videoUrl);
    qApp->setProperty("tavrinH5Url", QString::fromStdString(server.baseUrl()));
    qApp->setProperty("lessonId", QStringLiteral("7301"));
    qApp->setProperty("studentId", QStringLiteral("42"));
    qApp->setProperty("liveMode", liveMode);
    qApp->setProperty("lessonName", QStringLiteral("回放测试"));
}

inline bool pageReady(QWebEngineView *view)
{
    return evaluate(view, QStringLiteral("typeof computeDanmaku")).toString() == QLatin1String("function");
}

// The arguments of the computeDanmaku calls so far.
inline QVariantList danmakuCalls(QWebEngineView *view)
{
    return evaluate(view, QStringLiteral("window.danmaku")).toList();
}

} // namespace replaytest
