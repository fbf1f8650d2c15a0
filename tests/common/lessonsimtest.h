#pragma once

// lessonsim, the local lesson service, for tests of any area: started with the demo scenario
// (changed first, when the test needs its own lessons or problems), on a loopback port of its own.
// Tests that include this link lessonsim_core (and vantrel_client for pointProgramAt).

#include "kit/appproperties.h"
#include "lessonsim.h"
#include "settingutil.h"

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
    QFile file(demoScenario());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + demoScenario());
    QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    if (change)
        change(scenario);
    auto sim = std::make_unique<lessonsim::LessonSim>();
    if (!sim->loadScenario(scenario, &reason, QFileInfo(demoScenario()).absolutePath()))
        return fail(reason);
    if (!sim->start())
        return fail(QStringLiteral("lessonsim did not start"));
    return sim;
}

// The program's configuration table pointed at sim the way the stored settings do it.
inline void pointProgramAt(const lessonsim::LessonSim &sim)
{
    SettingUtil::getInstance()->setValue(QStringLiteral("online"), false);
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinUrl"), sim.baseUrl());
    SettingUtil::getInstance()->setValue(QStringLiteral("tavrinH5Url"), sim.baseUrl());
    initAppProperties();
}
