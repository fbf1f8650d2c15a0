#pragma once

// lessonsim, the local lesson service, for tests of any area: started with the demo scenario
// (changed first, when the test needs its own lessons or problems), on a loopback port of its own.
// Tests that include this link lessonsim_core; those that also link vantrel_client get the parts
// that point the program at it.

#include "lessonsim.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>

inline const QString &demoScenario()
{
    static const QString path = QStringLiteral(VANTREL_SOURCE_DIR "/tools/lessonsim/scenarios/demo.json");
    return path;
}

// The demo scenario changed by change when given, loaded into sim (running or not); false with the
// reason in *error when it cannot be read or is refused.
inline bool loadDemoScenario(lessonsim::LessonSim &sim,
                             const std::function<void(QJsonObject &)> &change = nullptr,
                             QString *error = nullptr)
{
    QFile file(demoScenario());
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + demoScenario();
        return false;
    }
    QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    if (change)
        change(scenario);
    return sim.loadScenario(scenario, error, QFileInfo(demoScenario()).absolutePath());
}

// nullptr when lessonsim cannot start; the reason goes to *error when given, else to the log.
inline std::unique_ptr<lessonsim::LessonSim>
startLessonSim(const std::function<void(QJsonObject &)> &change = nullptr, QString *error = nullptr)
{
    QString reason;
    auto fail = [&](const QString &why) -> std::unique_ptr<lessonsim::LessonSim> {
        if (error)
            *error = why;
        else
            qWarning() << "lessonsim:" << why;
        return nullptr;
    };
    auto sim = std::make_unique<lessonsim::LessonSim>();
    if (!loadDemoScenario(*sim, change, &reason))
        return fail(reason);
    if (!sim->start())
        return fail(QStringLiteral("lessonsim did not start"));
    return sim;
}

#if __has_include("kit/appproperties.h")
#include "kit/appproperties.h"
#include "settingutil.h"

// The program's configuration table pointed at sim the way the stored settings do it.
inline void pointProgramAt(const lessonsim::LessonSim &sim)
{
    SettingUtil::getInstance()->setValue(QStringLiteral("online"), false);
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinUrl"), sim.baseUrl());
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinH5Url"), sim.baseUrl());
    initAppProperties();
}

// lessonsim with the demo scenario (changed first when change is given), and the program's
// configuration table pointed at it.
inline std::unique_ptr<lessonsim::LessonSim>
startLessonSimForProgram(const std::function<void(QJsonObject &)> &change = nullptr, QString *error = nullptr)
{
    auto sim = startLessonSim(change, error);
    if (sim)
        pointProgramAt(*sim);
    return sim;
}
#endif
