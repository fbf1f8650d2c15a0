#pragma once

#include "controllertest.h"
#include "core/controller.h"
#include "core/userevent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <QVector>

#include <string>
#include <vector>

// Watches the user events that reach the Controller (an event filter sees each one just before the
// Controller dispatches it) and records the name, the parameters and the thread of delivery.
class EventRecorder : public QObject
{
public:
    struct Seen
    {
        QString kind;
        QVariantMap params;
        bool hasParams = false;
        bool onUiThread = false;
    };

    explicit EventRecorder(Controller *controller) : m_controller(controller)
    {
        controller->installEventFilter(this);
    }
    ~EventRecorder() override { m_controller->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_controller && event->type() == UserEvent::Type) {
            if (auto *userEvent = dynamic_cast<UserEvent *>(event)) {
                Seen seen;
                seen.kind = userEvent->kind() ? QString::fromUtf8(*userEvent->kind()) : QString();
                seen.hasParams = userEvent->payload() != nullptr;
                if (seen.hasParams)
                    seen.params = *userEvent->payload();
                seen.onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                m_seen.append(seen);
                return m_keptBack.contains(seen.kind);
            }
        }
        return false;
    }

    // Events of this kind are recorded but never reach the Controller's handler: for tests of the
    // poster whose process must not run the handler (the kick-out builds every window, web views too).
    void keepBack(const QString &kind) { m_keptBack << kind; }

    const QVector<Seen> &seen() const { return m_seen; }
    QStringList kinds() const
    {
        QStringList list;
        for (const Seen &s : m_seen)
            list << s.kind;
        return list;
    }
    void clear() { m_seen.clear(); }

private:
    Controller *m_controller;
    QVector<Seen> m_seen;
    QStringList m_keptBack;
};

// Answers every modal dialog that opens while it lives (as the pupil closing it would) and keeps
// the texts of its labels, so a test can see which notice the pupil got.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (!dialog || !dialog->isVisible())
                return;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                    m_texts << label->text();
            dialog->reject();
        });
        m_timer.start();
    }
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// Names of the calls an SDK call log holds, as QStringList for comparisons.
template <typename Call> QStringList callNames(const std::vector<Call> &calls)
{
    QStringList names;
    for (const Call &call : calls)
        names << QString::fromStdString(call.name);
    return names;
}

template <typename Call> QStringList callTexts(const std::vector<Call> &calls)
{
    QStringList texts;
    for (const Call &call : calls)
        texts << QString::fromStdString(call.text());
    return texts;
}
