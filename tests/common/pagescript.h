#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

// Runs a script in the view's page and waits for its result (invalid after the time-out). The
// callback shares its state: the page may still call it after this function has returned.
inline QVariant evaluate(QWebEngineView *view, const QString &script, int timeoutMs = 10000)
{
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    view->page()->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, done]() {
        if (*done)
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return *result;
}
