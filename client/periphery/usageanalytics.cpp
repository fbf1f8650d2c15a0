/*
 * Tracks two events through the analytics SDK. A start event initialises the SDK, registers the
 * user's properties and keeps the start time on the application; an end event reports the seconds
 * since then and shuts the SDK down. When writeStartMark has run in this run, the flag it leaves
 * on the application decides "is_first_time"; otherwise the stored mark does.
 */
#include "usageanalytics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QSettings>
#include <QVariant>

#include "analytics.h"
#include "settingutil.h"

const char *const startMarkOrganisation = "Orvessa Soft";
const char *const startMarkApplication = "tavrinClient";
const char *const startMarkKey = "vantrel";

namespace {

const char *const stagingFile = "./staging_file";
const char *const analyticsHost = "analytics.vantrel.test";
// Set by writeStartMark: whether the mark was missing when this run began.
const char *const firstStartProperty = "isFirstStartAfterInstall";

std::string utf8(const QVariant &value)
{
    return value.toString().toStdString();
}

// The application property "online", when set, wins over the stored setting; an unset setting
// reads as false, which chooses the "default" project.
bool onlineMode()
{
    const QVariant property = QCoreApplication::instance()->property("online");
    if (property.isValid())
        return property.toBool();
    return SettingUtil::getInstance()->getValue(QStringLiteral("online")).toBool();
}

} // namespace

// Example: online true gives project=tavrin, and false gives project=default.
QString analyticsServerUrl(bool online)
{
    return QStringLiteral("http://%1/sa?project=%2")
        .arg(QLatin1String(analyticsHost), online ? QStringLiteral("tavrin") : QStringLiteral("default"));
}

void writeStartMark()
{
    QSettings settings(QString::fromUtf8(startMarkOrganisation), QString::fromUtf8(startMarkApplication));
    // A missing key reads as false, so the first run after installation leaves true on the
    // application, and every later run leaves false.
    const bool markWasSet = settings.value(QString::fromUtf8(startMarkKey), false).toBool();
    QCoreApplication::instance()->setProperty(firstStartProperty, !markWasSet);
    settings.setValue(QString::fromUtf8(startMarkKey), true);
}

void trackAppEvent(int kind)
{
    // Any other kind is logged and ignored; the SDK is then neither flushed nor shut down.
    if (kind != AppEventStart && kind != AppEventEnd) {
        qDebug() << "trackAppEvent: unknown kind" << kind;
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    QSettings settings(QString::fromUtf8(startMarkOrganisation), QString::fromUtf8(startMarkApplication));
    const bool startMark = settings.value(QString::fromUtf8(startMarkKey), false).toBool();

    bool tracked = false;
    if (kind == AppEventStart) {
        // Each start event initialises the SDK again, with the collection address chosen by
        // onlineMode() and the application's "deviceId" property.
        analytics::Sdk::Init(stagingFile, analyticsServerUrl(onlineMode()).toStdString(),
                             utf8(app->property("deviceId")), false, 100);
        analytics::Sdk::EnableLog(true);

        analytics::PropertiesNode superProperties;
        superProperties.SetString("app_name", "Daskerin");
        superProperties.SetString("platform_type", "PC");
        superProperties.SetString("userId", utf8(app->property("userId")));
        superProperties.SetString("mobile", utf8(app->property("mobile")));
        analytics::Sdk::RegisterSuperProperties(superProperties);

        // main sets the mark at every start, before any login: what counts is the mark as it was
        // when this run began.
        const QVariant firstStart = app->property(firstStartProperty);
        analytics::PropertiesNode properties;
        properties.SetBool("is_first_time", firstStart.isValid() ? firstStart.toBool() : !startMark);
        app->setProperty("startTime", QDateTime::currentDateTime());
        tracked = analytics::Sdk::Track("AppStart", properties);
    } else {
        const QDateTime startTime = app->property("startTime").toDateTime();
        // Whole seconds since the last start event; an end event with no start in this run reports
        // 0. Example: a start at 10:00:00 and an end at 10:05:30 give 330.
        const qint64 duration = startTime.isValid() ? startTime.secsTo(QDateTime::currentDateTime()) : 0;
        analytics::PropertiesNode properties;
        properties.SetNumber("event_duration", duration);
        tracked = analytics::Sdk::Track("AppEnd", properties);
    }

    // An event the SDK refused (an end after the SDK was shut down) was not sent, whatever the flush says.
    const bool sent = analytics::Sdk::Flush() && tracked;
    qDebug().noquote() << QStringLiteral("Sensors send result: ") +
                              (sent ? QStringLiteral("true") : QStringLiteral("false"));

    if (kind == AppEventEnd)
        analytics::Sdk::Shutdown();
}
