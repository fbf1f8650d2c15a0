#pragma once

#include "controllertest.h"
#include "kit/appproperties.h"
#include "lessonsim.h"
#include "lessonsimtest.h"
#include "logcapture.h"
#include "pagescript.h"
#include "settingutil.h"
#include "kit/toast.h"
#include "userdatautil.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>

// The texts of the notices (toasts) currently shown over parent.
inline QStringList noticesOf(QWidget *parent)
{
    QStringList texts;
    for (Toast *toast : parent->findChildren<Toast *>()) {
        if (!toast->isVisible())
            continue;
        for (QLabel *label : toast->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts;
}

inline UserDataUtil *store()
{
    return UserDataUtil::getInstance();
}

// ---- Helpers of the web tests (main window, page bridge, window flows) ----

// One modal dialog as the pupil saw it.
struct ModalSeen
{
    QString className;
    QString text; // the notice text of a MessageBoxDiallog
    Qt::TextFormat textFormat = Qt::AutoText;
    bool modal = false;
    QPointer<QWidget> parent;
};

// Answers every modal dialog that comes up while it exists, the way the pupil would: it finds the
// dialog through QApplication::activeModalWidget() from a timer, records it and clicks the named
// button (the notice page's "我知道了" unless told otherwise). whileOpen, when set, runs once per
// dialog as it is found, before the answer.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QString button = QStringLiteral("pushButtonKnow")) : m_button(std::move(button))
    {
        arm();
    }

    QList<ModalSeen> seen;
    std::function<void(QWidget *)> whileOpen;

    QStringList texts() const
    {
        QStringList result;
        for (const ModalSeen &s : seen)
            result << s.text;
        return result;
    }

private:
    void arm()
    {
        QTimer::singleShot(20, this, [this]() { answer(); });
    }

    void answer()
    {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            m_current = nullptr;
            arm();
            return;
        }
        if (dialog == m_current) {
            m_current = nullptr;
            if (auto *button = dialog->findChild<QPushButton *>(m_button))
                button->click();
            else
                dialog->close();
            arm();
            return;
        }
        m_current = dialog;
        ModalSeen record;
        record.className = QString::fromLatin1(dialog->metaObject()->className());
        record.modal = dialog->isModal();
        record.parent = dialog->parentWidget();
        if (auto *pages = dialog->findChild<QStackedWidget *>(QStringLiteral("backgroundStackedWidget"))) {
            const char *labelName = pages->currentIndex() == 1 ? "label_8" : "label_4";
            if (auto *label = dialog->findChild<QLabel *>(QLatin1String(labelName))) {
                record.text = label->text();
                record.textFormat = label->textFormat();
            }
        }
        seen.append(record);
        if (whileOpen)
            whileOpen(dialog);
        // Answered on the next round, as a pupil reads before clicking.
        arm();
    }

    QString m_button;
    QPointer<QWidget> m_current;
};


// text as a script string literal.
inline QString scriptString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// True when the lessonsim page in view has its channel to the program's bridge. A renderer slowed
// by a loaded machine answers late, not wrongly: give it the full wait rather than read a late
// answer as "not connected".
inline bool pageConnected(QWebEngineView *view)
{
    return evaluate(view, QStringLiteral("!!(window.vantrelSim && vantrelSim.connected())")).toBool();
}

// The events of one kind that lessonsim's pages reported, as "page: text".
inline QStringList pageEventTexts(const lessonsim::LessonSim &sim, const QString &kind)
{
    QStringList texts;
    for (const lessonsim::PageEvent &event : sim.pageEvents(kind))
        texts << event.page + QStringLiteral(": ") + event.text;
    return texts;
}

// The events that the program's usage analytics staged so far (their "event" names), from the
// staging file in the working directory.
inline QStringList stagedEvents()
{
    QStringList events;
    QFile file(QStringLiteral("staging_file"));
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("type")).toString() == QLatin1String("track"))
            events << record.value(QStringLiteral("event")).toString();
    }
    return events;
}
