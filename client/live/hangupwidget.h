#pragma once

#include "ui_hangupwidget.h"

#include <QWidget>

// The floating "挂断" button on the link-mic panel, shown by the live window while the pupil is
// linked. After the pupil confirms it hangs up; the Controller hides it when the pupil is back in the
// audience.
class HangUpWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HangUpWidget(QWidget *parent = nullptr);
    ~HangUpWidget() override;

public slots:
    void on_pushButtonHangUp_clicked();

private:
    Ui::HangUpWidget ui;
};
