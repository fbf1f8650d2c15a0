/*
 * Turns the engine's numeric network-quality and CPU readings into the monitoring panel's text,
 * colour and icon. setNetworkQuality first merges the send and receive values through
 * combinedQuality, then maps the result through networkLevel. setCpuOccupy picks the text colour
 * by percentage thresholds.
 */
#include "systemmonitoringwidget.h"

#include "kit/windowlook.h"

#include <algorithm>

static void initMonitorResources()
{
    Q_INIT_RESOURCE(livewidgets);
}

namespace {

const char *const kGreen = "#67C23A";
const char *const kAmber = "#FFB000";
const char *const kRed = "#FF615A";
const char *const kGrey = "#CCCCCC";

SystemMonitoringWidget::NetworkLevel level(const char *text, const char *colour)
{
    const QString word = QString::fromUtf8(text);
    // The icon path is built from the label word itself, so each word below needs an image of the
    // same name in the resources.
    return {word, QLatin1String(colour),
            QStringLiteral(":/Vantrel/Resources/images/") + word + QStringLiteral(".png")};
}

} // namespace

SystemMonitoringWidget::SystemMonitoringWidget(QWidget *parent) : QWidget(parent)
{
    initMonitorResources();
    setupUi(this);
    setFramelessLook(this, Qt::Dialog);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

int SystemMonitoringWidget::combinedQuality(int tx, int rx)
{
    // When both sides report a value, the smaller one wins; otherwise a zero on one side gives way
    // to the other. E.g. (3, 5) gives 3, (0, 4) gives 4 and (0, 0) gives 0.
    if (tx != 0 && rx != 0)
        return std::min(tx, rx);
    return std::max(tx, rx);
}

SystemMonitoringWidget::NetworkLevel SystemMonitoringWidget::networkLevel(int value)
{
    // 0 and 7 share one level. Any value not listed, negatives included, takes the default level.
    switch (value) {
    case 0:
    case 7:
        return level("未知", kGrey);
    case 1:
        return level("极好", kGreen);
    case 2:
        return level("较好", kGreen);
    case 3:
        return level("一般", kGreen);
    case 4:
        return level("较差", kAmber);
    case 5:
        return level("非常差", kAmber);
    case 6:
        return level("极差", kAmber);
    case 8:
        return level("检测中", kGrey);
    default:
        return level("无网络", kGrey);
    }
}

QString SystemMonitoringWidget::cpuColour(int percent)
{
    // Below 60 gives kGreen, 60 to 79 gives kAmber, and 80 and above gives kRed; e.g. 75 shows in
    // kAmber.
    if (percent < 60)
        return QLatin1String(kGreen);
    if (percent < 80)
        return QLatin1String(kAmber);
    return QLatin1String(kRed);
}

void SystemMonitoringWidget::setNetworkQuality(int tx, int rx)
{
    const NetworkLevel shown = networkLevel(combinedQuality(tx, rx));
    labelNetworkQuality->setStyleSheet(QStringLiteral("color:") + shown.colour);
    // The icon is a border-image, so it stretches to the label's size.
    label_2->setStyleSheet(QStringLiteral("border-image:url(") + shown.icon + QStringLiteral(");"));
    labelNetworkQuality->setText(shown.text);
}

void SystemMonitoringWidget::setCpuOccupy(int percent)
{
    labelCpuOccupy->setStyleSheet(QStringLiteral("color:") + cpuColour(percent));
    labelCpuOccupy->setText(QStringLiteral("%1%").arg(percent));
}
