#include "lifetime.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

namespace {

QPointer<Lifetime> &slot(Lifetime::Kind kind)
{
    static QPointer<Lifetime> standing[3];
    return standing[kind];
}

const char *name(Lifetime::Kind kind)
{
    switch (kind) {
    case Lifetime::Login:
        return "login";
    case Lifetime::Lesson:
        return "lesson";
    case Lifetime::Replay:
        return "replay";
    }
    return "?";
}

} // namespace

Lifetime::Lifetime(QObject *parent) : QObject(parent)
{
}

Lifetime::~Lifetime()
{
    // Closed last to first: a page opened over another goes before it.
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        if (QWidget *window = m_windows.at(i))
            window->close();
    }
}

Lifetime *Lifetime::current(Kind kind)
{
    return slot(kind);
}

void Lifetime::begin(Kind kind)
{
    end(kind);
    // A lesson or a replay of no login (none shown yet) stands on its own.
    slot(kind) = new Lifetime(kind == Login ? nullptr : current(Login));
    qDebug() << "Lifetime: a" << name(kind) << "begins";
}

void Lifetime::end(Kind kind)
{
    // Deleted at once, not later: from here no timer of it fires and every guard of it says ended.
    // Nothing of its own runs, so nothing of it can be on the call stack.
    if (Lifetime *lifetime = current(kind)) {
        qDebug() << "Lifetime: the" << name(kind) << "ends";
        delete lifetime;
    }
}

void Lifetime::later(Kind kind, int ms, std::function<void()> fn)
{
    if (Lifetime *lifetime = current(kind))
        QTimer::singleShot(ms, lifetime, std::move(fn));
}

void Lifetime::hold(QWidget *window)
{
    m_windows << window;
}
