#pragma once

#include "ui_systemmonitoringwidget.h"

#include <QString>
#include <QWidget>

// The strip over the live video that shows the network quality of the pupil's connection and the
// processor load. A frameless, fully transparent window owned by its live window.
class SystemMonitoringWidget : public QWidget, public Ui::SystemMonitoringWidget
{
    Q_OBJECT

public:
    struct NetworkLevel
    {
        QString text;
        QString colour;
        QString icon; // resource path
    };

    explicit SystemMonitoringWidget(QWidget *parent);

    void setNetworkQuality(int tx, int rx);
    void setCpuOccupy(int percent);

    // The better of two known grades, else the known one; 0 when neither is known.
    static int combinedQuality(int tx, int rx);
    static NetworkLevel networkLevel(int level);
    static QString cpuColour(int percent);
};
