#pragma once

// The classroom windows against lessonsim, the local lesson service: a pupil logged in and in
// lesson 3101, with the application properties the login and the course page leave behind.

#include "kit/appproperties.h"
#include "service/httputil.h"
#include "service/jsonutil.h"
#include "keyvaluestore.h"
#include "lessonsim.h"
#include "lessonsimtest.h"
#include "controllertest.h"
#include "settingutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>

namespace classroomtest {

inline QVariant app(const char *name)
{
    return QCoreApplication::instance()->property(name);
}

inline void setApp(const char *name, const QVariant &value)
{
    QCoreApplication::instance()->setProperty(name, value);
}

// Questions of lesson 3101 whose right answer is given in the codes the client posts, so that
// lessonsim pays coins for a right answer; and one with a hostile identifier.
inline const QString kHostileProblem = QStringLiteral("p\"q\\r\n-1");

inline std::unique_ptr<lessonsim::LessonSim> startClassroomLessonSim(QString *error)
{
    return startLessonSim(
        [](QJsonObject &scenario) {
            QJsonArray lessons = scenario.value(QStringLiteral("lessons")).toArray();
            QJsonObject lesson = lessons.at(0).toObject();
            QJsonArray problems = lesson.value(QStringLiteral("problems")).toArray();
            const QList<QPair<QString, QString>> coded{{"p-code-single", "2"},
                                                       {"p-code-multi", "1,3"},
                                                       {"p-code-plus", "2,5"},
                                                       {"p-code-judge", "1"},
                                                       {kHostileProblem, "1"}};
            for (const auto &p : coded)
                problems.append(QJsonObject{{"problemId", p.first}, {"correct", p.second}, {"coins", 3}});
            lesson.insert(QStringLiteral("problems"), problems);
            lessons.replace(0, lesson);
            scenario.insert(QStringLiteral("lessons"), lessons);
        },
        error);
}

// The program's own configuration step pointed at lessonsim, then login and lesson entry as the
// login window and the course page bridge store them.
inline bool enterLesson(lessonsim::LessonSim &sim, QString *error)
{
    storeProgramAddress(sim);
    if (!logInThroughService(nullptr, error) || !enterLessonThroughService(3101, 52001, error))
        return false;
    sim.clearRecords();
    return true;
}

// The last request of an operation, once lessonsim has finished its record.
inline lessonsim::RecordedRequest lastRequest(lessonsim::LessonSim &sim, const QString &operation)
{
    (void)QTest::qWaitFor([&] { return !sim.requests(operation).isEmpty(); }, 30000);
    const auto list = sim.requests(operation);
    return list.isEmpty() ? lessonsim::RecordedRequest() : list.last();
}

} // namespace classroomtest
