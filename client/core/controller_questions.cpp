#include "controller.h"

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
    if (!JsonUtil::getProblemInfo(jsonBytes, problem) || !problem.contains(QStringLiteral("type")))
        return;
    const QString type = problem.value(QStringLiteral("type")).toString();
    // Both windows live as long as the Controller, but the live mode may change while a dialog runs.
    QPointer<LiveWindow> live = liveWindow();

    if (type == kProblemStart) {
        qDebug() << "==================PROBLEM_START==============";
        setAppProperty("respondence", false);
        setAppProperty("PROBLEM_START", true);
        startQuestionClock();
        if (live)
            live->muteChat();
        setAppProperty("problemId", problem.value(QStringLiteral("problemId")).toString());
        if (!live)
            return;
        const QStringList options = problem.value(QStringLiteral("options")).toStringList();
        const QStringList correct = problem.value(QStringLiteral("correct")).toStringList();
        // Each show returns once its dialog has closed and the result is shown; further events of
        // the lesson are dispatched meanwhile.
        switch (problem.value(QStringLiteral("problemType")).toInt()) {
        case 0:
            live->showChoiceQuestion(options, correct, 0);
            break;
        case 1:
            live->showChoiceQuestion(options, correct, 1);
            break;
        case 2:
            live->showJudgeQuestion(correct);
            break;
        case 3:
            live->showChoiceQuestionPlus(options, correct);
            break;
        default:
            qWarning() << "question of an unknown problem type; chat stays muted until it ends";
            break;
        }
    } else if (type == kProblemEnd) {
        endQuestion();
    }
}

void Controller::endQuestion()
{
    setAppProperty("PROBLEM_START", false);
    if (LiveWindow *live = liveWindow()) {
        live->stopAnswer();
        live->unmuteChat();
    }
}

void Controller::startQuestionClock()
{
    m_questionClock.restart();
}

int Controller::questionElapsedSeconds() const
{
    if (!m_questionClock.isValid())
        return 0;
    return static_cast<int>(m_questionClock.elapsed() / 1000);
}
