/*
 * Handles the lesson's question messages. handleHomeWork parses the JSON bytes into a problem map.
 * A start marks the problem started, restarts the question clock, mutes chat, stores the problem
 * id and runs the question through the live window's QuestionRunner. An end goes to endQuestion,
 * which clears the flag, stops answering and unmutes chat. m_questionClock is shared by the start
 * path and questionElapsedSeconds.
 */
#include "controller.h"

#include "classroom/questionrunner.h"
#include "kit/appproperties.h"
#include "live/livewindow.h"
#include "service/jsonutil.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>

namespace {

const QString kProblemStart = QStringLiteral("PROBLEM_START");
const QString kProblemEnd = QStringLiteral("PROBLEM_END");

} // namespace

void Controller::handleHomeWork(const QVariantMap &params)
{
    qDebug() << "==================homeWork==============";
    const QByteArray jsonBytes = params.value(QStringLiteral("jsonBytes")).toString().toUtf8();
    QVariantMap problem;
    // Unparsable bytes, or a problem without a type, are ignored.
    if (!JsonUtil::getProblemInfo(jsonBytes, problem) || !problem.contains(QStringLiteral("type")))
        return;
    const QString type = problem.value(QStringLiteral("type")).toString();
    // Both windows live as long as the Controller, but the live mode may change while a dialog runs.
    QPointer<LiveWindow> live = liveWindow();

    if (type == kProblemStart) {
        qDebug() << "==================PROBLEM_START==============";
        AppProperties::setRespondence(false);
        AppProperties::setProblemStarted(true);
        startQuestionClock();
        // Without a live window no runner exists: chat stays unmuted, but the problem id is still
        // stored.
        QuestionRunner *questions = live ? live->questionRunner() : nullptr;
        if (questions)
            questions->muteChat();
        setAppProperty("problemId", problem.value(QStringLiteral("problemId")).toString());
        if (!questions)
            return;
        // Returns once the dialog has closed and the result is shown; further events of the
        // lesson are dispatched meanwhile.
        if (!questions->runQuestion(problem.value(QStringLiteral("problemType")).toInt(),
                                    problem.value(QStringLiteral("options")).toStringList(),
                                    problem.value(QStringLiteral("correct")).toStringList(), m_questionClock))
            qWarning() << "question of an unknown problem type; chat stays muted until it ends";
    } else if (type == kProblemEnd) {
        endQuestion();
    }
}

void Controller::endQuestion()
{
    AppProperties::setProblemStarted(false);
    if (LiveWindow *live = liveWindow()) {
        live->questionRunner()->stopAnswer();
        live->questionRunner()->unmuteChat();
    }
}

void Controller::startQuestionClock()
{
    m_questionClock.restart();
}

int Controller::questionElapsedSeconds() const
{
    // Before any question has started, the clock is invalid and 0 is reported.
    if (!m_questionClock.isValid())
        return 0;
    // Integer division truncates: 2999 ms gives 2 seconds.
    return static_cast<int>(m_questionClock.elapsed() / 1000);
}
