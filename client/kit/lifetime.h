#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// One login, one lesson or one replay, from its beginning to its end. Whatever it starts ends with
// it, through one of three means:
//  - a timer armed for it takes it as its context (later()): it never fires after the end;
//  - a window or page it opens is held (hold()): it closes at the end, and goes if it deletes
//    itself when closed;
//  - code that runs on after a modal run or a nested wait takes a LifetimeGuard before it and does
//    nothing once the guard says that what it belongs to has ended.
// The Controller begins and ends them; an ended one never comes back. A lesson and a replay belong
// to the login they began in and end with it. Only the user-interface thread uses them.
class Lifetime : public QObject
{
    Q_OBJECT

public:
    enum Kind
    {
        Login,
        Lesson,
        Replay,
    };

    // The one of kind that stands now; null when none does.
    static Lifetime *current(Kind kind);
    // Begins a new one of kind; one of that kind that still stands ends first.
    static void begin(Kind kind);
    // Ends the one of kind that stands (a login with its lesson and replay); nothing when none does.
    static void end(Kind kind);
    // Runs fn after ms unless the one of kind standing now has ended by then; nothing when none
    // stands.
    static void later(Kind kind, int ms, std::function<void()> fn);

    // window is closed when this ends.
    void hold(QWidget *window);

    ~Lifetime() override;

private:
    explicit Lifetime(QObject *parent);

    QList<QPointer<QWidget>> m_windows;
};

// Taken before a modal run or a nested wait, by the code that goes on after it: whether the login,
// lesson or replay that stood when it was taken has ended since. When none stood, nothing can end:
// the code belongs to no such span.
class LifetimeGuard
{
public:
    LifetimeGuard() = default;
    explicit LifetimeGuard(Lifetime::Kind kind)
        : m_lifetime(Lifetime::current(kind)), m_taken(!m_lifetime.isNull())
    {
    }

    bool ended() const { return m_taken && m_lifetime.isNull(); }

private:
    QPointer<Lifetime> m_lifetime;
    bool m_taken = false;
};
